// Burning boxes into a page image by re-encoding only the restart intervals
// they touch: what the user saw covered must come out black, everything away
// from the boxes must keep its exact pixels, and files not laid out for it
// must be left to the full decode.

#include "app/utils/rect.h"
#include "app/workspace/export_service.h"
#include "app/workspace/image_pdf_writer.h"
#include "app/workspace/page_jpeg.h"
#include "app/workspace/pdf_service.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/await.h"
#include "support/jpeg_fixtures.h"
#include "support/text_pdf.h"

#include <cmath>

using namespace mirvanto;
using test::firstPageImage;
using test::qtJpeg;

namespace {

// A page with text, a coloured block and a little noise, so that a strip
// decoded or placed wrongly shows in the pixels.
QImage busyPage(QSize size, bool gray)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    p.setFont(font);
    for (int y = 40; y < size.height(); y += 45)
        p.drawText(20, y,
                   QStringLiteral("Patient Jane Doe, MRN 00412-77, SSN 123-45-6789, born 04/12/1961 — line %1").arg(y));
    p.fillRect(QRect(size.width() / 3, size.height() / 3, size.width() / 4, size.height() / 5), QColor(40, 90, 160));
    p.end();
    quint32 seed = 7;
    for (int y = 0; y < size.height(); y += 3) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < size.width(); x += 5) {
            seed = seed * 1664525u + 1013904223u;
            const int d = int(seed >> 28) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                           std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    return gray ? page.convertToFormat(QImage::Format_Grayscale8) : page;
}

QImage decode(const QByteArray& bytes)
{
    QImage image = QImage::fromData(bytes, "JPEG");
    return image.convertToFormat(QImage::Format_RGB32);
}

// The pixels painting the boxes would cover: black where fully covered,
// grey where antialiasing covers part, white elsewhere.
QImage coverage(QSize size, const QList<Rect>& boxes, const QList<double>& angles)
{
    QImage mask(size, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    ExportService::paintBoxes(p, size, boxes, angles);
    return mask;
}

int maxChannel(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}); }
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

struct BurnCase {
    const char* name;
    QSize size;
    bool gray;
    QList<Rect> boxes;
    QList<double> angles;
};

// Sizes: 2550 px wide divides into intervals of 8 MCUs; 2512 px (157 MCUs,
// a prime) codes whole rows per interval; 1000 x 1003 ends in part MCUs on
// the right and at the bottom; grey pages have 8-pixel MCUs.
const BurnCase kBurnCases[] = {
    {"inside one interval", {2550, 400}, false, {Rect::fromLTWH(300, 130, 60, 20)}, {}},
    {"across interval and row edges", {2550, 400}, false, {Rect::fromLTWH(120, 10, 300, 60)}, {}},
    {"several boxes in one row",
     {2550, 400},
     false,
     {Rect::fromLTWH(100, 200, 50, 10), Rect::fromLTWH(600, 205, 80, 10), Rect::fromLTWH(2400, 190, 149, 30)},
     {}},
    {"turned box", {2550, 400}, false, {Rect::fromLTWH(800, 150, 400, 40)}, {0.35}},
    {"whole rows per interval",
     {2512, 300},
     false,
     {Rect::fromLTWH(1000, 100, 200, 40), Rect::fromLTWH(0, 250, 30, 30)},
     {}},
    {"part MCUs at the right and bottom",
     {1000, 1003},
     false,
     {Rect::fromLTWH(980, 990, 40, 40), Rect::fromLTWH(-20, -20, 30, 30)},
     {}},
    {"box larger than the page", {1000, 1003}, false, {Rect::fromLTWH(-50, 300, 1200, 100)}, {}},
    {"grey page", {1000, 600}, true, {Rect::fromLTWH(100, 100, 333, 37)}, {-0.2}},
};

class PageJpegBurn : public ::testing::TestWithParam<BurnCase> {};

