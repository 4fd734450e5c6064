/*
 * Tests the export path end to end: the static name helpers (`baseName`, `exportFileName`), box
 * burning with its growth margin and tilt handling, `paintManualRedactions`, the PDFs
 * `generateImagePdf` writes, and the JPEG pass-through check of `PdfImage::fromJpeg`. The service
 * calls return futures, and `test::await` blocks until they finish or rethrow. The fixture gives
 * each process its own application name, so every run exports into its own documents folder. That
 * folder is emptied before each test and the whole app-data folder is removed after it, so file
 * counts and overwrite checks see only this test's output.
 */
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

#include <cmath>

using namespace mirvanto;
using test::readFile;
using test::writeFile;

namespace {

// A quality of -1 leaves the writer's default. A non-empty `text` is stored under the key
// "Comment", which for PNG becomes a text chunk that the export must strip. A failed write is
// recorded as a test failure, but the bytes are still returned.
QByteArray encode(const QImage& image, const char* format, int quality = -1, const QString& text = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!text.isEmpty())
        writer.setText(QStringLiteral("Comment"), text);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QImage whitePage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// An EXIF segment as a phone writes it, carrying a recognisable GPS text.
QByteArray withExif(const QByteArray& jpeg, const QByteArray& secret)
{
    // The length field counts its own two bytes plus the payload, big-endian. For example, a
    // 34-byte secret gives a 42-byte payload and length 44 (0x00 0x2C). The segment goes straight
    // after SOI, so it comes before the JFIF header.
    QByteArray payload = QByteArray("Exif\0\0", 6) + "MM" + secret;
    QByteArray segment = QByteArray("\xFF\xE1", 2);
    const int len = int(payload.size()) + 2;
    segment += char(len >> 8);
    segment += char(len & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The thresholds leave room for JPEG and rendering error: black means every channel below 40,
// white means every channel above 215.
bool isBlack(QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; }
bool isWhite(QRgb p) { return qRed(p) > 215 && qGreen(p) > 215 && qBlue(p) > 215; }

class ExportServiceTest : public ::testing::Test {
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

    QTemporaryDir m_dir;
    ExportService m_service;
};

} // namespace

// Only the last dot-suffix is dropped. A name ending in a bare dot keeps the dot, because an empty
// suffix does not count as an extension.
TEST(ExportNames, BaseDropsOnlyTheLastExtension)
{
    const struct {
        const char* title;
        const char* base;
    } cases[] = {
        {"scan.pdf", "scan"}, {"scan.final.png", "scan.final"}, {"notes", "notes"}, {"trailing.", "trailing."}};
    for (const auto& c : cases)
        EXPECT_EQ(ExportService::baseName(QString::fromUtf8(c.title)), QString::fromUtf8(c.base)) << c.title;
}

TEST(ExportNames, FileNameCarriesPrefixStampAndBase)
{
    // The stamp is zero-padded yyyyMMdd-HHmmss, so 9:05:02 on 7 March gives 20240307-090502. The
    // last argument chooses the "unredacted_copy_" prefix over "redacted_".
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 2));
    EXPECT_EQ(ExportService::exportFileName(QStringLiteral("Tax Return.2024.pdf"), t, false),
              QStringLiteral("redacted_20240307-090502-Tax Return.2024.pdf"));
    EXPECT_EQ(ExportService::exportFileName(QStringLiteral("Tax Return.2024.pdf"), t, true),
              QStringLiteral("unredacted_copy_20240307-090502-Tax Return.2024.pdf"));
}

TEST(ExportNames, SeparatorInTitleCannotLeaveTheDocumentsFolder)
{
    // Only the absence of '/' is checked, so the name cannot point into another folder, whatever
    // else is done to the dots.
    const QString name =
        ExportService::exportFileName(QStringLiteral("../../etc/x.pdf"), QDateTime::currentDateTime(), false);
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
}

TEST(ExportNames, LongTitleIsShortenedToAValidName)
{
    // 200 three-byte characters plus a four-byte one: far beyond 255 bytes.
    const QString title = QString(200, QChar(0x20AC)) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(".pdf");
    // The title is 600 + 4 + 4 = 608 UTF-8 bytes before the prefix and stamp are added. The result
    // must fit `kMaxFileNameBytes` yet lose less than one four-byte character, and it must still
    // end in ".pdf".
    const QString name = ExportService::exportFileName(title, QDateTime::currentDateTime(), true);
    const QByteArray utf8 = name.toUtf8();
    EXPECT_LE(utf8.size(), kMaxFileNameBytes);
    EXPECT_GT(utf8.size(), kMaxFileNameBytes - 4);
    EXPECT_TRUE(name.endsWith(QLatin1String(".pdf")));
    // A character cut in half would decode to a replacement character, so this round trip would
    // not match.
    EXPECT_EQ(QString::fromUtf8(utf8), name); // no character cut in half
}

