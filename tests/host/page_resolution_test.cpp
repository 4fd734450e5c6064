#include "host/ocr/page_resolution.h"

#include <gtest/gtest.h>

#include <QImage>

using mirvanto::host::paperSizeDpi;
using mirvanto::host::recognitionDpi;
using mirvanto::host::recordedPageDpi;

namespace {

QImage imageOf(QSize size, int dotsPerInch)
{
    QImage image(size, QImage::Format_Grayscale8);
    if (dotsPerInch > 0) {
        image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
        image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    }
    return image;
}

struct PaperCase {
    const char* what;
    QSize pixels;
    int dpi;
};

const PaperCase kPaperCases[] = {
    {"Letter at 300 dpi", {2550, 3300}, 300},
    {"Letter at 200 dpi", {1700, 2200}, 200},
    {"Letter at 150 dpi, landscape", {1650, 1275}, 150},
    {"Letter at 600 dpi", {5100, 6600}, 600},
    {"Legal at 300 dpi", {2550, 4200}, 300},
    {"A4 at 300 dpi", {2480, 3508}, 300},
    {"A4 at 200 dpi", {1654, 2339}, 200},
    {"A5 at 300 dpi", {1748, 2480}, 300},
    // A scanner's crop a little short of the sheet.
    {"Letter at 300 dpi, cropped by 40 px", {2510, 3260}, 300},
    // A photographed sheet at no scanner's resolution keeps its own.
    {"Letter at 260 dpi", {2210, 2860}, 260},
    // No paper's proportions: a strip, a square, a screenshot.
    {"receipt strip", {600, 2400}, 0},
    {"square", {2000, 2000}, 0},
    {"screen capture", {1920, 1080}, 0},
    // A sheet so small its resolution would be no scan's.
    {"Letter-shaped thumbnail", {170, 220}, 0},
    {"empty", {0, 0}, 0},
};

class PaperSizeDpi : public ::testing::TestWithParam<PaperCase> {};

} // namespace

TEST_P(PaperSizeDpi, GivesTheResolutionOfTheSheet)
{
    const PaperCase& c = GetParam();
    EXPECT_EQ(paperSizeDpi(c.pixels), c.dpi) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Sheets, PaperSizeDpi, ::testing::ValuesIn(kPaperCases));

TEST(RecognitionDpi, ARecordedDensityIsBelievedUnlessItIsAWritersDefault)
{
    const struct {
        int recorded;
        QSize pixels;
        int expected;
    } cases[] = {
        {300, {2550, 3300}, 300}, // the renders' own tag
        {200, {2550, 3300}, 200}, // recorded wins over the sheet's guess
        {400, {1000, 500}, 400}, // any shape, when recorded
        {0, {2550, 3300}, 300}, // nothing recorded: the sheet
        {96, {2550, 3300}, 300}, // Qt's default: the sheet
        {72, {1700, 2200}, 200}, // the old screen default: the sheet
        {72, {1000, 500}, 0}, // neither: Tesseract's own estimate
        {50, {1000, 500}, 0}, // below any scan
        {5000, {2550, 3300}, 300}, // above any scan: the sheet
    };
    for (const auto& c : cases) {
        const QImage image = imageOf(c.pixels, c.recorded);
        EXPECT_EQ(recognitionDpi(image), c.expected) << c.recorded << " dpi recorded, " << c.pixels.width() << "x"
                                                     << c.pixels.height();
    }
    EXPECT_EQ(recordedPageDpi(imageOf({10, 10}, 96)), 0);
    EXPECT_EQ(recordedPageDpi(imageOf({10, 10}, 240)), 240);
}
