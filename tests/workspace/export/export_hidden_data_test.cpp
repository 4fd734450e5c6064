// What an exported page holds beyond the pixels the canvas showed, and in
// which colours readers show it: rows a frame header hides (set the header
// back and they read again), and an Adobe colour transform that the burn or
// the PDF writer read otherwise than the page's own decoder did.

#include "app/workspace/export_service.h"
#include "app/workspace/page_jpeg.h"
#include "app/workspace/pdf_service.h"
#include "host/ocr/tesseract_recognizer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/await.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"

#include <cstdlib>

using namespace mirvanto;
using test::cmykJpeg;
using test::firstPageImage;
using test::jpegSegment;
using test::qtJpeg;
using test::readFile;
using test::withFrameRows;
using test::withFrameSize;
using test::writeFile;

namespace {

QByteArray adobeSegment(char transform)
{
    return jpegSegment(0xEE, QByteArray("Adobe\x00\x64\x00\x00\x00\x00", 11) + transform);
}

// Where the first segment of `jpeg` (the JFIF header our writers put first) ends.
qsizetype afterFirstSegment(const QByteArray& jpeg) { return 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5])); }

QString recognisedText(const QImage& image)
{
    host::silenceRecognizer();
    QString text;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (const host::TextObservation& line : host::recognizeText(grey, host::RecognitionPass::Corrected))
        if (line.topCandidate)
            text += line.topCandidate->text + QLatin1Char('\n');
    return text;
}

int maxChannel(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}); }
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class ExportHiddenDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setApplicationName(
            QStringLiteral("MirvantoTests-export-hidden-%1").arg(QCoreApplication::applicationPid()));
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

// A 1024 x 400 page whose frame header says 200 rows: every reader shows the
// top half, and the page once went into the PDF as its own bytes, the lower
// half with it, readable again once the header says 400 rows.
TEST_F(ExportHiddenDataTest, RowsAFrameHeaderHidesAreNotInTheExport)
{
    QImage page(1024, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(40, 80, QStringLiteral("Quarterly visit summary"));
        p.drawText(40, 150, QStringLiteral("Room 12, second floor"));
        p.drawText(40, 270, QStringLiteral("jane.doe@example.com"));
        p.drawText(40, 350, QStringLiteral("SSN 123-45-6789"));
    }
    const struct {
        const char* name;
        QByteArray whole;
    } files[] = {
        {"another encoder's page", qtJpeg(page, 90)},
        {"an imported page", encodePageJpeg(page, kPageJpegQuality)},
    };
    const QList<Rect> visibleBox = {Rect::fromLTWH(40, 120, 200, 36)};
    for (const auto& f : files) {
        // The fixture holds what it must: the hidden rows read once the
        // header is set back.
        const QString whole = recognisedText(QImage::fromData(f.whole));
        ASSERT_TRUE(whole.contains(QStringLiteral("example.com")) && whole.contains(QStringLiteral("6789")))
            << f.name << ": " << whole.toStdString();
        const QByteArray hiding = withFrameRows(f.whole, 200);
        ASSERT_EQ(QImage::fromData(hiding).size(), QSize(1024, 200)) << f.name;
        writeFile(path(QStringLiteral("page.jpg")), hiding);

        for (const bool withBox : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (withBox ? ", a box on the shown rows" : ", no box"));
            const ExportOutcome out = test::await(
                m_service.generateImagePdf({path(QStringLiteral("page.jpg"))}, QStringLiteral("page.jpg"), {},
                                           withBox ? QList<QList<Rect>>{visibleBox} : QList<QList<Rect>>{}, false));
            const QByteArray image = firstPageImage(readFile(out.path));
            QFile::remove(out.path);
            ASSERT_FALSE(image.isEmpty());
            const QImage shown = QImage::fromData(image);
            ASSERT_EQ(shown.size(), QSize(1024, 200));
            EXPECT_TRUE(recognisedText(shown).contains(QStringLiteral("Quarterly")));
            // However the header is set, the hidden rows are not there.
            for (const int rows : {400, 320}) {
                const QImage reset = QImage::fromData(withFrameRows(image, rows));
                ASSERT_FALSE(reset.isNull()) << rows;
                const QString text = recognisedText(reset);
                EXPECT_FALSE(text.contains(QStringLiteral("example")) || text.contains(QStringLiteral("jane"))
                             || text.contains(QStringLiteral("6789")) || text.contains(QStringLiteral("123-45")))
                    << rows << " rows: " << text.toStdString();
            }
        }
    }
}

