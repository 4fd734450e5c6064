// Real Tesseract on pages drawn at 300 dpi. All pages are sent at once in
// SetUpTestSuite (so several calls are in flight together) and every case
// reads the shared replies.

#include "plugin_harness.h"
#include "reply_checks.h"
#include "support/page_images.h"

#include <gtest/gtest.h>

#include <QPolygonF>
#include <QTemporaryDir>
#include <QTransform>

#include <cmath>
#include <memory>
#include <numbers>

using namespace mirvanto::test;

namespace {

// Drawn on the form page; one test expects it back as a single line whose words equal its
// space-split pieces, and another uses it to tell the form's reply from the others.
const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
// Drawn at -90 degrees on the form; each space-split piece must be found as its own word with a
// folded angle.
const QString kRotatedLabel = QStringLiteral("CONFIDENTIAL RECORD");
// Drawn on both tilted pages. The reply must hold exactly this many lines, and "Invoice" from the
// first line is what tells a tilted page's reply from the form's.
const QStringList kTiltedLines = {
    QStringLiteral("Invoice number 48213 was issued on March 3."),
    QStringLiteral("Please remit payment within thirty days."),
    QStringLiteral("Questions may be sent to the billing office."),
};
// 3 degrees is 3 * pi / 180, about 0.0524 rad; this is the line and word angle expected within
// 0.01.
constexpr double kTiltDegrees = 3.0;

// Label and value are drawn on the same y, with the label at x = 300 and the value at x = 1000.
struct FormRow {
    QString label;
    QString value;
};
const QList<FormRow> kFormRows = {
    {QStringLiteral("Patient Name:"), QStringLiteral("Maria Gonzalez")},
    {QStringLiteral("Date of Birth:"), QStringLiteral("04/12/1987")},
    {QStringLiteral("Account Number:"), QStringLiteral("88213-4471")},
};

// One per drawn page; reply is filled in SetUpTestSuite from the reply at the same index as the
// page's call.
struct Page {
    QString name;
    TextPage layout;
    QImage image; // the stored pixels, as the plugin should see them
    QString path;
    PluginReply reply;
};

class RecognizedPages : public ::testing::Test {
protected:
    // Builds four pages, saves each as a PNG in a temporary directory and sends every extract-text
    // call in one callAll. A failed ASSERT here returns from the setup early, leaving later pages
    // without a path or a reply.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_dir->isValid());
        s_harness = std::make_unique<PluginHarness>();

        Page form;
        form.name = QStringLiteral("form");
        form.layout.add(PageText{kSentence, {300, 400}});
        // Rows start at y = 700 and step 110, so they land at 700, 810 and 920.
        double y = 700;
        for (const FormRow& row : kFormRows) {
            form.layout.add(PageText{row.label, {300, y}, 0, pointsAt300Dpi(12), true});
            form.layout.add(PageText{row.value, {1000, y}});
            y += 110;
        }
        // A margin label set vertically, read from bottom to top.
        form.layout.add(PageText{kRotatedLabel, {2250, 2200}, -90, pointsAt300Dpi(16)});

        // A plain layout, not a Page: both tilted pages are made from it.
        TextPage letter;
        // Wide spacing: tilted lines that nearly touch are split up by
        // Tesseract's layout analysis, which is not what this page tests.
        letter.addLines(kTiltedLines, {300, 600}, pointsAt300Dpi(12), 2.5);
        // Both tilted pages turn the same lines about this one point by opposite angles.
        const QPointF pivot(1275, 650);
        Page tiltedDown;
        tiltedDown.name = QStringLiteral("tilted-down");
        // The positive tilt is expected back as a positive angle.
        tiltedDown.layout = letter.tilted(kTiltDegrees, pivot);
        Page tiltedUp;
        tiltedUp.name = QStringLiteral("tilted-up");
        tiltedUp.layout = letter.tilted(-kTiltDegrees, pivot);

        // An empty layout, so the rendered page carries no text and the reply must be empty.
        Page blank;
        blank.name = QStringLiteral("blank");

