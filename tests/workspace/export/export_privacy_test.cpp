// What an exported PDF and its folder give away beyond the pixels: JPEG
// segments other than those a decoder needs, the source's name in the
// document information, a documents folder other users can list.

#include "app/workspace/export_service.h"
#include "app/workspace/image_pdf_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/await.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"

#include <sys/stat.h>

using namespace mirvanto;
using test::firstPageImage;
using test::jpegSegment;
using test::qtJpeg;
using test::readFile;
using test::writeFile;

namespace {

// `jpeg` with `extra` inserted after its first segment (Qt's JFIF header).
QByteArray withSegments(const QByteArray& jpeg, const QByteArray& extra)
{
    const auto* d = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype after = 4 + ((d[4] << 8) | d[5]);
    return jpeg.left(after) + extra + jpeg.mid(after);
}

// The markers of the segments before the first scan, and the APP14 payloads.
struct Segments {
    QList<int> markers;
    QList<QByteArray> adobe;
};
Segments headerSegments(const QByteArray& jpeg)
{
    Segments out;
    const auto* d = reinterpret_cast<const unsigned char*>(jpeg.constData());
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && d[pos] == 0xFF) {
        const int m = d[pos + 1];
        const int len = (d[pos + 2] << 8) | d[pos + 3];
        out.markers.append(m);
        if (m == 0xEE)
            out.adobe.append(jpeg.mid(pos + 4, len - 2));
        if (m == 0xDA)
            break;
        pos += 2 + len;
    }
    return out;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
}

QImage page(bool gray)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(20, 20, 60, 40), QColor(30, 120, 60));
    p.end();
    return gray ? image.convertToFormat(QImage::Format_Grayscale8) : image;
}

class ExportPrivacyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setApplicationName(
            QStringLiteral("MirvantoTests-export-privacy-%1").arg(QCoreApplication::applicationPid()));
        QDir(appData()).removeRecursively();
    }
    void TearDown() override { QDir(appData()).removeRecursively(); }
    static QString appData() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    ExportService m_service;
};

} // namespace