namespace {

// Each reader's view of the exported page, as RGB pixels of the page image.
struct ReaderView {
    const char* reader;
    QImage pixels;
};

// The image scaled to fit a Letter page, rendered back at its own size by a
// PDF reader: the page is rendered so that the image spans `imageSize`, and
// the band it fills is cut out.
QImage cutImageBand(const QImage& render, QSize imageSize)
{
    const int top = (render.height() - imageSize.height() * render.width() / imageSize.width()) / 2;
    return render.copy(0, top, render.width(), imageSize.height() * render.width() / imageSize.width())
        .scaled(imageSize)
        .convertToFormat(QImage::Format_RGB32);
}

QList<ReaderView> readersOf(const QString& pdfPath, QSize imageSize, const QString& scratch)
{
    QList<ReaderView> views;
    views.append({"Qt's JPEG reader",
                  QImage::fromData(firstPageImage(readFile(pdfPath))).convertToFormat(QImage::Format_RGB32)});
    const QSize pageSize(imageSize.width(), qRound(792.0 * imageSize.width() / 612.0));
    QPdfDocument pdf;
    EXPECT_EQ(pdf.load(pdfPath), QPdfDocument::Error::None);
    QImage rendered(pageSize, QImage::Format_RGB32);
    rendered.fill(Qt::white);
    {
        QPainter p(&rendered);
        p.drawImage(0, 0, pdf.render(0, pageSize));
    }
    views.append({"PDFium (QtPdf)", cutImageBand(rendered, imageSize)});
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer a child process started while the pool's threads
    // live makes it report races on Qt's own allocations and then end this
    // process at the next thread start ("starting new threads after
    // multi-threaded fork"); the two readers in this process still stand.
    return views;
#endif
    QProcess poppler;
    poppler.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-scale-to-x"),
                   QString::number(pageSize.width()), QStringLiteral("-scale-to-y"), QString::number(pageSize.height()),
                   pdfPath, scratch});
    EXPECT_TRUE(poppler.waitForFinished(120000));
    EXPECT_EQ(poppler.exitCode(), 0) << poppler.readAllStandardError().toStdString();
    views.append({"poppler (pdftoppm)", cutImageBand(QImage(scratch + QStringLiteral(".png")), imageSize)});
    return views;
}

} // namespace

// A JPEG's Adobe segment says how its components are stored. Without JFIF
// and with transform 0 (RGB), the in-place burn decoded and re-encoded its
// strips as YCbCr: black came out as RGB (0, 128, 128), teal. With JFIF as
// well, the page's own decoder reads YCbCr, but the PDF writer set the Adobe
// transform 0 beside it, and a PDF reader that lets Adobe win (poppler)
// showed the whole page in false colours. A CMYK page without an Adobe
// segment, which Qt reads as inverted CMYK all the same, came out black.
TEST_F(ExportHiddenDataTest, AdobeColourTransformKeepsBoxesBlackAndThePageItsColours)
{
    const QSize size(1024, 640);
    QImage page(size, QImage::Format_RGB32);
    page.fill(QColor(236, 226, 200));
    {
        QPainter p(&page);
        p.fillRect(QRect(600, 80, 360, 240), QColor(40, 90, 160));
        p.fillRect(QRect(80, 400, 300, 180), QColor(200, 60, 40));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        p.setFont(font);
        p.drawText(60, 120, QStringLiteral("SSN 123-45-6789"));
        p.drawText(60, 220, QStringLiteral("jane.doe@example.com"));
    }
    const QByteArray laidOut = encodePageJpeg(page, kPageJpegQuality);
    const qsizetype jfifEnd = afterFirstSegment(laidOut);
    const QByteArray rgbNoJfif = laidOut.left(2) + adobeSegment(0) + laidOut.mid(jfifEnd);
    const QByteArray jfifAndRgb = laidOut.left(jfifEnd) + adobeSegment(0) + laidOut.mid(jfifEnd);
    const QList<Rect> boxes = {Rect::fromLTWH(60, 90, 280, 40), Rect::fromLTWH(620, 150, 200, 60)};
    // Flat parts of the page away from the boxes: background, blue, red.
    const QList<QPoint> flat = {QPoint(500, 350), QPoint(900, 280), QPoint(200, 500), QPoint(900, 600)};
    const struct {
        const char* name;
        QByteArray bytes;
        bool withBoxes;
        int tolerance; // PDF readers turn CMYK into RGB each in their own way
    } cases[] = {
        {"Adobe RGB without JFIF, burnt", rgbNoJfif, true, 16},
        {"JFIF and Adobe RGB, burnt", jfifAndRgb, true, 16},
        {"JFIF and Adobe RGB, no box", jfifAndRgb, false, 16},
        // Qt reads CMYK inverted whether or not an Adobe segment says so.
        {"CMYK with Adobe, no box", cmykJpeg(page, true), false, 48},
        {"CMYK without Adobe, no box", cmykJpeg(page, false), false, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page as the import and the canvas decode it.
        const QImage own = QImage::fromData(c.bytes).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(own.size(), size);
        writeFile(path(QStringLiteral("page.jpg")), c.bytes);
        const ExportOutcome out = test::await(
            m_service.generateImagePdf({path(QStringLiteral("page.jpg"))}, QStringLiteral("page.jpg"), {},
                                       c.withBoxes ? QList<QList<Rect>>{boxes} : QList<QList<Rect>>{}, false));
        for (const ReaderView& view : readersOf(out.path, size, path(QStringLiteral("poppler")))) {
            SCOPED_TRACE(view.reader);
            ASSERT_EQ(view.pixels.size(), size);
            for (const QPoint p : flat)
                EXPECT_LE(channelDistance(view.pixels.pixel(p), own.pixel(p)), c.tolerance)
                    << "at " << p.x() << "," << p.y() << ": " << std::hex << view.pixels.pixel(p) << " for "
                    << own.pixel(p);
            if (!c.withBoxes)
                continue;
            int covered = 0, notBlack = 0;
            for (const Rect& b : boxes)
                for (int y = int(b.top) + 3; y < int(b.bottom) - 3; ++y)
                    for (int x = int(b.left) + 3; x < int(b.right) - 3; ++x, ++covered)
                        notBlack += maxChannel(view.pixels.pixel(x, y)) > 40 ? 1 : 0;
            EXPECT_GT(covered, 10000);
            EXPECT_EQ(notBlack, 0);
        }
        QFile::remove(out.path);
    }
}

namespace {

int inkIn(const QImage& image, const QRect& area)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return ink;
}

} // namespace