TEST_F(ExportServiceTest, BoxAtTheCornerBlackensTwelvePixelsAndNoMore)
{
    writeFile(path(QStringLiteral("p.png")), encode(whitePage(100, 80), "png"));
    // Each box grows by 2 px on every side. The 0..10 box covers pixels 0..11, and the growth past
    // the left and top edges is clipped. The angle list is empty, so no tilt applies.
    const QImage burnt = ExportService::burnBoxes(path(QStringLiteral("p.png")), {Rect::fromLTWH(0, 0, 10, 10)}, {});
    ASSERT_EQ(burnt.size(), QSize(100, 80));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            EXPECT_EQ(isBlack(burnt.pixel(x, y)), x <= 11 && y <= 11) << x << "," << y;
}

TEST_F(ExportServiceTest, FractionalBoxCoversEveryPixelItTouches)
{
    writeFile(path(QStringLiteral("p.png")), encode(whitePage(60, 60), "png"));
    // Growth then outward rounding: 20.6 - 2 = 18.6 touches pixel 18, and 30.4 + 2 = 32.4 touches
    // pixel 32. Pixels 17 and 33 stay white.
    const QImage burnt =
        ExportService::burnBoxes(path(QStringLiteral("p.png")), {Rect::fromLTRB(20.6, 20.6, 30.4, 30.4)}, {0.0});
    EXPECT_TRUE(isBlack(burnt.pixel(18, 18))); // 20.6 - 2 touches pixel 18
    EXPECT_TRUE(isBlack(burnt.pixel(32, 32))); // 30.4 + 2 touches pixel 32
    EXPECT_TRUE(isWhite(burnt.pixel(17, 25)));
    EXPECT_TRUE(isWhite(burnt.pixel(33, 25)));
}

TEST_F(ExportServiceTest, TiltedBoxIsCoveredLevelAndTurned)
{
    writeFile(path(QStringLiteral("p.png")), encode(whitePage(300, 300), "png"));
    const Rect box = Rect::fromLTRB(100, 140, 200, 160); // grown: 98..202 x 138..162
    // The burn covers both the grown level rectangle and the same rectangle turned by the angle
    // about its centre. With y pointing down, a positive angle turns clockwise on screen. Worked
    // numbers: 150 + 45·cos 0.5 ≈ 189.5 → 189, and 150 + 45·sin 0.5 ≈ 171.6 → 172. Row 172 lies
    // past the level box's bottom at 162, and the mirrored row 128 lies above its top at 138.
    const QImage burnt = ExportService::burnBoxes(path(QStringLiteral("p.png")), {box}, {0.5});
    // The level rectangle is filled whatever the angle.
    EXPECT_TRUE(isBlack(burnt.pixel(99, 139)));
    EXPECT_TRUE(isBlack(burnt.pixel(201, 161)));
    // A point of the turned rectangle far outside the level one: 45 px along
    // the long axis from the centre, rotated clockwise by 0.5 rad.
    const double cx = 150, cy = 150;
    const int px = int(std::lround(cx + 45 * std::cos(0.5)));
    const int py = int(std::lround(cy + 45 * std::sin(0.5)));
    ASSERT_GT(py, 165);
    EXPECT_TRUE(isBlack(burnt.pixel(px, py)));
    // Mirrored point (counter-clockwise turn) stays white.
    EXPECT_TRUE(isWhite(burnt.pixel(px, int(std::lround(cy - 45 * std::sin(0.5))))));
}

TEST_F(ExportServiceTest, NonFiniteAngleCountsAsZeroAndNonFiniteBoxFails)
{
    writeFile(path(QStringLiteral("p.png")), encode(whitePage(100, 100), "png"));
    const QImage burnt =
        ExportService::burnBoxes(path(QStringLiteral("p.png")), {Rect::fromLTRB(40, 40, 60, 60)}, {std::nan("")});
    EXPECT_TRUE(isBlack(burnt.pixel(50, 50)));
    EXPECT_TRUE(isWhite(burnt.pixel(70, 50)));
    EXPECT_THROW(ExportService::burnBoxes(path(QStringLiteral("p.png")), {Rect::fromLTRB(std::nan(""), 0, 10, 10)}, {}),
                 std::exception);
}

