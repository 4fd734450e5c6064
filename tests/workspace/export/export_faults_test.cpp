// Regression tests for export faults: a zero-page PDF reported as saved, a
// JFIF thumbnail passed through, pages from JPEG files stored lossless, and
// the export running on the calling thread.

#include "app/workspace/export_service.h"
#include "app/workspace/image_pdf_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/await.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"

using namespace mirvanto;
using test::readFile;
using test::writeFile;

namespace {

QByteArray encode(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A photographed page: noise everywhere, as a camera gives it, so a lossless
// store of it is large.
QImage photoPage(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    quint32 x = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int i = 0; i < w; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int n = int(x & 31);
            line[i] = qRgb(200 + n, 190 + n, 170 + n);
        }
    }
    return image;
}

// A JFIF APP0 segment with a 2 x 2 thumbnail whose pixels spell a marker.
QByteArray withJfifThumbnail(const QByteArray& jpeg, const QByteArray& thumbnailPixels)
{
    QByteArray payload("JFIF\0", 5);
    payload += QByteArray("\x01\x02\x01\x00\x48\x00\x48", 7); // version 1.2, dpi, 72 x 72
    payload += char(2);
    payload += char(2);
    payload += thumbnailPixels; // 2 x 2 x 3 bytes
    QByteArray segment("\xFF\xE0", 2);
    const int len = int(payload.size()) + 2;
    segment += char(len >> 8);
    segment += char(len & 0xFF);
    segment += payload;
    // Qt writes its own JFIF segment first; replace it.
    const auto* d = reinterpret_cast<const unsigned char*>(jpeg.constData());
    qsizetype rest = 2;
    if (d[2] == 0xFF && d[3] == 0xE0)
        rest = 4 + ((d[4] << 8) | d[5]);
    return jpeg.left(2) + segment + jpeg.mid(rest);
}

int countOf(const QByteArray& haystack, const QByteArray& needle)
{
    int n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++n;
    return n;
}

bool isBlack(QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; }

class ExportFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A documents folder of this process's own: other test programs
        // (and other checkouts) running at the same time export into theirs.
        QCoreApplication::setApplicationName(
            QStringLiteral("MirvantoTests-services-export-%1").arg(QCoreApplication::applicationPid()));
        QDir(ExportService::documentsDirectory()).removeRecursively();
    }
    void TearDown() override
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QStringList documents()
    {
        return QDir(ExportService::documentsDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_dir;
    ExportService m_service;
};

} // namespace

TEST_F(ExportFaultsTest, ExportWithNoReadablePageFailsAndWritesNothing)
{
    writeFile(path(QStringLiteral("bad.png")), QByteArray("not an image at all"));
    const struct {
        const char* name;
        QList<std::optional<QString>> images;
        QList<QList<Rect>> boxes;
    } cases[] = {
        {"unreadable page", {path(QStringLiteral("bad.png"))}, {}},
        {"unreadable page with boxes", {path(QStringLiteral("bad.png"))}, {{Rect::fromLTWH(1, 1, 4, 4)}}},
        {"missing file and missing entry", {path(QStringLiteral("gone.jpg")), std::nullopt}, {}},
        {"no pages at all", {}, {}},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_THROW(test::await(m_service.generateImagePdf(c.images, QStringLiteral("x.pdf"), {}, c.boxes, false)),
                     std::exception)
            << c.name;
        EXPECT_TRUE(documents().isEmpty()) << c.name << ": " << documents().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Redacted PDF saved"))) << c.name;
    }
}

TEST_F(ExportFaultsTest, JfifThumbnailIsDroppedAndTheBareHeaderKept)
{
    QImage page(400, 300, QImage::Format_RGB32);
    page.fill(QColor(90, 140, 200));
    const QByteArray thumbnail = "THUMB-OLD!!!"; // 12 bytes: 2 x 2 RGB
    const QByteArray jpeg = withJfifThumbnail(encode(page, "jpeg"), thumbnail);
    ASSERT_TRUE(jpeg.contains(thumbnail));
    ASSERT_FALSE(QImage::fromData(jpeg).isNull());

    const std::optional<PdfImage> image = PdfImage::fromJpeg(jpeg);
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->data.contains(thumbnail));
    // Version, units and density survive; the thumbnail size reads 0 x 0.
    const QByteArray bare = QByteArray("\xFF\xE0\x00\x10JFIF\0\x01\x02\x01\x00\x48\x00\x48\x00\x00", 18);
    EXPECT_EQ(image->data.mid(2, bare.size()), bare);
    EXPECT_EQ(countOf(image->data, QByteArray("JFIF")), 1);
    // Still a JPEG a reader decodes to the same size.
    EXPECT_EQ(QImage::fromData(image->data).size(), QSize(400, 300));

    writeFile(path(QStringLiteral("t.jpg")), jpeg);
    const ExportOutcome out = test::await(
        m_service.generateImagePdf({path(QStringLiteral("t.jpg"))}, QStringLiteral("t.jpg"), {}, {}, false));
    EXPECT_FALSE(readFile(out.path).contains(thumbnail));
}