        // Order matters: replies are matched to pages by index.
        s_pages = {form, tiltedDown, tiltedUp, blank};
        QList<toolkit::MethodCall> calls;
        for (Page& p : s_pages) {
            // An empty path means the save failed.
            p.path = p.layout.save(s_dir->path(), p.name + QStringLiteral(".png"));
            ASSERT_FALSE(p.path.isEmpty());
            // The pixels are kept so that the ink checks can read them against the layout's word
            // outlines.
            p.image = p.layout.render();
            calls.append(extractTextCall(p.path));
        }
        // callAll sends every call before any reply is read, and replies[i] is taken as the answer
        // to calls[i].
        const QList<PluginReply> replies = s_harness->callAll(calls);
        for (int i = 0; i < s_pages.size(); ++i)
            s_pages[i].reply = replies[i];
    }

    // The pages go first and the temporary directory, with the saved PNGs, is removed last, after
    // the harness.
    static void TearDownTestSuite()
    {
        s_pages.clear();
        s_harness.reset();
        s_dir.reset();
    }

    // Linear search by name; an unknown name throws, which fails the calling test.
    static const Page& page(const QString& name)
    {
        for (const Page& p : s_pages)
            if (p.name == name)
                return p;
        throw std::logic_error("no such page");
    }

    // Shared by every test: the files live here until TearDownTestSuite.
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<PluginHarness> s_harness;
    static inline QList<Page> s_pages;
};

// Each call must be answered once with Success, and the texts are cross-checked so that swapped
// replies fail.
TEST_F(RecognizedPages, EveryCallInFlightIsAnsweredOnceWithItsOwnPage)
{
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        // Counts how many replies arrived for this call: 0 means lost and 2 means duplicated.
        EXPECT_EQ(p.reply.replies, 1);
        ASSERT_EQ(p.reply.kind, toolkit::Reply::Kind::Success)
            << p.reply.code.toStdString() << " " << p.reply.message.toStdString();
    }
    // Each reply carries its own page's text, not another page's.
    EXPECT_TRUE(page(QStringLiteral("form"))
                    .reply.value.toMap()
                    .value(QStringLiteral("fullText"))
                    .toString()
                    .contains(kSentence));
    // The form holds no "Invoice", so this fails if a tilted page's reply reached the form.
    EXPECT_FALSE(page(QStringLiteral("form"))
                     .reply.value.toMap()
                     .value(QStringLiteral("fullText"))
                     .toString()
                     .contains(QStringLiteral("Invoice")));
    EXPECT_TRUE(page(QStringLiteral("tilted-down"))
                    .reply.value.toMap()
                    .value(QStringLiteral("fullText"))
                    .toString()
                    .contains(QStringLiteral("Invoice")));
    // "fox" is only on the form, so it catches a form reply delivered to a tilted page.
    EXPECT_FALSE(page(QStringLiteral("tilted-up"))
                     .reply.value.toMap()
                     .value(QStringLiteral("fullText"))
                     .toString()
                     .contains(QStringLiteral("fox")));
}

TEST_F(RecognizedPages, KnownSentenceIsReadWordForWord)
{
    const PluginReply& r = page(QStringLiteral("form")).reply;
    const QList<QVariantMap> lines = linesOf(r.value.toMap());
    const auto sentence = std::find_if(lines.cbegin(), lines.cend(), [](const QVariantMap& l) {
        return l.value(QStringLiteral("text")).toString() == kSentence;
    });
    ASSERT_NE(sentence, lines.cend()) << r.value.toMap().value(QStringLiteral("fullText")).toString().toStdString();
    // The upright sentence must come back with an angle within 0.01 rad of 0.
    EXPECT_NEAR(sentence->value(QStringLiteral("angle")).toDouble(), 0.0, 0.01);

    const QList<Word> words = wordsOf(r.value.toMap());
    // A word's lineIndex is its line's position in the "lines" list.
    const int lineIndex = static_cast<int>(std::distance(lines.cbegin(), sentence));
    QStringList read;
    for (const Word& w : words)
        if (w.lineIndex == lineIndex)
            read.append(w.text);
    // Splitting on spaces keeps the final period on "dog.", so punctuation must stay attached to
    // its word.
    EXPECT_EQ(read, kSentence.split(QLatin1Char(' ')));
}