// A JPEG passed through the PDF writer once kept every segment it did not
// recognise, and an Adobe segment with whatever followed "Adobe"; an
// exported page holds none of them.
TEST_F(ExportPrivacyTest, OnlyTheSegmentsADecoderNeedsPassThrough)
{
    const QByteArray secret = "Jane Doe 1961-04-12";
    const QByteArray adobeTail = QByteArray("Adobe\x00\x64\x00\x00\x00\x00", 11);
    const QByteArray metadata = jpegSegment(0xFE, "comment " + secret) + jpegSegment(0xE1, "Exif\0\0" + secret)
        + jpegSegment(0xE2, "ICC_PROFILE\0" + secret) + jpegSegment(0xED, "Photoshop 3.0\0" + secret);
    // Reserved and extension markers: no page decodes with them (libjpeg
    // refuses them), so only the writer itself meets them.
    const QByteArray reserved = jpegSegment(0xF0, secret) + jpegSegment(0xF7, secret) + jpegSegment(0xFD, secret);
    const struct {
        const char* name;
        bool gray;
        bool jfif; // the file keeps its JFIF header
        char transform; // the file's Adobe colour transform, or -1 for none
        QByteArray keptAdobe; // the Adobe segment's payload in the export, empty for none
    } cases[] = {
        {"colour, YCbCr as readers assume", false, true, 1, {}},
        // JFIF means YCbCr to the page's own decoder, whatever Adobe says.
        {"colour with JFIF and Adobe RGB", false, true, 0, {}},
        {"colour stored as RGB", false, false, 0, adobeTail + char(0)},
        {"grey", true, true, 0, {}},
        {"no Adobe segment", false, true, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray plain = qtJpeg(page(c.gray), 85);
        if (!c.jfif)
            plain = plain.left(2) + plain.mid(4 + ((uchar(plain[4]) << 8) | uchar(plain[5])));
        QByteArray extra = metadata;
        if (c.transform >= 0)
            extra += jpegSegment(0xEE, adobeTail + c.transform + "private trailing bytes " + secret);
        const QByteArray file = c.jfif ? withSegments(plain, extra) : plain.left(2) + extra + plain.mid(2);
        writeFile(path(QStringLiteral("photo.jpg")), file);
        const ExportOutcome out = test::await(m_service.generateImagePdf({path(QStringLiteral("photo.jpg"))},
                                                                         QStringLiteral("photo.jpg"), {}, {}, false));
        const QByteArray pdf = readFile(out.path);
        EXPECT_FALSE(pdf.contains(secret));
        const QByteArray image = firstPageImage(pdf);
        const std::optional<PdfImage> direct = PdfImage::fromJpeg(withSegments(file, reserved));
        ASSERT_TRUE(direct.has_value());
        EXPECT_FALSE(direct->data.contains(secret));
        // The export's page is encoded afresh: only the segments of its own
        // encoder, no Adobe segment.
        for (int m : headerSegments(image).markers)
            EXPECT_TRUE(m == 0xE0 || m == 0xDB || m == 0xC0 || m == 0xC4 || m == 0xDA)
                << "segment FF" << std::hex << m << " in the export";
        EXPECT_TRUE(headerSegments(image).adobe.isEmpty());
        // The writer's pass-through (pages of a document made from images)
        // keeps only what a decoder needs.
        const Segments segments = headerSegments(direct->data);
        for (int m : segments.markers) {
            const bool allowed = m == 0xE0 || m == 0xEE || m == 0xDB || m == 0xC4 || m == 0xC0 || m == 0xDD || m == 0xDA;
            EXPECT_TRUE(allowed) << "segment FF" << std::hex << m << " passed through";
        }
        EXPECT_EQ(segments.adobe, c.keptAdobe.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{c.keptAdobe});
        // Its coded picture is unchanged (the Adobe segment goes just before
        // the scan, after the frame and the tables).
        QByteArray picture = direct->data;
        if (!c.keptAdobe.isEmpty())
            picture.replace(jpegSegment(0xEE, c.keptAdobe), QByteArray());
        const qsizetype tables = plain.indexOf(QByteArray("\xFF\xDB", 2));
        EXPECT_TRUE(picture.endsWith(plain.mid(tables)));
        QPdfDocument reader;
        ASSERT_EQ(reader.load(out.path), QPdfDocument::Error::None);
        EXPECT_EQ(reader.pageCount(), 1);
        QFile::remove(out.path);
    }
}

// The PDF's title was the source's file name, which is often a person's.
TEST_F(ExportPrivacyTest, DocumentInformationCarriesNothingOfTheSource)
{
    writeFile(path(QStringLiteral("page.jpg")), qtJpeg(page(false), 85));
    const QString title = QStringLiteral("Jane Doe results.pdf");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "unredacted copy" : "redacted");
        const QList<QList<Rect>> boxes =
            copy ? QList<QList<Rect>>{} : QList<QList<Rect>>{{Rect::fromLTWH(10, 10, 40, 20)}};
        const ExportOutcome out =
            test::await(m_service.generateImagePdf({path(QStringLiteral("page.jpg"))}, title, {}, boxes, copy));
        // The file name stays the person's own choice of name.
        EXPECT_TRUE(QFileInfo(out.path).fileName().endsWith(QStringLiteral("-Jane Doe results.pdf")));
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(out.path), QPdfDocument::Error::None);
        EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Redacted document"));
        for (const auto field : {QPdfDocument::MetaDataField::Author, QPdfDocument::MetaDataField::Subject,
                                 QPdfDocument::MetaDataField::Keywords})
            EXPECT_TRUE(pdf.metaData(field).toString().isEmpty());
        pdf.close();
        QByteArray utf16Hex;
        for (const QChar ch : QStringLiteral("Jane Doe"))
            utf16Hex += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0').toUpper();
        const QByteArray bytes = readFile(out.path);
        EXPECT_FALSE(bytes.contains("Jane Doe"));
        EXPECT_FALSE(bytes.contains(utf16Hex));
    }
}

// The documents folder was made 0755 with its parents, and export names
// carry the source's name: other local users could list them.
TEST_F(ExportPrivacyTest, DocumentsFolderAndTheFoldersMadeForItArePrivate)
{
    const mode_t oldMask = ::umask(022);
    const QString documents = ExportService::documentsDirectory();
    EXPECT_EQ(documents, appData() + QStringLiteral("/documents"));
    EXPECT_EQ(modeOf(documents), mode_t(0700));
    EXPECT_EQ(modeOf(appData()), mode_t(0700));

    // An older version's folder is made private on the next export.
    ASSERT_EQ(::chmod(QFile::encodeName(documents).constData(), 0755), 0);
    writeFile(path(QStringLiteral("page.jpg")), qtJpeg(page(false), 85));
    const ExportOutcome out = test::await(
        m_service.generateImagePdf({path(QStringLiteral("page.jpg"))}, QStringLiteral("page.jpg"), {}, {}, false));
    EXPECT_EQ(QFileInfo(out.path).absolutePath(), documents);
    EXPECT_EQ(modeOf(documents), mode_t(0700));
    EXPECT_EQ(modeOf(out.path) & 0077, mode_t(0));
    ::umask(oldMask);
}
