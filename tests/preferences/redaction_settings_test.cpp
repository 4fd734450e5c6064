/*
 * Tests for RedactionSettings, which loads a redaction style and a delete-original flag from an
 * INI-backed QSettings store and writes changes back. The fixture hands the service a factory that
 * opens a QSettings on a temporary file, and can also read or write that file directly.
 * restarted() builds a second service on the same file and awaits init(), which stands in for a
 * relaunch. The tests cover the defaults, a round trip of both values, the strict parsing of each
 * stored entry, and what happens when the store cannot be written.
 */
#include "app/preferences/redaction_settings.h"

#include "support/await.h"
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace mirvanto;

namespace {

class RedactionSettingsTest : public ::testing::Test {
protected:
    // dir is declared before path, so it already exists when path is built from it; the file goes
    // away with the fixture.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("preferences.ini"));

    RedactionSettings::StoreFactory factory() const
    {
        // The path is copied into the lambda, and each call opens a new QSettings on the same INI
        // file.
        return [p = path] { return std::make_unique<QSettings>(p, QSettings::IniFormat); };
    }
    // A fresh service over the same file, as after a restart.
    std::unique_ptr<RedactionSettings> restarted() const
    {
        auto settings = std::make_unique<RedactionSettings>(factory());
        test::await(settings->init());
        return settings;
    }
    // Reads the file directly, not through the service, to check the stored text form.
    QVariant raw(const char* key) const { return QSettings(path, QSettings::IniFormat).value(QLatin1String(key)); }
    void writeRaw(const char* key, const QVariant& value) const
    {
        // When store is destroyed, QSettings writes the pending value to disk, so a service
        // created afterwards sees it.
        QSettings store(path, QSettings::IniFormat);
        store.setValue(QLatin1String(key), value);
    }
};

TEST_F(RedactionSettingsTest, NoStoredEntriesGiveTheDefaults)
{
    const auto settings = restarted();
    EXPECT_EQ(settings->style, RedactionStyle::precision);
    EXPECT_FALSE(settings->deleteOriginalAfterExport);
}

TEST_F(RedactionSettingsTest, BothSettingsSurviveARestart)
{
    RedactionSettings settings(factory());
    test::await(settings.init());
    test::await(settings.setStyle(RedactionStyle::fullLine));
    test::await(settings.setDeleteOriginalAfterExport(true));

    // The style is stored as the enumerator's name text, not as a number.
    EXPECT_EQ(raw(kRedactionStyleKey).toString(), QStringLiteral("fullLine"));
    auto after = restarted();
    EXPECT_EQ(after->style, RedactionStyle::fullLine);
    EXPECT_TRUE(after->deleteOriginalAfterExport);

    test::await(after->setStyle(RedactionStyle::precision));
    test::await(after->setDeleteOriginalAfterExport(false));
    EXPECT_EQ(raw(kRedactionStyleKey).toString(), QStringLiteral("precision"));
    auto again = restarted();
    EXPECT_EQ(again->style, RedactionStyle::precision);
    EXPECT_FALSE(again->deleteOriginalAfterExport);
}

TEST_F(RedactionSettingsTest, OnlyTheExactFullLineTextSelectsFullLine)
{
    struct Case {
        const char* stored;
        RedactionStyle before;
        RedactionStyle expected;
    };
    // Matching is case-sensitive with no trimming. Note the last case: stored "precision" over a
    // prior fullLine still yields fullLine, so only the exact text "fullLine" ever changes the
    // field.
    const Case cases[] = {
        {"fullLine", RedactionStyle::precision, RedactionStyle::fullLine},
        {"FullLine", RedactionStyle::precision, RedactionStyle::precision},
        {"fullline", RedactionStyle::precision, RedactionStyle::precision},
        {" fullLine", RedactionStyle::precision, RedactionStyle::precision},
        {"precision", RedactionStyle::precision, RedactionStyle::precision},
        // Any other text leaves the style as it was, it does not reset it.
        {"FULLLINE", RedactionStyle::fullLine, RedactionStyle::fullLine},
        {"precision", RedactionStyle::fullLine, RedactionStyle::fullLine},
    };
    for (const auto& c : cases) {
        writeRaw(kRedactionStyleKey, QString::fromLatin1(c.stored));
        RedactionSettings settings(factory());
        // The field is set before init() so the test can show what init() keeps when the text does
        // not match.
        settings.style = c.before;
        test::await(settings.init());
        EXPECT_EQ(settings.style, c.expected) << c.stored;
    }
}

// A wrong true deletes the user's original after the next export, so only a stored true counts.
TEST_F(RedactionSettingsTest, DeleteOriginalReadsTrueOnlyForAStoredTrue)
{
    struct Case {
        const char* line; // the entry as it stands in the INI file, nullptr for none
        bool expected;
    };
    // Only the literal text true counts. Numbers, yes/on, an empty value, quoted text, an invalid
    // variant, a list and a missing key all read as false.
    const Case cases[] = {
        {"delete_original_after_export=true", true},
        {"delete_original_after_export=false", false},
        {"delete_original_after_export=no", false},
        {"delete_original_after_export=1", false},
        {"delete_original_after_export=", false},
        {"delete_original_after_export=yes", false},
        {"delete_original_after_export=on", false},
        {"delete_original_after_export=\"tru e\"", false},
        {"delete_original_after_export=@Invalid()", false},
        {"delete_original_after_export=1, 2", false},
        {nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(no entry)");
        // A file of its own per case: the settings cache never serves an older case.
        const QString file = dir.filePath(QStringLiteral("case-%1.ini").arg(n++));
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // [General] is the QSettings section for ungrouped keys, so the case line below is read as
        // a top-level key.
        ini.write("[General]\nredaction_style=precision\n");
        if (c.line)
            ini.write(QByteArray(c.line) + '\n');
        ini.close();
        RedactionSettings settings([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
        // Starting from the opposite value proves that init() assigned the result. Unlike the
        // style, a false case must reset a prior true.
        settings.deleteOriginalAfterExport = !c.expected;
        test::await(settings.init());
        EXPECT_EQ(settings.deleteOriginalAfterExport, c.expected);
    }
}

TEST_F(RedactionSettingsTest, StoreFailureFailsTheFutureButKeepsTheNewValue)
{
    // The store's folder is a plain file, so nothing can be written under it.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    RedactionSettings settings([blocker] {
        return std::make_unique<QSettings>(blocker + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    });

    // setStyle updates the field at once, before its task is awaited, and no init() call is needed
    // first.
    auto styleTask = settings.setStyle(RedactionStyle::fullLine);
    EXPECT_EQ(settings.style, RedactionStyle::fullLine);
    // Awaiting rethrows the store's PreferenceStoreError, but the field is not rolled back.
    EXPECT_THROW(test::await(std::move(styleTask)), PreferenceStoreError);
    EXPECT_EQ(settings.style, RedactionStyle::fullLine);

    // The flag setter acts the same way: it throws on await and keeps the new true.
    EXPECT_THROW(test::await(settings.setDeleteOriginalAfterExport(true)), PreferenceStoreError);
    EXPECT_TRUE(settings.deleteOriginalAfterExport);
}

} // namespace
