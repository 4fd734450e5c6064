// "Redact all PII" on form pages drawn by the test and read by the real
// recogniser: which recognised words the page's export covers, and which
// ordinary words stay readable.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "app/workspace/vision_ocr_channel.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "support/page_fixture.h"
#include "support/page_images.h"
#include "toolkit/method_channel.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace mirvanto;
using mirvanto::test::OpenDocument;

namespace {

// One single-page case: the lines drawn on the page, top to bottom, and two lists of drawn words
// checked against the recognised words. A drawn word that appears in neither list is never
// checked.
struct FormPage {
    const char* name;
    QStringList lines;
    QStringList covered; // words (as drawn) that the export must cover
    QStringList readable; // words (as drawn) that no export box may touch
};

// Lets GoogleTest print a failing parameter by its case name instead of dumping the struct's
// bytes.
void PrintTo(const FormPage& c, std::ostream* os) { *os << c.name; }

// Recognition may curl or straighten an apostrophe and keeps a trailing
// comma or colon: words are compared without them.
QString comparable(const QString& word)
{
    // Straightens both curly quote marks before trimming, so a drawn "O’Neil" and a recognised
    // "O'Neil." both compare as "O'Neil".
    QString w = word;
    w.replace(QChar(0x2019), u'\'').replace(QChar(0x2018), u'\'');
    // The loop trims any run of trailing punctuation. For example, "M.;" becomes "M" and
    // "Lindqvist," becomes "Lindqvist". A word made only of these marks comes out empty.
    while (!w.isEmpty() && (w.back() == u',' || w.back() == u'.' || w.back() == u':' || w.back() == u';'))
        w.chop(1);
    return w;
}

// Share of a word's box that the boxes hide.
double coveredShare(const Rect& word, const QList<Rect>& boxes)
{
    // Adds up the area where each box overlaps the word. If two boxes overlap the same part of the
    // word, that part is counted twice.
    double covered = 0;
    for (const Rect& b : boxes) {
        // Width and height of the overlap. Either one is zero or negative when the box misses the
        // word, so that box adds nothing.
        const double w = std::min(word.right, b.right) - std::max(word.left, b.left);
        const double h = std::min(word.bottom, b.bottom) - std::max(word.top, b.top);
        if (w > 0 && h > 0)
            covered += w * h;
    }
    // Worked example: a word 100 by 20 has an area of 2000. A box hiding 95 by 20 of it gives 1900
    // / 2000 = 0.95, which passes the 0.9 check in the tests.
    return covered / (word.width() * word.height());
}

// Registers the vision recognition plugin with the shared channel registry once for the suite,
// before its first test runs. Each test then recognises a real rendered image.
class RecognisedForms : public ::testing::TestWithParam<FormPage> {
protected:
    static void SetUpTestSuite() { host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }
};

// The test draws the case's lines, saves them as a PNG and recognises it. It loads the result into
// a one-page document, runs the parsed "Redact all PII" command and reads page 0's export boxes.
// It then checks every recognised instance of each listed word against those boxes.
TEST_P(RecognisedForms, ExportCoversThePersonalValuesOnly)
{
    const FormPage& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TextPage page;
    // The lines start at pixel (220, 400), with the text size from pointsAt300Dpi(12).
    page.addLines(c.lines, QPointF(220, 400), test::pointsAt300Dpi(12));
    const QString path = dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(page.render().save(path));
    // The words are checked against what recognition returned, not against the drawn text. A
    // misread word can therefore only be matched through comparable().
    const OcrResult ocr = test::await(OcrService().extractText(path));

    OpenDocument doc(1);
    // The bridge gets the document's canvas keys and then page 0's text, words, lines and image
    // path, each as a one-element list.
    doc.bridge.setCanvasKeys(doc.keys);
    doc.bridge.setPageTexts({ocr.fullText});
    doc.bridge.setPageOcrElements({ocr.words});
    doc.bridge.setPageOcrLines({ocr.lines});
    doc.bridge.setPageImagePaths({path});
    doc.show(0);
    // The dereference requires the parser to accept this phrase. The empty braces pass no progress
    // callback.
    test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    const QList<Rect> exported = doc.bridge.exportBoxes(0).rects;

    // Collects every recognised word equal to the drawn one after comparable(). A word drawn
    // twice, like "O’Neil", yields both instances, and each must pass. The pointers point into
    // ocr.words, which lives until the end of the test.
    const auto recognised = [&ocr](const QString& drawn) {
        QList<const OcrElement*> found;
        for (const OcrElement& w : ocr.words) {
            if (comparable(w.text) == comparable(drawn))
                found.append(&w);
        }
        return found;
    };
    for (const QString& value : c.covered) {
        const QList<const OcrElement*> words = recognised(value);
        // ASSERT stops the case when a listed word was not recognised at all. Without it, an empty
        // match list would pass every coverage check without testing anything.
        ASSERT_FALSE(words.isEmpty()) << value.toStdString() << " was not recognised:\n" << ocr.fullText.toStdString();
        for (const OcrElement* w : words)
            EXPECT_GE(coveredShare(w->boundingBox, exported), 0.9) << value.toStdString() << " stays readable";
    }
    // Readable words must have a share of exactly 0.0, so even a sliver of a box over such a word
    // fails.
    for (const QString& plain : c.readable) {
        const QList<const OcrElement*> words = recognised(plain);
        ASSERT_FALSE(words.isEmpty()) << plain.toStdString() << " was not recognised:\n" << ocr.fullText.toStdString();
        for (const OcrElement* w : words)
            EXPECT_EQ(coveredShare(w->boundingBox, exported), 0.0) << plain.toStdString() << " is boxed";
    }
}

// The name generator turns each case name into the test name, so names must be unique and made
// only of letters, digits and underscores. In "TaxFormNameFields", "R." and "Spouse:" lose their
// final mark in comparison. In "NarrativeWithCurlyApostrophes", the line-opening "O’Neil." must be
// covered like the first "O’Neil". In "WitnessList", "Jordan" is in neither list, so this case
// says nothing about it.
INSTANTIATE_TEST_SUITE_P(
    Pages, RecognisedForms,
    ::testing::Values(
        FormPage{"TaxFormNameFields",
                 {QStringLiteral("Form 1040 U.S. Individual Income Tax Return 2025"),
                  QStringLiteral("Your first name and middle initial: Emily R."),
                  QStringLiteral("Last name: Castellano"), QStringLiteral("Spouse: Mark Okafor")},
                 {QStringLiteral("Emily"), QStringLiteral("R."), QStringLiteral("Castellano"), QStringLiteral("Mark"),
                  QStringLiteral("Okafor")},
                 {QStringLiteral("Form"), QStringLiteral("Your"), QStringLiteral("first"), QStringLiteral("Last"),
                  QStringLiteral("Spouse:"), QStringLiteral("Return")}},
        FormPage{"InsuranceCardBlock",
                 {QStringLiteral("Blue Harbor Health Plan"), QStringLiteral("Insurance member ID: RFC-88412-09"),
                  QStringLiteral("Group number: 55012-A"), QStringLiteral("Subscriber ID: W98765432")},
                 {QStringLiteral("RFC-88412-09"), QStringLiteral("55012-A"), QStringLiteral("W98765432")},
                 {QStringLiteral("Insurance"), QStringLiteral("member"), QStringLiteral("Group"),
                  QStringLiteral("Subscriber"), QStringLiteral("Plan")}},
        FormPage{"NarrativeWithCurlyApostrophes",
                 {QStringLiteral("On arrival Officer Dana Reyes spoke with Kevin O\u2019Neil."),
                  QStringLiteral("Sarah O\u2019Connor said the car was hers."),
                  QStringLiteral("O\u2019Neil left before noon.")},
                 {QStringLiteral("Kevin"), QStringLiteral("O\u2019Neil"), QStringLiteral("Sarah"),
                  QStringLiteral("O\u2019Connor")},
                 {QStringLiteral("Officer"), QStringLiteral("Dana"), QStringLiteral("Reyes"), QStringLiteral("arrival"),
                  QStringLiteral("car")}},
        FormPage{"WitnessList",
                 {QStringLiteral("Witness list"), QStringLiteral("Witness Mary Ellison, 14 Oak Lane"),
                  QStringLiteral("Witness Paul Brennan"), QStringLiteral("Keys were handed to Jordan"),
                  QStringLiteral("Room 4 was searched.")},
                 {QStringLiteral("Mary"), QStringLiteral("Ellison"), QStringLiteral("Paul"), QStringLiteral("Brennan")},
                 {QStringLiteral("Witness"), QStringLiteral("list"), QStringLiteral("Room"), QStringLiteral("Keys")}}),
    [](const ::testing::TestParamInfo<FormPage>& info) { return std::string(info.param.name); });

// Documents of several pages: every word of each person's name is covered on
// screen and in the export alike, and the reply counts each name.
struct FormDocument {
    // The case name, which is also used as the test name.
    const char* name;
    // Each inner list holds the lines of one page, top to bottom.
    QList<QStringList> pages;
    QList<QStringList> covered; // per page, words (as drawn) the export must cover
    QList<QStringList> readable; // per page, words (as drawn) no export box may touch
    const char* nameLine; // the reply's line for the names, "• Name: N"
    // A serif face draws the l and the capital I apart, so that recognition
    // reads the l that a poorer scan of an I would give.
    const char* family = "DejaVu Sans";
};

void PrintTo(const FormDocument& c, std::ostream* os) { *os << c.name; }

class RecognisedDocuments : public ::testing::TestWithParam<FormDocument> {
protected:
    static void SetUpTestSuite() { host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }
};

// Each page is drawn one line at a time in the case's font, then saved and recognised. All pages
// are loaded into one open document, and the command runs with page 0 shown. The test then checks
// the reply's name count, checks that the boxes on screen equal the export boxes, and checks
// coverage word by word on every page.
TEST_P(RecognisedDocuments, EveryNameIsCoveredWholeAndCounted)
{
    const FormDocument& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList texts;
    QList<std::optional<QString>> paths;
    QList<OcrResult> results;
    QList<QList<OcrElement>> words;
    QList<QList<OcrElement>> lines;
    for (qsizetype p = 0; p < c.pages.size(); ++p) {
        test::TextPage page;
        for (qsizetype l = 0; l < c.pages.at(p).size(); ++l) {
            test::PageText text;
            text.text = c.pages.at(p).at(l);
            // Each line sits 1.6 times the text's pixel size below the one before. With a pixel
            // size of 50, the lines sit at y 400, 480 and 560.
            text.origin = QPointF(220, 400 + l * 1.6 * text.pixelSize);
            text.family = QString::fromLatin1(c.family);
            page.add(text);
        }
        const QString path = dir.filePath(QStringLiteral("page%1.png").arg(p));
        ASSERT_TRUE(page.render().save(path));
        // Each page's recognition result is kept so that page's words can be looked up after the
        // command has run.
        results.append(test::await(OcrService().extractText(path)));
        texts.append(results.last().fullText);
        words.append(results.last().words);
        lines.append(results.last().lines);
        paths.append(path);
    }

    // The document gets one page per case page, matching the per-page lists passed to the bridge
    // below.
    OpenDocument doc(int(c.pages.size()));
    doc.bridge.setCanvasKeys(doc.keys);
    doc.bridge.setPageTexts(texts);
    doc.bridge.setPageOcrElements(words);
    doc.bridge.setPageOcrLines(lines);
    doc.bridge.setPageImagePaths(paths);
    // The first page is on screen, the others wait for theirs.
    PageCanvasModel& shown = doc.show(0);
    const IntentResult reply =
        test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    // A substring check on the reply. For "DependentBesideTheTaxpayer", the reply must contain "•
    // Name: 2", for Erik Lindqvist and Mila Lindqvist.
    EXPECT_TRUE(reply.message.contains(QString::fromUtf8(c.nameLine))) << reply.message.toStdString();
    // The boxes drawn on the shown page must be exactly the boxes the export will use.
    EXPECT_EQ(shown.activeAiRects(), doc.bridge.exportBoxes(0).rects);

    for (qsizetype p = 0; p < c.pages.size(); ++p) {
        const OcrResult& ocr = results.at(p);
        const QList<Rect> exported = doc.bridge.exportBoxes(int(p)).rects;
        // Page p is shown only after the command has finished. The check confirms that boxes held
        // for a page that was not on screen arrive on it just as exported.
        if (p > 0)
            EXPECT_EQ(doc.show(int(p)).activeAiRects(), exported) << "page " << p;
        // The same matching as the single-page test, bound to this page's recognition result.
        const auto recognised = [&ocr](const QString& drawn) {
            QList<const OcrElement*> found;
            for (const OcrElement& w : ocr.words) {
                if (comparable(w.text) == comparable(drawn))
                    found.append(&w);
            }
            return found;
        };
        // Checks the page's covered words, in the same way and against the same 0.9 threshold as
        // the single-page test.
        for (const QString& value : c.covered.at(p)) {
            const QList<const OcrElement*> found = recognised(value);
            ASSERT_FALSE(found.isEmpty()) << value.toStdString() << " was not recognised:\n"
                                          << ocr.fullText.toStdString();
            for (const OcrElement* w : found)
                EXPECT_GE(coveredShare(w->boundingBox, exported), 0.9) << value.toStdString() << " stays readable";
        }
        // Checks the page's readable words, which must have no export box over them at all.
        for (const QString& plain : c.readable.at(p)) {
            const QList<const OcrElement*> found = recognised(plain);
            ASSERT_FALSE(found.isEmpty()) << plain.toStdString() << " was not recognised:\n"
                                          << ocr.fullText.toStdString();
            for (const OcrElement* w : found)
                EXPECT_EQ(coveredShare(w->boundingBox, exported), 0.0) << plain.toStdString() << " is boxed";
        }
    }
}

// In "DependentBesideTheTaxpayer", the third page has no covered words, only readable ones. Only
// "SurnameMisreadByRecognition" sets the serif face, so its drawn l stays an l for recognition. In
// "LastFirstListAndNameColumn", "Van" and "M." are in neither list, so they are not checked.
INSTANTIATE_TEST_SUITE_P(
    Documents, RecognisedDocuments,
    ::testing::Values(
        FormDocument{"DependentBesideTheTaxpayer",
                     {{QStringLiteral("Form 1040 Schedule of Dependents"), QStringLiteral("Taxpayer: Erik Lindqvist"),
                       QStringLiteral("Filing status: Married filing jointly")},
                      {QStringLiteral("Dependents"), QStringLiteral("Dependent: Mila Lindqvist, SSN 733-10-2456")},
                      {QStringLiteral("Signature of preparer on file")}},
                     {{QStringLiteral("Erik"), QStringLiteral("Lindqvist")},
                      {QStringLiteral("Mila"), QStringLiteral("Lindqvist"), QStringLiteral("733-10-2456")},
                      {}},
                     {{QStringLiteral("Taxpayer"), QStringLiteral("Filing"), QStringLiteral("Married")},
                      {QStringLiteral("Dependents"), QStringLiteral("Dependent"), QStringLiteral("SSN")},
                      {QStringLiteral("Signature"), QStringLiteral("preparer")}},
                     "• Name: 2"},
        FormDocument{"DependentsListAlone",
                     {{QStringLiteral("Dependents"), QStringLiteral("Dependent: Mila Lindqvist, SSN 733-10-2456")}},
                     {{QStringLiteral("Mila"), QStringLiteral("Lindqvist")}},
                     {{QStringLiteral("Dependents"), QStringLiteral("Dependent"), QStringLiteral("SSN")}},
                     "• Name: 1"},
        FormDocument{
            "LongNameOfAWitness",
            {{QStringLiteral("Statement of witness"), QStringLiteral("Witness: John Jacob Jingle Schmidt"),
              QStringLiteral("The statement was read back and signed.")}},
            {{QStringLiteral("John"), QStringLiteral("Jacob"), QStringLiteral("Jingle"), QStringLiteral("Schmidt")}},
            {{QStringLiteral("Statement"), QStringLiteral("Witness"), QStringLiteral("signed")}},
            "• Name: 1"},
        FormDocument{
            "SurnameMisreadByRecognition",
            {{QStringLiteral("Patient intake"), QStringLiteral("Emergency contact: Rosa lbarra"),
              QStringLiteral("Relationship: sister")},
             {QStringLiteral("Consent to treatment"), QStringLiteral("Signed for lvan lbarra by his mother.")}},
            {{QStringLiteral("Rosa"), QStringLiteral("lbarra")}, {QStringLiteral("lvan"), QStringLiteral("lbarra")}},
            {{QStringLiteral("Emergency"), QStringLiteral("contact"), QStringLiteral("sister")},
             {QStringLiteral("Consent"), QStringLiteral("Signed"), QStringLiteral("mother")}},
            "• Name: 2",
            "DejaVu Serif"},
        // Names no first-name list holds: after a title, under a role's
        // label, before a verb of signing; the practice, the greeting and the
        // role stay readable, and every instance is covered on every page.
        FormDocument{
            "NamesByTitleRoleAndVerb",
            {{QStringLiteral("Referred by Dr. Ignacy Wrobel, Northside Family Practice"),
              QStringLiteral("Tenant: Babajide Okonjo"), QStringLiteral("Dear Sir,")},
             {QStringLiteral("Okonjo signed the lease on Friday.")}},
            {{QStringLiteral("Ignacy"), QStringLiteral("Wrobel"), QStringLiteral("Babajide"), QStringLiteral("Okonjo")},
             {QStringLiteral("Okonjo")}},
            {{QStringLiteral("Referred"), QStringLiteral("Northside"), QStringLiteral("Family"),
              QStringLiteral("Practice"), QStringLiteral("Tenant"), QStringLiteral("Dear"), QStringLiteral("Sir")},
             {QStringLiteral("signed"), QStringLiteral("lease"), QStringLiteral("Friday")}},
            "• Name: 3"},
        FormDocument{
            "LastFirstListAndNameColumn",
            {{QStringLiteral("We interviewed Halloran, Bridget; Mwangi, Peter M.; Van Houten, Agathe."),
              QStringLiteral("Household members"), QStringLiteral("Name              City              Phone"),
              QStringLiteral("Ilse Marten       Uppsala           Landline")}},
            {{QStringLiteral("Halloran"), QStringLiteral("Bridget"), QStringLiteral("Mwangi"), QStringLiteral("Peter"),
              QStringLiteral("Houten"), QStringLiteral("Agathe"), QStringLiteral("Ilse"), QStringLiteral("Marten")}},
            {{QStringLiteral("interviewed"), QStringLiteral("Household"), QStringLiteral("members"),
              QStringLiteral("City"), QStringLiteral("Phone"), QStringLiteral("Uppsala"), QStringLiteral("Landline")}},
            "• Name: 4"}),
    [](const ::testing::TestParamInfo<FormDocument>& info) { return std::string(info.param.name); });

} // namespace
