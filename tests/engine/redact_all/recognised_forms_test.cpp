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

struct FormPage {
    const char* name;
    QStringList lines;
    QStringList covered; // words (as drawn) that the export must cover
    QStringList readable; // words (as drawn) that no export box may touch
};

void PrintTo(const FormPage& c, std::ostream* os) { *os << c.name; }

// Recognition may curl or straighten an apostrophe and keeps a trailing
// comma or colon: words are compared without them.
QString comparable(const QString& word)
{
    QString w = word;
    w.replace(QChar(0x2019), u'\'').replace(QChar(0x2018), u'\'');
    while (!w.isEmpty() && (w.back() == u',' || w.back() == u'.' || w.back() == u':'))
        w.chop(1);
    return w;
}

// Share of a word's box that the boxes hide.
double coveredShare(const Rect& word, const QList<Rect>& boxes)
{
    double covered = 0;
    for (const Rect& b : boxes) {
        const double w = std::min(word.right, b.right) - std::max(word.left, b.left);
        const double h = std::min(word.bottom, b.bottom) - std::max(word.top, b.top);
        if (w > 0 && h > 0)
            covered += w * h;
    }
    return covered / (word.width() * word.height());
}

class RecognisedForms : public ::testing::TestWithParam<FormPage> {
protected:
    static void SetUpTestSuite() { host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }
};

TEST_P(RecognisedForms, ExportCoversThePersonalValuesOnly)
{
    const FormPage& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TextPage page;
    page.addLines(c.lines, QPointF(220, 400), test::pointsAt300Dpi(12));
    const QString path = dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(page.render().save(path));
    const OcrResult ocr = test::await(OcrService().extractText(path));

    OpenDocument doc(1);
    doc.bridge.setCanvasKeys(doc.keys);
    doc.bridge.setPageTexts({ocr.fullText});
    doc.bridge.setPageOcrElements({ocr.words});
    doc.bridge.setPageOcrLines({ocr.lines});
    doc.bridge.setPageImagePaths({path});
    doc.show(0);
    test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    const QList<Rect> exported = doc.bridge.exportBoxes(0).rects;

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
        ASSERT_FALSE(words.isEmpty()) << value.toStdString() << " was not recognised:\n" << ocr.fullText.toStdString();
        for (const OcrElement* w : words)
            EXPECT_GE(coveredShare(w->boundingBox, exported), 0.9) << value.toStdString() << " stays readable";
    }
    for (const QString& plain : c.readable) {
        const QList<const OcrElement*> words = recognised(plain);
        ASSERT_FALSE(words.isEmpty()) << plain.toStdString() << " was not recognised:\n" << ocr.fullText.toStdString();
        for (const OcrElement* w : words)
            EXPECT_EQ(coveredShare(w->boundingBox, exported), 0.0) << plain.toStdString() << " is boxed";
    }
}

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

} // namespace