TEST_F(ExportServiceTest, PaintManualRedactionsReturnsPngAndFailsOnUnreadableImage)
{
    writeFile(path(QStringLiteral("p.jpg")), encode(whitePage(64, 64), "jpeg", 90));
    // The result is PNG bytes even when the source is a JPEG. An unreadable source makes the
    // awaited future rethrow.
    const QByteArray png =
        test::await(m_service.paintManualRedactions(path(QStringLiteral("p.jpg")), {Rect::fromLTWH(10, 10, 5, 5)}, {}));
    const QImage image = QImage::fromData(png, "png");
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(isBlack(image.pixel(12, 12)));
    writeFile(path(QStringLiteral("broken.png")), QByteArray("not an image"));
    EXPECT_THROW(test::await(m_service.paintManualRedactions(path(QStringLiteral("broken.png")),
                                                             {Rect::fromLTWH(0, 0, 5, 5)}, {})),
                 std::exception);
}

TEST_F(ExportServiceTest, PdfHasLetterPagesAndSkipsMissingOrUnreadablePages)
{
    writeFile(path(QStringLiteral("a.jpg")), encode(whitePage(850, 1100), "jpeg", 90));
    writeFile(path(QStringLiteral("b.png")), encode(whitePage(1100, 850), "png"));
    writeFile(path(QStringLiteral("bad.jpg")), QByteArray("\xFF\xD8 truncated", 12));
    // A missing page (nullopt) and a JPEG cut short after its start marker are both left out.
    // `droppedPages` holds their zero-based input indices. Portrait and landscape pages alike come
    // out as 612 x 792 pt Letter pages.
    const ExportOutcome outcome = test::await(m_service.generateImagePdf(
        {path(QStringLiteral("a.jpg")), std::nullopt, path(QStringLiteral("bad.jpg")), path(QStringLiteral("b.png"))},
        QStringLiteral("scan.pdf"), {}, {}, false));
    // Both left-out pages are reported, so the flow can name them and keep the original.
    EXPECT_EQ(outcome.droppedPages, (QList<int>{1, 2}));
    const QString out = outcome.path;
    EXPECT_TRUE(QFileInfo(out).fileName().startsWith(QLatin1String("redacted_")));
    EXPECT_TRUE(out.endsWith(QLatin1String("-scan.pdf")));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(out), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pdf.pagePointSize(i), QSizeF(612, 792));
    EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Redacted document"));
    // No partial file is left beside the result.
    EXPECT_EQ(QDir(QFileInfo(out).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ExportServiceTest, BurntBoxIsBlackInTheRenderedExport)
{
    QImage page = whitePage(600, 800);
    {
        QPainter p(&page);
        p.fillRect(QRect(100, 100, 200, 40), QColor(30, 90, 200));
    }
    writeFile(path(QStringLiteral("p.png")), encode(page, "png"));
    const QString out = test::await(m_service.generateImagePdf({path(QStringLiteral("p.png"))}, QStringLiteral("p.png"),
                                                               {{0.0}}, {{Rect::fromLTWH(100, 100, 200, 40)}}, true))
                            .path;
    // The copy flag changes the name's prefix, yet the box given for the page is still burnt into
    // the pixels checked below.
    EXPECT_TRUE(QFileInfo(out).fileName().startsWith(QLatin1String("unredacted_copy_")));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(out), QPdfDocument::Error::None);
    // 600 x 800 px fills the Letter page's height exactly (scale 0.99 pt/px);
    // render at 1 px per image pixel.
    const double scale = 792.0 / 800.0;
    const QImage rendered = pdf.render(0, QSize(int(612 / scale), 800));
    // 612 / 0.99 ≈ 618 px wide, and the 600 px image is centred, giving offsetX ≈ 9.1. Pixels
    // (209, 120) and (110, 101) fall inside the box at 100..300 x 100..140, and (209, 300) is page
    // white.
    const double offsetX = (612 - 600 * scale) / 2 / scale;
    EXPECT_TRUE(isBlack(rendered.pixel(int(offsetX + 200), 120)));
    EXPECT_TRUE(isBlack(rendered.pixel(int(offsetX + 101), 101)));
    const QRgb outside = rendered.pixel(int(offsetX + 200), 300);
    EXPECT_TRUE(isWhite(outside) && qAlpha(outside) == 255);
    // The export is image-only, so no text layer can leak what lies under a box.
    EXPECT_TRUE(pdf.getAllText(0).text().isEmpty());
}