TEST_F(RecognizedPages, FormValuesStandBesideTheirLabels)
{
    const PluginReply& r = page(QStringLiteral("form")).reply;
    const QString fullText = r.value.toMap().value(QStringLiteral("fullText")).toString();
    const QList<Word> words = wordsOf(r.value.toMap());
    for (const FormRow& row : kFormRows) {
        SCOPED_TRACE(row.label.toStdString());
        EXPECT_TRUE(fullText.contains(row.label)) << fullText.toStdString();
        EXPECT_TRUE(fullText.contains(row.value)) << fullText.toStdString();
        // For example, "Account Number:" gives "Number:", and "88213-4471" stays whole; findWord
        // takes the first match on the page.
        const Word* label = findWord(words, row.label.split(QLatin1Char(' ')).last());
        const Word* value = findWord(words, row.value.split(QLatin1Char(' ')).first());
        ASSERT_NE(label, nullptr);
        ASSERT_NE(value, nullptr);
        // The value must begin to the right of the label's end.
        EXPECT_GT(value->box.left(), label->box.right());
        // Same row: the two boxes share most of their height.
        const double shared =
            std::min(label->box.bottom(), value->box.bottom()) - std::max(label->box.top(), value->box.top());
        // The vertical overlap must exceed half the shorter height: boxes spanning 700 to 740 and
        // 705 to 745 share 35 > 20.
        EXPECT_GT(shared, 0.5 * std::min(label->box.height(), value->box.height()));
    }
}

// Runs over every page, including the blank one, whose empty lists simply skip the loop.
TEST_F(RecognizedPages, WordsLieInsideTheirLinesAndMatchTheirOffsets)
{
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        const QList<QVariantMap> lines = linesOf(p.reply.value.toMap());
        for (const Word& w : wordsOf(p.reply.value.toMap())) {
            ASSERT_GE(w.lineIndex, 0);
            ASSERT_LT(w.lineIndex, lines.size());
            const QVariantMap& line = lines[w.lineIndex];
            // The word box must lie within its line box, allowing only 1e-6 for rounding.
            EXPECT_TRUE(containsWithSlack(boxOf(line), w.box, 1e-6)) << w.text.toStdString();
            // ASCII text: characters and UTF-16 units agree.
            EXPECT_EQ(line.value(QStringLiteral("text")).toString().mid(w.charStart, w.charEnd - w.charStart), w.text);
        }
    }
}

TEST_F(RecognizedPages, WordBoxesCoverTheDrawnInk)
{
    // Every drawn word is read, and its box holds every ink pixel of it.
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        const QList<Word> words = wordsOf(p.reply.value.toMap());
        for (const DrawnWord& drawn : p.layout.words()) {
            // Matched case-insensitively, nearest to where the word was drawn.
            const Word* w = readAs(words, drawn);
            ASSERT_NE(w, nullptr) << "not read: " << drawn.text.toStdString();
            // The reply box, grown by 1 px on each side, must leave no dark pixel of the word
            // uncovered.
            EXPECT_EQ(uncoveredInk(p.image, drawn, QPolygonF(w->box.adjusted(-1, -1, 1, 1))), 0)
                << drawn.text.toStdString();
        }
    }
}

TEST_F(RecognizedPages, VerticalLabelBoxTurnedByItsAngleStillCoversIt)
{
    // Export burns a box grown by 2 px and turned by its angle. Tesseract
    // reports a quarter turn for vertical text but an upright box: unless
    // the angle is folded, the turned box lies across the label.
    const Page& p = page(QStringLiteral("form"));
    const QList<Word> words = wordsOf(p.reply.value.toMap());
    for (const DrawnWord& drawn : p.layout.words()) {
        const Word* w = readAs(words, drawn);
        ASSERT_NE(w, nullptr) << "not read: " << drawn.text.toStdString();
        // An angle of about pi/2 would turn the tall upright box wide and leave most of the
        // label's ink outside it.
        EXPECT_EQ(uncoveredInk(p.image, drawn, turnedBox(w->box, w->angle, 2.0)), 0) << drawn.text.toStdString();
    }
}

