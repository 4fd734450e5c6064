// The page encoders: imported pages coded in bands, exported pages coded
// afresh with their boxes solid black, and the quality a page's own file was
// coded at, which the export encodes it at.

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

TEST(ExportedPageJpeg, ImportedPageShowsBlackInTheExportedPdf)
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
// image and however it was written: the page is encoded afresh at about its
// own quality, and at coarse steps the page's ink can ring through a box.
TEST(ExportedPageJpeg, BoxesStaySolidBlackAtEveryQuality)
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

// A page whose data the decoder takes only with a warning, while Qt decodes
// the page as the import and the canvas did: the export must burn it as the
// canvas showed it, not drop it.
TEST(ExportedPageJpeg, PageThatDecodesOnlyWithAWarningIsExported)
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

// The export encodes a page at the quality its own file was coded at: a
// wrong reading of the table makes pages coarser than their source (visible
// loss) or finer (an export larger than its source).
TEST(EstimateJpegQuality, ReadsTheQualityAndSamplingAFileWasCodedAt)
{
    const QImage page = busyPage(QSize(64, 48), false);
    // Below 25 the steps are cut at 255 and the scale no longer reads back.
    for (const int quality : {25, 30, 50, 75, 85, 92, 100}) {
        const std::optional<JpegQuality> q = estimateJpegQuality(qtJpeg(page, quality));
        ASSERT_TRUE(q.has_value()) << quality;
        EXPECT_NEAR(q->quality, quality, 1) << quality;
        EXPECT_FALSE(q->fullChroma) << quality; // Qt's writer samples chroma 4:2:0
        const std::optional<JpegQuality> fresh =
            estimateJpegQuality(encodeFreshJpeg(page.convertToFormat(QImage::Format_RGB32), quality, true));
        ASSERT_TRUE(fresh.has_value()) << quality;
        EXPECT_NEAR(fresh->quality, quality, 1) << quality;
        EXPECT_TRUE(fresh->fullChroma) << quality;
    }
    EXPECT_NEAR(estimateJpegQuality(test::cmykJpeg(page, true))->quality, 95, 1);
    EXPECT_FALSE(estimateJpegQuality(QByteArray("\x89PNG\r\n", 6)).has_value());
    const QByteArray jpeg = qtJpeg(page, 80);
    EXPECT_FALSE(estimateJpegQuality(jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDB", 2)))).has_value());
}

// The export decodes JPEG pages itself, faster than Qt's reader: it must
// give exactly the pixels the canvas shows, and leave to Qt's reader what it
// does not decode so.
TEST(DecodeJpegAsQtDoes, GivesExactlyThePixelsOfQtsReader)
{
    const QImage page = busyPage(QSize(613, 419), false);
    const QImage grayPage = busyPage(QSize(613, 419), true);
    QByteArray rgbNamed = qtJpeg(page, 90);
    {
        // Adobe transform 0 without JFIF: stored as RGB, decoded without a transform.
        const qsizetype jfifEnd = 4 + ((uchar(rgbNamed[4]) << 8) | uchar(rgbNamed[5]));
        rgbNamed = rgbNamed.left(2) + test::jpegSegment(0xEE, QByteArray("Adobe\x00\x64\x00\x00\x00\x00\x00", 12))
            + rgbNamed.mid(jfifEnd);
    }
    const struct {
        const char* name;
        QByteArray bytes;
        bool decodedHere;
        bool gray;
    } cases[] = {
        {"baseline", qtJpeg(page, 90), true, false},
        {"progressive", qtJpeg(page, 90, true), true, false},
        {"restart intervals", encodePageJpeg(page, kPageJpegQuality), true, false},
        {"arithmetic", test::arithmeticJpeg(page, 1), true, false},
        {"4:2:2", test::sampledJpeg(page, 2, 1, 90), true, false},
        {"4:4:4", test::sampledJpeg(page, 1, 1, 90), true, false},
        {"stored as RGB", rgbNamed, true, false},
        {"grey file", qtJpeg(grayPage, 90), true, true},
        {"grey pixels in a colour file", encodePageJpeg(grayPage.convertToFormat(QImage::Format_RGB32), 100), true,
         true},
        {"cut short", qtJpeg(page, 90).left(qtJpeg(page, 90).size() * 2 / 3), true, false},
        {"CMYK", test::cmykJpeg(page, true), false, false},
        {"YCCK", test::ycckJpeg(page), false, false},
        {"no JPEG", QByteArray("\x89PNG\r\n\x1a\n", 8), false, false},
    };
    QImage buffer; // reused from case to case, as a worker reuses it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool gray = !c.gray;
        ASSERT_EQ(decodeJpegAsQtDoes(c.bytes, qint64(1) << 30, buffer, &gray), c.decodedHere);
        if (!c.decodedHere)
            continue;
        const QImage qt = QImage::fromData(c.bytes, "JPEG");
        ASSERT_FALSE(qt.isNull());
        EXPECT_EQ(buffer.format(), qt.format());
        EXPECT_TRUE(buffer == qt) << "pixels differ from Qt's reader";
        EXPECT_EQ(gray, c.gray);
    }
    // A page larger than the limit is left to Qt's reader, which refuses it.
    EXPECT_FALSE(decodeJpegAsQtDoes(qtJpeg(page, 90), 613 * 419 * 4 - 1, buffer));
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