TEST_P(PageJpegBurn, CoveredPixelsAreBlackAndTheRestKeepsItsPixels)
{
    const BurnCase& c = GetParam();
    const QImage page = busyPage(c.size, c.gray);
    const QByteArray jpeg = encodePageJpeg(page, kPageJpegQuality);
    ASSERT_FALSE(jpeg.isEmpty());
    const std::optional<QByteArray> burnt = ExportService::burnPageJpeg(jpeg, c.size, c.boxes, c.angles);
    ASSERT_TRUE(burnt.has_value()) << "the import's own page must be burnt in place";

    const QImage before = decode(jpeg);
    const QImage after = decode(*burnt);
    ASSERT_EQ(after.size(), c.size);
    EXPECT_EQ(QImage::fromData(*burnt).isGrayscale(), c.gray);
    EXPECT_TRUE(PdfImage::fromJpeg(*burnt).has_value());

    const QImage mask = coverage(c.size, c.boxes, c.angles);
    const QList<QRect> dirty = ExportService::paintedBounds(c.size, c.boxes, c.angles);
    // Rows more than two MCU rows from every box are in no interval that was
    // re-encoded, nor next to one: their pixels must be exactly the same.
    auto rowFarFromBoxes = [&](int y) {
        for (const QRect& d : dirty)
            if (y >= d.top() - 32 && y <= d.bottom() + 32)
                return false;
        return true;
    };
    // Chroma is stored for 2 x 2 pixels and blended with its neighbours, so a
    // pixel beside a box takes some of the black's colour (and a covered
    // pixel some of its neighbour's): only pixels further away are held to
    // the re-encoding's small error.
    auto besideTheMask = [&](int x, int y) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (mask.rect().contains(x + dx, y + dy) && maxChannel(mask.pixel(x + dx, y + dy)) < 255)
                    return true;
        return false;
    };
    int covered = 0, untouchedRows = 0, reencoded = 0, worstReencoded = 0;
    for (int y = 0; y < c.size.height(); ++y) {
        const bool far = rowFarFromBoxes(y);
        for (int x = 0; x < c.size.width(); ++x) {
            const QRgb m = mask.pixel(x, y);
            const QRgb out = after.pixel(x, y);
            if (maxChannel(m) == 0) {
                ++covered;
                ASSERT_LE(qGray(out), 12) << "covered pixel " << x << "," << y << " shows through";
                ASSERT_LE(maxChannel(out), 40) << "covered pixel " << x << "," << y << " shows through";
            } else if (far) {
                ++untouchedRows;
                ASSERT_EQ(out, before.pixel(x, y)) << "pixel " << x << "," << y << " far from every box changed";
            } else if (!besideTheMask(x, y)) {
                ++reencoded;
                worstReencoded = std::max(worstReencoded, channelDistance(out, before.pixel(x, y)));
            }
        }
    }
    EXPECT_GT(covered, 0);
    EXPECT_GT(untouchedRows, 0);
    EXPECT_GT(reencoded, 0);
    // Re-encoded with the file's own quality-100 tables: the same picture,
    // give or take the colours a decode clips (dark text on the blue block).
    EXPECT_LE(worstReencoded, 24);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageJpegBurn, ::testing::ValuesIn(kBurnCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// The first restart marker's code byte, found the way a decoder finds it.
qsizetype firstRestartCode(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    for (qsizetype i = sos + 2; i + 1 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) >= 0xD0 && uchar(jpeg[i + 1]) <= 0xD7)
            return i + 1;
    return -1;
}

TEST(PageJpegBurnFallback, FilesNotLaidOutForItAreLeftToTheFullDecode)
{
    const QImage page = busyPage({640, 480}, false);
    const QList<Rect> boxes = {Rect::fromLTWH(100, 100, 50, 20)};
    QByteArray outOfTurn = encodePageJpeg(page, 100);
    const qsizetype code = firstRestartCode(outOfTurn);
    ASSERT_GT(code, 0);
    outOfTurn[code] = char(0xD3); // RST3 where RST0 belongs

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no restart markers", qtJpeg(page, 100)},
        {"progressive", qtJpeg(page, 100, true)},
        {"restart markers out of turn", outOfTurn},
        {"cut short", encodePageJpeg(page, 100).left(20000)},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ExportService::burnPageJpeg(c.bytes, page.size(), boxes, {}).has_value()) << c.name;
}

