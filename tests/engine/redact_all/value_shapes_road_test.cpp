// "Redact all PII" down the whole road for values other than names: a page
// drawn by the test (straight at 300 dpi, or as a tilted 200-dpi scan) is read
// by the real recogniser, the batch runs, the page's export boxes are burnt
// into its image as the export burns them, and the burnt page is read again.
// No piece of a value of 3 or more characters may be read back, the screen
// shows black exactly what the export burns, and the ordinary words of the
// page stay unboxed.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "app/workspace/export_service.h"
#include "app/workspace/vision_ocr_channel.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "support/page_fixture.h"
#include "support/page_images.h"
#include "toolkit/method_channel.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mirvanto;
using mirvanto::test::OpenDocument;

namespace {

// How the page reaches the recogniser.
struct Scan {
    int dpi = 300;
    double tiltDegrees = 0;
};

struct ValuePage {
    const char* name;
    QStringList lines;
    QStringList values; // planted values: no piece of one may be read back
    QStringList readable; // words (as drawn) that no export box may touch
    Scan scan = {};
};

void PrintTo(const ValuePage& c, std::ostream* os) { *os << c.name; }

// The pieces of a text that a reader could take something from: its runs of
// letters and digits of 3 or more characters, in lower case.
QStringList pieces(const QString& text)
{
    static const QRegularExpression run(QStringLiteral("[A-Za-z0-9]{3,}"));
    QStringList out;
    for (auto it = run.globalMatch(text); it.hasNext();)
        out.append(it.next().captured(0).toLower());
    return out;
}

QString comparable(const QString& word)
{
    QString w = word;
    while (!w.isEmpty() && (w.back() == u',' || w.back() == u'.' || w.back() == u':' || w.back() == u';'))
        w.chop(1);
    return w;
}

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

// Draws the page and writes it as the scan says: a 200-dpi scan is the
// 300-dpi drawing turned and scaled down, with its resolution recorded.
QString writePage(const ValuePage& c, const QString& dir)
{
    test::TextPage page;
    page.addLines(c.lines, QPointF(220, 400), test::pointsAt300Dpi(11));
    if (c.scan.tiltDegrees != 0)
        page = page.tilted(c.scan.tiltDegrees, QPointF(1275, 1650));
    QImage image = page.render();
    if (c.scan.dpi != test::kPageDpi) {
        image = image.scaled(image.size() * c.scan.dpi / test::kPageDpi, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        const int dotsPerMeter = qRound(c.scan.dpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    const QString path = dir + QStringLiteral("/page.png");
    return image.save(path) ? path : QString();
}

class ValueShapesRoad : public ::testing::TestWithParam<ValuePage> {
protected:
    static void SetUpTestSuite() { host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }
};

TEST_P(ValueShapesRoad, NothingOfTheValuesIsReadBackFromTheExport)
{
    const ValuePage& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writePage(c, dir.path());
    ASSERT_FALSE(path.isEmpty());
    const OcrResult ocr = test::await(OcrService().extractText(path));

    OpenDocument doc(1);
    doc.bridge.setPageTexts({ocr.fullText});
    doc.bridge.setPageOcrElements({ocr.words});
    doc.bridge.setPageOcrLines({ocr.lines});
    doc.bridge.setPageImagePaths({path});
    PageCanvasModel& shown = doc.show(0);
    test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    const PageExportRects exported = doc.bridge.exportBoxes(0);
    EXPECT_EQ(shown.activeAiRects(), exported.rects) << "the screen shows other boxes than the export burns";

    const QString burntPath = dir.filePath(QStringLiteral("burnt.png"));
    ASSERT_TRUE(ExportService::burnBoxes(path, exported.rects, exported.angles).save(burntPath));
    const OcrResult readBack = test::await(OcrService().extractText(burntPath));
    const QStringList left = pieces(readBack.fullText);
    for (const QString& value : c.values) {
        for (const QString& piece : pieces(value))
            EXPECT_FALSE(left.contains(piece)) << "\"" << piece.toStdString() << "\" of " << value.toStdString()
                                               << " is read back from the export:\n"
                                               << readBack.fullText.toStdString() << "\nrecognised before:\n"
                                               << ocr.fullText.toStdString();
    }
    for (const QString& plain : c.readable) {
        bool seen = false;
        for (const OcrElement& w : ocr.words) {
            if (comparable(w.text) != comparable(plain))
                continue;
            seen = true;
            EXPECT_EQ(coveredShare(w.boundingBox, exported.rects), 0.0) << plain.toStdString() << " is boxed";
        }
        EXPECT_TRUE(seen) << plain.toStdString() << " was not recognised:\n" << ocr.fullText.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ValueShapesRoad,
    ::testing::Values(
        ValuePage{"FifteenDigitCard",
                  {QStringLiteral("Payment method on file"), QStringLiteral("Card number: 3400 000000 00009"),
                   QStringLiteral("Thank you for your order")},
                  {QStringLiteral("3400 000000 00009")},
                  {QStringLiteral("Payment"), QStringLiteral("method"), QStringLiteral("Card"),
                   QStringLiteral("number:"), QStringLiteral("order")}},
        // Recognition reads the capitals' top-level domain apart on such a scan.
        ValuePage{"EmailsOnATiltedScan",
                  {QStringLiteral("Please reply to the coordinator"),
                   QStringLiteral("Email: bartholomew.winterbourne@riverside-clinic.org"),
                   QStringLiteral("Copy: ANNA.KOWALSKA@EXAMPLE.PL or by post"),
                   QStringLiteral("before the end of the month")},
                  {QStringLiteral("bartholomew.winterbourne@riverside-clinic.org"),
                   QStringLiteral("ANNA.KOWALSKA@EXAMPLE.PL")},
                  {QStringLiteral("Please"), QStringLiteral("reply"), QStringLiteral("coordinator"),
                   QStringLiteral("Email:"), QStringLiteral("post"), QStringLiteral("month")},
                  Scan{200, 2.5}},
        ValuePage{"InternationalPhones",
                  {QStringLiteral("Office contacts"), QStringLiteral("Manchester: +44 161 496 0753"),
                   QStringLiteral("Berlin: +49 30 901820"), QStringLiteral("Boston: +1 617 555 0148")},
                  {QStringLiteral("+44 161 496 0753"), QStringLiteral("+49 30 901820"),
                   QStringLiteral("+1 617 555 0148")},
                  {QStringLiteral("Office"), QStringLiteral("contacts"), QStringLiteral("Manchester:"),
                   QStringLiteral("Berlin:"), QStringLiteral("Boston:")}},
        ValuePage{"StatementPage",
                  {QStringLiteral("Account number"), QStringLiteral("4417 2290 1183"),
                   QStringLiteral("03/02 CHECKCARD 0301 MIDWEST GAS SUPPLY -84.12"),
                   QStringLiteral("03/05 ACH DEBIT CITY WATER DEPT -45.00"),
                   QStringLiteral("Questions? Tel. 555-0148")},
                  {QStringLiteral("4417 2290 1183"), QStringLiteral("555-0148")},
                  {QStringLiteral("Account"), QStringLiteral("CHECKCARD"), QStringLiteral("MIDWEST"),
                   QStringLiteral("SUPPLY"), QStringLiteral("ACH"), QStringLiteral("DEBIT"), QStringLiteral("Tel.")}},
        ValuePage{"CityStateZipWithoutComma",
                  {QStringLiteral("Ship to"), QStringLiteral("1420 Maple Avenue"), QStringLiteral("Dayton OH 45402"),
                   QStringLiteral("Delivery on weekdays")},
                  {QStringLiteral("1420 Maple Avenue"), QStringLiteral("Dayton OH 45402")},
                  {QStringLiteral("Ship"), QStringLiteral("Delivery"), QStringLiteral("weekdays")}}),
    [](const ::testing::TestParamInfo<ValuePage>& info) { return std::string(info.param.name); });

} // namespace