// The pixels past the frame's right and bottom edges inside its last blocks
// are coded too. An encoder repeats the edge there; a lossless crop leaves
// the cut-off picture, which a header set to whole blocks shows again.
TEST_F(ExportHiddenDataTest, PictureLeftInTheLastBlocksPastTheFrameIsNotInTheExport)
{
    const struct {
        const char* name;
        QSize coded; // the picture the data holds
        QSize shown; // what the header says
        QRect hidden; // the picture's ink past the shown edge
    } layouts[] = {
        // Blocks wholly past the edge, and the rest of a block the edge cuts.
        {"block rows past the bottom edge", {1024, 208}, {1024, 200}, {100, 201, 600, 6}},
        {"rows past the bottom edge", {1024, 208}, {1024, 204}, {100, 205, 600, 3}},
        {"columns past the right edge", {1032, 400}, {1026, 400}, {1027, 40, 5, 300}},
    };
    for (const auto& l : layouts) {
        QImage picture(l.coded, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter p(&picture);
            p.fillRect(QRect(40, 40, 300, 60), Qt::black);
            p.fillRect(l.hidden, Qt::black);
        }
        QByteArray progressive;
        {
            QBuffer buffer(&progressive);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(90);
            writer.setProgressiveScanWrite(true);
            ASSERT_TRUE(writer.write(picture));
        }
        const struct {
            const char* name;
            QByteArray bytes;
        } encodings[] = {
            {"baseline", qtJpeg(picture, 90)},
            {"progressive", progressive},
            {"imported page", encodePageJpeg(picture, kPageJpegQuality)},
        };
        for (const auto& e : encodings) {
            SCOPED_TRACE(std::string(l.name) + ", " + e.name);
            const QByteArray cropped = withFrameSize(e.bytes, l.shown);
            ASSERT_EQ(QImage::fromData(cropped).size(), l.shown);
            ASSERT_GT(inkIn(QImage::fromData(withFrameSize(cropped, l.coded)), l.hidden), 500);
            writeFile(path(QStringLiteral("page.jpg")), cropped);
            const ExportOutcome out = test::await(m_service.generateImagePdf(
                {path(QStringLiteral("page.jpg"))}, QStringLiteral("page.jpg"), {}, {}, false));
            const QByteArray image = firstPageImage(readFile(out.path));
            QFile::remove(out.path);
            ASSERT_EQ(QImage::fromData(image).size(), l.shown);
            const QImage reset = QImage::fromData(withFrameSize(image, l.coded));
            ASSERT_EQ(reset.size(), l.coded);
            EXPECT_EQ(inkIn(reset, l.hidden), 0);
            EXPECT_GT(inkIn(reset, QRect(40, 40, 300, 60)), 15000);
        }
    }
}
