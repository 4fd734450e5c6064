// Name commands as the user types them: possessives, and common surnames that
// are also ordinary words of documents.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// One command case: the page lines, the command as typed, the words that must end up covered and
// the words that must stay readable. Words in neither list are not checked.
struct NameCommand {
    const char* name;
    QStringList lines;
    const char* command;
    QStringList boxed;
    QStringList readable;
};

// Lets gtest print a failing case by its name.
void PrintTo(const NameCommand& c, std::ostream* os) { *os << c.name; }

// Collects each page word whose box overlaps any active AI rect on the canvas. Overlap, not
// containment, counts a partly covered word as black. The break lists a word covered by several
// rects only once.
QStringList blackWords(const PageBuilder& page, const PageCanvasModel& canvas)
{
    QStringList out;
    for (const OcrElement& w : page.words) {
        for (const Rect& b : canvas.activeAiRects()) {
            if (b.overlaps(w.boundingBox)) {
                out << w.text;
                break;
            }
        }
    }
    return out;
}

class NameCommands : public ::testing::TestWithParam<NameCommand> {};

TEST_P(NameCommands, BoxTheNamesAndNotTheirLabels)
{
    const NameCommand& c = GetParam();
    // A one-page document; the page is set and shown before the command runs.
    OpenDocument doc(1);
    PageBuilder page;
    for (const QString& l : c.lines)
        page.line(l);
    doc.setPages({page});
    // Boxes are read back from this canvas of page 0 after the command has run.
    PageCanvasModel& canvas = doc.show(0);
    const std::optional<RedactionIntent> intent = parseRedactionIntent(QString::fromUtf8(c.command));
    // ASSERT ends the test before an empty optional would be dereferenced.
    ASSERT_TRUE(intent.has_value());
    // Waits for executeIntent's result; its reply is quoted in every failure message below.
    const IntentResult r = test::await(doc.bridge.executeIntent(*intent, {}));
    const QStringList black = blackWords(page, canvas);
    for (const QString& w : c.boxed)
        EXPECT_TRUE(black.contains(w)) << w.toStdString() << " stays readable; reply: " << r.message.toStdString();
    for (const QString& w : c.readable)
        EXPECT_FALSE(black.contains(w)) << w.toStdString() << " is boxed; reply: " << r.message.toStdString();
}

// HerName expects no word boxed. The others box only the names after a role label, for one or
// several owners.
INSTANTIATE_TEST_SUITE_P(
    Possessives, NameCommands,
    ::testing::Values(
        // A pronoun says nobody's name: nothing is boxed (the reply asks whose).
        NameCommand{"HerName", {"Name: Jane Roe", "Visit on Tuesday"}, "redact her name", {}, {"Jane", "Roe", "Name:"}},
        NameCommand{"ThePatientsName",
                    {"Patient: Mary Smith", "seen in room 4"},
                    "Redact the patient's name",
                    {"Mary", "Smith"},
                    {"Patient:", "room"}},
        NameCommand{"VictimsNames",
                    {"Victim: Anna Bell", "Victim: Carl Ward"},
                    "redact the victims' names",
                    {"Anna", "Bell", "Carl", "Ward"},
                    {"Victim:"}}),
    [](const ::testing::TestParamInfo<NameCommand>& info) { return std::string(info.param.name); });

// The IBAN line holds capitalised tokens, yet only the account holder's name is boxed.
INSTANTIATE_TEST_SUITE_P(
    NotNames, NameCommands,
    ::testing::Values(NameCommand{"Iban",
                                  {"IBAN DE89 3704 0044 0532 0130 00", "Account holder: Maria Lopez"},
                                  "Redact all names",
                                  {"Maria", "Lopez"},
                                  {"IBAN", "DE89"}}),
    [](const ::testing::TestParamInfo<NameCommand>& info) { return std::string(info.param.name); });

// Surnames that are also common words are still boxed, while the label and the ordinary words
// around them stay readable.
INSTANTIATE_TEST_SUITE_P(CommonSurnames, NameCommands,
                         ::testing::Values(NameCommand{"Johnson",
                                                       {"Patient: Robert Johnson was admitted", "Discharged at noon"},
                                                       "Redact all names",
                                                       {"Robert", "Johnson"},
                                                       {"Patient:", "admitted"}},
                                           NameCommand{"Simpson",
                                                       {"Witness: Lisa Simpson", "Statement taken at noon"},
                                                       "Redact all names",
                                                       {"Lisa", "Simpson"},
                                                       {"Witness:", "Statement"}}),
                         [](const ::testing::TestParamInfo<NameCommand>& info) {
                             return std::string(info.param.name);
                         });

TEST(NameCommands, PossessiveNameIsOnePersonNeverTheNameCategory)
{
    // A role or a pronoun owns the name: never every name of the document.
    for (const char* line : {"redact her name", "Redact the patient's name", "redact his full name",
                             "redact the victims' names", "reveal their names"}) {
        const std::optional<RedactionIntent> intent = parseRedactionIntent(QString::fromUtf8(line));
        ASSERT_TRUE(intent.has_value()) << line;
        // Every form, singular or plural, redact or reveal, parses to the Name type.
        EXPECT_EQ(intent->type, QStringLiteral("Name")) << line;
        // An owner is set, so the command targets one person's name rather than every name.
        EXPECT_TRUE(intent->owner.has_value()) << line;
    }
    // Not a possessive: a search for the words themselves.
    EXPECT_EQ(parseRedactionIntent(QStringLiteral("redact namesake"))->type, std::nullopt);
}

} // namespace