TEST_F(ExportFaultsTest, BurntAndPlainPagesAreStoredAsJpeg)
{
    // A 300-dpi photographed page: lossless it would take several times the
    // bytes of its JPEG.
    const QImage photo = photoPage(2550, 3300, 7);
    // Finer than the export encodes at: a page at its own quality would come
    // out of decoding and encoding again with much the same coded data.
    const QByteArray photoJpeg = encode(photo, "jpeg", 95);
    writeFile(path(QStringLiteral("photo.jpg")), photoJpeg);

    const Rect box = Rect::fromLTWH(600, 800, 900, 120);
    const ExportOutcome burnt = test::await(m_service.generateImagePdf(
        {path(QStringLiteral("photo.jpg"))}, QStringLiteral("photo.jpg"), {{0.0}}, {{box}}, false));
    const QByteArray burntPdf = readFile(burnt.path);
    EXPECT_TRUE(burntPdf.contains("/DCTDecode"));
    EXPECT_FALSE(burntPdf.contains("/FlateDecode /Length")) << "burnt page stored lossless";
    EXPECT_LT(burntPdf.size(), photoJpeg.size() * 2);

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(burnt.path), QPdfDocument::Error::None);
    // 2550 x 3300 px fill the Letter page exactly: render one pixel per pixel.
    const QImage rendered = pdf.render(0, QSize(2550, 3300));
    for (const QPoint p : {QPoint(599, 799), QPoint(1050, 860), QPoint(1500, 920)})
        EXPECT_TRUE(isBlack(rendered.pixel(p))) << p.x() << "," << p.y();
    EXPECT_FALSE(isBlack(rendered.pixel(1050, 1000)));

    // Without boxes the page is encoded afresh as well, at about the size of
    // its source.
    const ExportOutcome plain = test::await(
        m_service.generateImagePdf({path(QStringLiteral("photo.jpg"))}, QStringLiteral("plain.jpg"), {}, {}, false));
    const QByteArray plainPdf = readFile(plain.path);
    const qsizetype tables = photoJpeg.indexOf(QByteArray("\xFF\xDB", 2));
    ASSERT_GT(tables, 0);
    EXPECT_FALSE(plainPdf.contains(photoJpeg.mid(tables, 4096)));
    EXPECT_TRUE(plainPdf.contains("/DCTDecode"));
    EXPECT_LT(double(plainPdf.size()), photoJpeg.size() * 1.5);
}

TEST_F(ExportFaultsTest, GreyPageStaysGreyWhenBurnt)
{
    QImage gray(800, 1000, QImage::Format_Grayscale8);
    gray.fill(220);
    writeFile(path(QStringLiteral("g.jpg")), encode(gray, "jpeg"));
    const ExportOutcome out = test::await(m_service.generateImagePdf(
        {path(QStringLiteral("g.jpg"))}, QStringLiteral("g.jpg"), {}, {{Rect::fromLTWH(10, 10, 100, 20)}}, false));
    const QByteArray pdf = readFile(out.path);
    EXPECT_TRUE(pdf.contains("/DeviceGray"));
    EXPECT_TRUE(pdf.contains("/DCTDecode"));
}

TEST_F(ExportFaultsTest, PagesBurntOnWorkersArriveInPageOrder)
{
    // Six pages, each a different shade with a box; some without boxes, so
    // quick pass-through pages overtake slow burnt ones on the workers.
    QList<std::optional<QString>> images;
    QList<QList<Rect>> boxes;
    for (int i = 0; i < 6; ++i) {
        QImage page(1275, 1650, QImage::Format_RGB32);
        page.fill(QColor(40 * i + 20, 100, 200 - 30 * i));
        const QString p = path(QStringLiteral("p%1.jpg").arg(i));
        writeFile(p, encode(page, "jpeg"));
        images.append(p);
        boxes.append(i % 2 == 0 ? QList<Rect>{Rect::fromLTWH(100, 100, 300, 50)} : QList<Rect>{});
    }
    const ExportOutcome out =
        test::await(m_service.generateImagePdf(images, QStringLiteral("order.pdf"), {}, boxes, false));
    EXPECT_TRUE(out.droppedPages.isEmpty());
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(out.path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const QImage r = pdf.render(i, QSize(306, 396));
        const QColor c = r.pixelColor(200, 300);
        EXPECT_NEAR(c.red(), 40 * i + 20, 6) << "page " << i + 1;
        EXPECT_NEAR(c.blue(), 200 - 30 * i, 6) << "page " << i + 1;
        EXPECT_EQ(isBlack(r.pixel(60, 30)), i % 2 == 0) << "page " << i + 1;
    }
}

TEST_F(ExportFaultsTest, ExportLeavesTheCallingThreadFreeWhileItBurns)
{
    const QString p = path(QStringLiteral("big.jpg"));
    writeFile(p, encode(photoPage(2550, 3300, 3), "jpeg"));
    QList<std::optional<QString>> images{p, p, p};
    QList<QList<Rect>> boxes{
        {Rect::fromLTWH(5, 5, 50, 50)}, {Rect::fromLTWH(5, 5, 50, 50)}, {Rect::fromLTWH(5, 5, 50, 50)}};
    // The task is eager: had it burnt on this thread it would be finished here.
    QCoro::Task<ExportOutcome> task = m_service.generateImagePdf(images, QStringLiteral("big.jpg"), {}, boxes, false);
    EXPECT_FALSE(task.isReady());
    const ExportOutcome out = test::await(std::move(task));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(out.path), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), 3);
}