TEST_F(ExportServiceTest, PageWithoutBoxesKeepsItsPixelsButNothingElse)
{
    QImage photo = whitePage(320, 240);
    {
        QPainter p(&photo);
        p.fillRect(QRect(20, 20, 100, 100), Qt::darkGreen);
    }
    // Three kinds of data beyond the pixels: an EXIF segment, bytes after the JPEG's end marker,
    // and a PNG text chunk. None may appear anywhere in the PDF.
    const QByteArray plain = encode(photo, "jpeg", 85);
    const QByteArray secret = "GPSLatitude=51.477928;Make=PhoneCo";
    QByteArray exifJpeg = withExif(plain, secret);
    exifJpeg += QByteArray("MOTIONPHOTO-TRAILER-AFTER-EOI");
    writeFile(path(QStringLiteral("photo.jpg")), exifJpeg);
    writeFile(path(QStringLiteral("text.png")), encode(photo, "png", -1, QStringLiteral("PNG-TEXT-SECRET")));

    const QString out =
        test::await(m_service.generateImagePdf({path(QStringLiteral("photo.jpg")), path(QStringLiteral("text.png"))},
                                               QStringLiteral("photo.jpg"), {}, {}, false))
            .path;
    const QByteArray pdfBytes = readFile(out);
    EXPECT_FALSE(pdfBytes.contains(secret));
    EXPECT_FALSE(pdfBytes.contains("MOTIONPHOTO"));
    EXPECT_FALSE(pdfBytes.contains("PNG-TEXT-SECRET"));
    // The pages show the pixels the canvas showed.
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(out), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // 320 x 240 px fill the Letter page's width: render one pixel per pixel.
        const QImage rendered = pdf.render(i, QSize(320, qRound(320 * 792.0 / 612.0)));
        const int top = (rendered.height() - 240) / 2;
        const QColor green = rendered.pixelColor(70, top + 70);
        EXPECT_LT(green.red(), 30) << i;
        EXPECT_NEAR(green.green(), 128, 16) << i;
        EXPECT_TRUE(isWhite(rendered.pixel(250, top + 180))) << i;
    }
}

TEST_F(ExportServiceTest, SecondExportOfTheSameNameReplacesTheFirst)
{
    writeFile(path(QStringLiteral("a.png")), encode(whitePage(50, 50), "png"));
    writeFile(path(QStringLiteral("b.png")), encode(whitePage(60, 60), "png"));
    // Retry across a second boundary so both exports share their stamp.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString first = test::await(m_service.generateImagePdf({path(QStringLiteral("a.png"))},
                                                                     QStringLiteral("same.pdf"), {}, {}, false))
                                  .path;
        const QString second =
            test::await(m_service.generateImagePdf({path(QStringLiteral("a.png")), path(QStringLiteral("b.png"))},
                                                   QStringLiteral("same.pdf"), {}, {}, false))
                .path;
        if (first != second)
            continue;
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(second), QPdfDocument::Error::None);
        EXPECT_EQ(pdf.pageCount(), 2);
        return;
    }
    FAIL() << "two exports never shared a second";
}

TEST(PdfImage, JpegVariantsNeedingDecodeAreNotPassedThrough)
{
    const QByteArray notJpeg = QByteArray("\x89PNG....", 8);
    EXPECT_FALSE(PdfImage::fromJpeg(notJpeg).has_value());
    QByteArray jpeg = encode(whitePage(16, 16), "jpeg", 80);
    EXPECT_TRUE(PdfImage::fromJpeg(jpeg).has_value());
    // Dropping the last two bytes removes the end marker, and `fromJpeg` rejects the file rather
    // than pass it through.
    EXPECT_FALSE(PdfImage::fromJpeg(jpeg.left(jpeg.size() - 2)).has_value()); // no end marker
    const QImage gray = QImage(16, 16, QImage::Format_Grayscale8);
    const std::optional<PdfImage> g = PdfImage::fromJpeg(encode(gray, "jpeg", 80));
    ASSERT_TRUE(g.has_value());
    // A greyscale JPEG is passed through as one component, keeping its pixel width.
    EXPECT_EQ(g->components, 1);
    EXPECT_EQ(g->width, 16);
}