TEST_F(RecognizedPages, VerticalLabelIsReadWithAFoldedAngle)
{
    const PluginReply& r = page(QStringLiteral("form")).reply;
    EXPECT_TRUE(r.value.toMap().value(QStringLiteral("fullText")).toString().contains(kRotatedLabel));
    for (const QString& text : kRotatedLabel.split(QLatin1Char(' '))) {
        const Word* w = findWord(wordsOf(r.value.toMap()), text);
        ASSERT_NE(w, nullptr) << text.toStdString();
        // The folded range is (-pi/4, pi/4], so a quarter turn cannot pass.
        EXPECT_GT(w->angle, -std::numbers::pi / 4);
        EXPECT_LE(w->angle, std::numbers::pi / 4);
        EXPECT_NEAR(w->angle, 0.0, 0.02);
        // Its upright box is tall and narrow, as the text stands.
        EXPECT_GT(w->box.height(), 3 * w->box.width());
    }
}

TEST_F(RecognizedPages, TiltGivesTheSignOfTheAngle)
{
    // About 0.05236 rad; a positive tilt must give a positive angle.
    const double expected = kTiltDegrees * std::numbers::pi / 180;
    const struct {
        const char* page;
        double sign;
    } cases[] = {{"tilted-down", 1.0}, {"tilted-up", -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const PluginReply& r = page(QString::fromLatin1(c.page)).reply;
        const QList<QVariantMap> lines = linesOf(r.value.toMap());
        // The three tilted lines must come back as exactly three lines, neither split nor merged.
        ASSERT_EQ(lines.size(), kTiltedLines.size())
            << r.value.toMap().value(QStringLiteral("fullText")).toString().toStdString();
        for (const QVariantMap& line : lines)
            EXPECT_NEAR(line.value(QStringLiteral("angle")).toDouble(), c.sign * expected, 0.01);
        for (const Word& w : wordsOf(r.value.toMap()))
            EXPECT_NEAR(w.angle, c.sign * expected, 0.01) << w.text.toStdString();
    }
}

TEST_F(RecognizedPages, BlankPageGivesAnEmptyReply)
{
    const PluginReply& r = page(QStringLiteral("blank")).reply;
    const QVariantMap expected{{QStringLiteral("fullText"), QString()},
                               {QStringLiteral("words"), QVariantList()},
                               {QStringLiteral("lines"), QVariantList()}};
    // A blank page must still carry all three keys, with empty values.
    EXPECT_EQ(r.value.toMap(), expected);
}

TEST_F(RecognizedPages, EveryEntryOfTheReplyIsPresentWithItsType)
{
    // Kept in alphabetical order, because QVariantMap::keys() returns its keys sorted.
    const QStringList lineKeys = {"angle", "height", "text", "width", "x", "y"};
    const QStringList wordKeys = {"angle", "charEnd", "charStart", "height", "lineIndex", "text", "width", "x", "y"};
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        const QVariantMap reply = p.reply.value.toMap();
        EXPECT_EQ(reply.keys(), (QStringList{"fullText", "lines", "words"}));
        for (const QVariantMap& line : linesOf(p.reply.value.toMap())) {
            EXPECT_EQ(line.keys(), lineKeys);
            // Geometry must be a double, and word indices must be 64-bit integers, not converted
            // to some other type.
            for (const char* k : {"x", "y", "width", "height", "angle"})
                EXPECT_EQ(line.value(QString::fromLatin1(k)).typeId(), QMetaType::Double) << k;
        }
        for (const QVariant& v : reply.value(QStringLiteral("words")).toList()) {
            const QVariantMap word = v.toMap();
            EXPECT_EQ(word.keys(), wordKeys);
            for (const char* k : {"lineIndex", "charStart", "charEnd"})
                EXPECT_EQ(word.value(QString::fromLatin1(k)).typeId(), QMetaType::LongLong) << k;
        }
    }
}

} // namespace