TEST(PageJpegBurnFallback, BoxesOutsideThePageLeaveTheFileAsItWas)
{
    const QImage page = busyPage({640, 480}, false);
    const QByteArray jpeg = encodePageJpeg(page, 100);
    const std::optional<QByteArray> burnt =
        ExportService::burnPageJpeg(jpeg, page.size(), {Rect::fromLTWH(700, 500, 50, 50)}, {});
    ASSERT_TRUE(burnt.has_value());
    EXPECT_EQ(*burnt, jpeg);
}

// The whole road: a PDF page rendered by the import, boxes burnt by the
// export, the exported PDF rendered by QtPdf.
TEST(PageJpegBurnExport, ImportedPageBurntInPlaceShowsBlackInTheExportedPdf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QCoreApplication::setApplicationName(
        QStringLiteral("MirvantoTests-page-jpeg-%1").arg(QCoreApplication::applicationPid()));
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    ASSERT_TRUE(test::writeTextPdf(
        source,
        {test::linesFrom({300, 600}, 300, {QStringLiteral("SSN 123-45-6789"), QStringLiteral("Keep this line")})},
        {QPageSize(QPageSize::Letter), 300, std::nullopt, 50}));
    std::unique_ptr<PdfPageImporter> importer = test::await(PdfPageImporter::open(source));
    const PdfPageImporter::Page page = test::await(importer->renderPage(1));
    ASSERT_FALSE(page.path.isEmpty()) << page.error.toStdString();

    // The number's ink, found on the page image itself.
    const QImage image = QImage(page.path).convertToFormat(QImage::Format_RGB32);
    QRect ink;
    for (int y = 500; y < 620; ++y)
        for (int x = 250; x < 1200; ++x)
            if (maxChannel(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    QFile file(page.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    ASSERT_TRUE(ExportService::burnPageJpeg(original, image.size(),
                                            {Rect::fromLTWH(ink.x(), ink.y(), ink.width(), ink.height())}, {})
                    .has_value());

    ExportService service;
    const ExportOutcome out =
        test::await(service.generateImagePdf({page.path}, QStringLiteral("source.pdf"), {{0.0}},
                                             {{Rect::fromLTWH(ink.x(), ink.y(), ink.width(), ink.height())}}, false));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(out.path), QPdfDocument::Error::None);
    const QImage rendered = pdf.render(0, image.size()).convertToFormat(QImage::Format_RGB32);
    int dark = 0, all = 0;
    for (int y = ink.top() + 2; y <= ink.bottom() - 2; ++y)
        for (int x = ink.left() + 2; x <= ink.right() - 2; ++x, ++all)
            dark += maxChannel(rendered.pixel(x, y)) < 40 ? 1 : 0;
    EXPECT_EQ(dark, all) << "the box must be solid black";
    // The line below keeps its ink.
    auto inkIn = [](const QImage& img) {
        int n = 0;
        for (int y = 840; y < 910; ++y)
            for (int x = 300; x < 800; ++x)
                n += maxChannel(img.pixel(x, y)) < 128 ? 1 : 0;
        return n;
    };
    EXPECT_GT(inkIn(image), 100);
    EXPECT_GE(inkIn(rendered), inkIn(image) * 9 / 10);
    QFile::remove(page.path);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

// A burnt box must come out solid black whatever the quality of the page
// image and however it was written: re-encoding only the touched intervals
// at a coarse file's own tables let the page's ink ring through the box.
TEST(PageJpegBurnExport, BoxesStaySolidBlackAtEveryQuality)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QCoreApplication::setApplicationName(
        QStringLiteral("MirvantoTests-page-jpeg-%1").arg(QCoreApplication::applicationPid()));
    const QSize size(1024, 704);
    // Over text lines, off the MCU grid, across an interval edge, and turned.
    const QList<Rect> boxes = {Rect::fromLTWH(21, 13, 517, 31), Rect::fromLTWH(600, 147, 203, 37),
                               Rect::fromLTWH(120, 402, 250, 41), Rect::fromLTWH(500, 540, 300, 33)};
    const QList<double> angles = {0.0, 0.0, 0.0, 0.3};
    ExportService service;
    for (const bool gray : {false, true}) {
        const QImage page = busyPage(size, gray);
        const QImage mask = coverage(size, boxes, angles);
        for (const bool restartMarkers : {true, false}) {
            for (const int quality : {20, 30, 50, 75, 90, 95, 100}) {
                const std::string what = std::string(gray ? "grey" : "colour")
                    + (restartMarkers ? ", restart markers" : ", no restart markers") + ", quality "
                    + std::to_string(quality);
                QByteArray jpeg;
                if (restartMarkers) {
                    jpeg = encodePageJpeg(page, quality);
                } else {
                    QBuffer buffer(&jpeg);
                    buffer.open(QIODevice::WriteOnly);
                    QImageWriter writer(&buffer, "jpeg");
                    writer.setQuality(quality);
                    ASSERT_TRUE(writer.write(page)) << what;
                }
                const QString path = dir.filePath(QStringLiteral("page.jpg"));
                {
                    QFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write(jpeg);
                }
                const ExportOutcome out =
                    test::await(service.generateImagePdf({path}, QStringLiteral("page.jpg"), {angles}, {boxes}, false));
                QFile exported(out.path);
                ASSERT_TRUE(exported.open(QIODevice::ReadOnly)) << what;
                const QImage burnt = decode(firstPageImage(exported.readAll()));
                exported.close();
                QFile::remove(out.path);
                ASSERT_EQ(burnt.size(), size) << what;
                int covered = 0, worstGrey = 0, worstChannel = 0;
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        if (maxChannel(mask.pixel(x, y)) == 0) {
                            ++covered;
                            worstGrey = std::max(worstGrey, qGray(burnt.pixel(x, y)));
                            worstChannel = std::max(worstChannel, maxChannel(burnt.pixel(x, y)));
                        }
                EXPECT_GT(covered, 50000) << what;
                EXPECT_LE(worstGrey, 12) << what;
                EXPECT_LE(worstChannel, 40) << what;
            }
        }
    }
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

// The code byte of every restart marker, in order: interval k + 1 starts
// right after the k-th.
QList<qsizetype> restartCodes(const QByteArray& jpeg)
{
    QList<qsizetype> codes;
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    for (qsizetype i = sos + 2; i + 1 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) >= 0xD0 && uchar(jpeg[i + 1]) <= 0xD7)
            codes.append(i + 1);
    return codes;
}

// A page laid out for burning in place (quality 100, restart markers) whose
// strips under a box the decoder takes only with a warning, while Qt decodes
// the page as the import and the canvas did. The export must burn it whole,
// not drop it.
TEST(PageJpegBurnExport, PageWhoseStripWillNotDecodeCleanlyIsBurntWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QCoreApplication::setApplicationName(
        QStringLiteral("MirvantoTests-page-jpeg-%1").arg(QCoreApplication::applicationPid()));
    const QSize size(640, 480);
    const QImage page = busyPage(size, false);
    const QByteArray jpeg = encodePageJpeg(page, kPageJpegQuality);
    // 640 px: 40 MCUs a row in intervals of 8, so interval 30 is x 0-127 of
    // rows 96-111, under the box.
    const QList<Rect> boxes = {Rect::fromLTWH(100, 100, 50, 20)};
    const QList<qsizetype> codes = restartCodes(jpeg);
    ASSERT_GT(codes.size(), 31);

    QByteArray damaged = jpeg;
    // Stuffed 0xFF bytes: no marker moves, but the bits are no Huffman code.
    damaged.replace(codes[29] + 9, 4, QByteArray("\xFF\x00\xFF\x00", 4));
    QByteArray oddScan = jpeg;
    // Ss, Se, Ah/Al all zero, as some baseline writers leave them.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_EQ(uchar(jpeg[sos + 4]), 3); // three components
    oddScan.replace(sos + 11, 3, QByteArray(3, '\0'));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"damaged entropy bytes", damaged}, {"odd scan parameters", oddScan}};

    ExportService service;
    const QImage mask = coverage(size, boxes, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QImage::fromData(c.bytes).size(), size) << "Qt decodes the page";
        std::optional<QByteArray> inPlace;
        EXPECT_NO_THROW(inPlace = ExportService::burnPageJpeg(c.bytes, size, boxes, {}));
        EXPECT_FALSE(inPlace.has_value());

        const QString path = dir.filePath(QStringLiteral("page.jpg"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        ExportOutcome out;
        ASSERT_NO_THROW(out = test::await(service.generateImagePdf({path, path}, QStringLiteral("page.jpg"), {},
                                                                   {boxes, {}}, false)));
        EXPECT_TRUE(out.droppedPages.isEmpty());
        QFile exported(out.path);
        ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
        const QImage burnt = decode(firstPageImage(exported.readAll()));
        exported.close();
        QFile::remove(out.path);
        ASSERT_EQ(burnt.size(), size);
        int covered = 0, shows = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (maxChannel(mask.pixel(x, y)) == 0) {
                    ++covered;
                    shows += maxChannel(burnt.pixel(x, y)) > 40 ? 1 : 0;
                }
        EXPECT_GT(covered, 1000);
        EXPECT_EQ(shows, 0);
    }
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

// QtPdf renders onto transparency with straight alpha; the page image is that
// render over white, whatever form the pixels come in.
TEST(EncodePageJpeg, PixelsWithAlphaAreFlattenedOntoWhite)
{
    const QColor ink(20, 60, 200);
    const struct {
        const char* name;
        QImage::Format format;
        int alpha;
    } cases[] = {
        {"straight, half covered", QImage::Format_ARGB32, 128},
        {"straight, transparent", QImage::Format_ARGB32, 0},
        {"premultiplied, half covered", QImage::Format_ARGB32_Premultiplied, 128},
        {"opaque", QImage::Format_RGB32, 255},
    };
    for (const auto& c : cases) {
        QImage image(64, 48, c.format);
        QColor colour = ink;
        colour.setAlpha(c.alpha);
        image.fill(colour);
        const QImage decoded = decode(encodePageJpeg(image, kPageJpegQuality));
        ASSERT_EQ(decoded.size(), image.size()) << c.name;
        const double a = c.alpha / 255.0;
        const QRgb expected = qRgb(int(ink.red() * a + 255 * (1 - a) + 0.5), int(ink.green() * a + 255 * (1 - a) + 0.5),
                                   int(ink.blue() * a + 255 * (1 - a) + 0.5));
        EXPECT_LE(channelDistance(decoded.pixel(30, 20), expected), 3) << c.name;
    }
    QImage gray(64, 48, QImage::Format_Grayscale8);
    gray.fill(90);
    const QByteArray grayJpeg = encodePageJpeg(gray, kPageJpegQuality);
    EXPECT_TRUE(QImage::fromData(grayJpeg).isGrayscale());
    EXPECT_LE(std::abs(qGray(decode(grayJpeg).pixel(10, 10)) - 90), 2);
}

// A page is encoded in bands on several threads; the file must be the one a
// single pass writes, byte for byte, or a band was joined wrongly.
TEST(EncodePageJpeg, BandsJoinIntoTheSameBytesAsOnePass)
{
    const struct {
        const char* name;
        QSize size;
        bool gray;
    } cases[] = {
        {"Letter page", {2550, 3300}, false},
        {"whole-row intervals, part MCU at the bottom", {2512, 1003}, false},
        {"grey", {1000, 1601}, true},
    };
    for (const auto& c : cases) {
        const QImage page = busyPage(c.size, c.gray);
        const QByteArray onePass = encodePageJpeg(page, kPageJpegQuality, 1);
        ASSERT_FALSE(onePass.isEmpty()) << c.name;
        for (int bands : {2, 3, 4})
            EXPECT_TRUE(encodePageJpeg(page, kPageJpegQuality, bands) == onePass)
                << c.name << ", " << bands << " bands";
        EXPECT_EQ(decode(onePass).size(), c.size) << c.name;
    }
}

} // namespace
