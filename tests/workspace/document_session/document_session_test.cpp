#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/command_replies.h"
#include "app/preferences/redaction_settings.h"
#include "app/utils/error_reasons.h"
#include "app/workspace/document_session.h"
#include "app/workspace/page_image_reader.h"
#include "app/workspace/page_jpeg.h"
#include "app/workspace/pdf_service.h"
#include "app/workspace/temp_files.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include "support/await.h"
#include "support/jpeg_fixtures.h"
#include "support/text_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/resource.h>

using namespace mirvanto;
using test::arithmeticJpeg;
using test::await;
using test::firstPageImage;
using test::qtJpeg;
using test::withFrameRows;

namespace {

class RecordingUi final : public DocumentSessionUi {
public:
    QStringList files;
    bool dialogThrows = false;
    QStringList snackBars;
    QStringList disclaimers;

    QCoro::Task<QStringList> pickFiles() override
    {
        if (dialogThrows)
            throw std::runtime_error("dialog failed");
        co_return files;
    }
    void showSnackBar(const QString& text) override { snackBars.append(text); }
    void showAiDisclaimer(const QString& text) override { disclaimers.append(text); }
};

// Pages of known text, written the way a word processor prints a form.
void writeFormPdf(const QString& path, const QList<QStringList>& pages)
{
    QList<test::PdfPage> drawn;
    for (const QStringList& lines : pages)
        drawn.append(test::linesFrom({300, 400}, 140, lines));
    ASSERT_TRUE(test::writeTextPdf(path, drawn, {QPageSize(QPageSize::Letter), 300, QMarginsF(0, 0, 0, 0), 58}));
}

QByteArray noiseImage(int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, rng->generate() | 0xFF000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray whiteImage(int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DocumentSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mirvanto::host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_library = std::make_unique<LibraryService>(m_dir.path() + QStringLiteral("/support"));
        await(m_library->init());
        m_session = std::make_unique<DocumentSession>(&m_ui, nullptr, *m_library);
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_dir;
    RecordingUi m_ui;
    std::unique_ptr<LibraryService> m_library;
    std::unique_ptr<DocumentSession> m_session;
};

} // namespace

TEST(DocumentSessionTitle, TitleDropsFoldersAndTheLastExtension)
{
    EXPECT_EQ(DocumentSession::titleFromPath(QStringLiteral("/home/u/Tax Return.2024.pdf")),
              QStringLiteral("Tax Return.2024"));
    EXPECT_EQ(DocumentSession::titleFromPath(QStringLiteral("C:\\scans\\\\Report.final.PDF")),
              QStringLiteral("Report.final"));
    EXPECT_EQ(DocumentSession::titleFromPath(QStringLiteral("/a.b/notes")), QStringLiteral("notes"));
}

TEST_F(DocumentSessionTest, ImageImportCopiesLargeImagesAndRefusesSmallOnes)
{
    // The folder's dot must not be taken for the file's extension.
    writeBytes(path(QStringLiteral("my.photos/Scan.PNG")), noiseImage(200, 200, "png"));
    writeBytes(path(QStringLiteral("tiny.jpg")), whiteImage(100, 100, "jpeg"));
    ASSERT_GE(QFileInfo(path(QStringLiteral("my.photos/Scan.PNG"))).size(), kMinImageBytes);
    ASSERT_LT(QFileInfo(path(QStringLiteral("tiny.jpg"))).size(), kMinImageBytes);
    m_ui.files = {path(QStringLiteral("my.photos/Scan.PNG")), path(QStringLiteral("tiny.jpg"))};
    await(m_session->pickDocument());

    const DocumentState& s = m_session->state();
    ASSERT_EQ(s.pageImagePaths.size(), 1);
    EXPECT_EQ(s.canvasKeys.size(), 1);
    const QString copy = s.pageImagePaths[0];
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^mirvanto_import_\\d+\\.png$")).match(QFileInfo(copy).fileName()).hasMatch())
        << copy.toStdString();
    EXPECT_EQ(readBytes(copy), readBytes(path(QStringLiteral("my.photos/Scan.PNG"))));
    EXPECT_EQ(s.sourcePath, path(QStringLiteral("my.photos/Scan.PNG")));
    EXPECT_EQ(s.progressPage, 0);
    EXPECT_FALSE(s.isBusy);
    EXPECT_EQ(m_ui.snackBars,
              QStringList{QStringLiteral(
                  "\"tiny.jpg\" resolution is too low for text detection. Try scanning with the camera instead.")});
}

TEST_F(DocumentSessionTest, SizeLimitIsFiftyThousandBytesInclusive)
{
    // A JPEG padded after its end marker to an exact size.
    QByteArray jpeg = whiteImage(64, 64, "jpeg");
    writeBytes(path(QStringLiteral("exact.jpg")), jpeg + QByteArray(kMinImageBytes - jpeg.size(), '\0'));
    writeBytes(path(QStringLiteral("under.jpg")), jpeg + QByteArray(kMinImageBytes - 1 - jpeg.size(), '\0'));
    m_ui.files = {path(QStringLiteral("exact.jpg")), path(QStringLiteral("under.jpg"))};
    await(m_session->pickDocument());
    EXPECT_EQ(m_session->state().pageImagePaths.size(), 1);
    EXPECT_EQ(m_ui.snackBars.size(), 1);
}

TEST_F(DocumentSessionTest, MixedImportBrokenPdfAndClose)
{
    writeFormPdf(path(QStringLiteral("three.pdf")),
                 {{QStringLiteral("one")}, {QStringLiteral("two")}, {QStringLiteral("three")}});
    writeBytes(path(QStringLiteral("broken.pdf")), "%PDF-1.4 this is not a PDF");
    writeBytes(path(QStringLiteral("photo.png")), noiseImage(200, 200, "png"));
    m_ui.files = {path(QStringLiteral("three.pdf")), path(QStringLiteral("broken.pdf")),
                  path(QStringLiteral("photo.png"))};
    await(m_session->pickDocument());

    const DocumentState& s = m_session->state();
    ASSERT_EQ(s.pageImagePaths.size(), 4);
    EXPECT_EQ(s.sourcePath, path(QStringLiteral("three.pdf")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            QFileInfo(s.pageImagePaths[i]).fileName().startsWith(QStringLiteral("mirvanto_page_%1_").arg(i + 1)));
        const QImage page(s.pageImagePaths[i]);
        EXPECT_EQ(page.size(), QSize(2550, 3300));
        EXPECT_GT(qGray(page.pixel(10, 10)), 245); // rendered onto white, not black
    }
    EXPECT_TRUE(QFileInfo(s.pageImagePaths[3]).fileName().startsWith(QStringLiteral("mirvanto_import_")));
    EXPECT_EQ(m_ui.snackBars, QStringList{QString::fromUtf8("Could not open \"broken.pdf\" — skipping.")});
    for (const QString& p : s.pageImagePaths)
        EXPECT_TRUE(s.tempFiles.contains(p));

    const QStringList files = s.pageImagePaths;
    m_library->openDocumentId = QStringLiteral("0000018d00000001-00000001");
    m_session->closeDocument();
    for (const QString& p : files)
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
    EXPECT_TRUE(m_session->state().pageImagePaths.isEmpty());
    EXPECT_FALSE(m_session->state().sourcePath);
    EXPECT_FALSE(m_library->openDocumentId);
}

TEST_F(DocumentSessionTest, CancelledOrFailedDialog)
{
    writeBytes(path(QStringLiteral("photo.png")), noiseImage(200, 200, "png"));
    m_ui.files = {path(QStringLiteral("photo.png"))};
    await(m_session->pickDocument());
    const QString earlier = m_session->state().pageImagePaths.value(0);
    ASSERT_TRUE(QFile::exists(earlier));

    m_ui.files = {};
    await(m_session->pickDocument());
    EXPECT_TRUE(m_session->state().pageImagePaths.isEmpty());
    EXPECT_FALSE(QFile::exists(earlier)); // the earlier document's files are gone
    EXPECT_FALSE(m_session->state().isBusy);

    m_ui.dialogThrows = true;
    await(m_session->pickDocument());
    EXPECT_EQ(m_ui.snackBars, QStringList{QStringLiteral("Processing failed.")});
    EXPECT_FALSE(m_session->state().isBusy);
}

TEST_F(DocumentSessionTest, ClosingDuringThePassAbandonsIt)
{
    writeFormPdf(path(QStringLiteral("a.pdf")), {{QStringLiteral("Hello")}, {QStringLiteral("World")}});
    m_ui.files = {path(QStringLiteral("a.pdf"))};
    await(m_session->pickDocument());
    ASSERT_EQ(m_session->state().pageImagePaths.size(), 2);

    QCoro::Task<void> pass = m_session->runAiShield();
    ASSERT_TRUE(m_session->state().isScanning); // page 1 is with the recogniser now
    m_session->closeDocument();
    await(std::move(pass));
    EXPECT_TRUE(m_session->state().pageResults.isEmpty());
    EXPECT_FALSE(m_session->state().scanComplete);
    EXPECT_FALSE(m_session->state().isBusy);
    EXPECT_TRUE(m_library->documents().isEmpty());
    EXPECT_TRUE(m_ui.disclaimers.isEmpty());
}

// The whole road: a PDF of known text is imported, rendered, recognised by
// Tesseract over the channel, stored in the library, the SSN's words are
// burnt and the export is checked by rendering and recognising it again.
TEST_F(DocumentSessionTest, ImportRecogniseStoreAndExportWithoutTheSsn)
{
    const QString source = path(QStringLiteral("Intake Form.pdf"));
    writeFormPdf(source,
                 {{QStringLiteral("Patient: John Smith"), QStringLiteral("SSN: 123-45-6789"),
                   QStringLiteral("Email: john.smith@example.com")},
                  {QStringLiteral("Signed by Mary Jones")}});
    m_ui.files = {source};
    await(m_session->pickDocument());
    ASSERT_EQ(m_session->state().pageImagePaths.size(), 2);
    for (const QString& p : m_session->state().pageImagePaths)
        ASSERT_EQ(QImage(p).size(), QSize(2550, 3300)) << p.toStdString();

    await(m_session->runAiShield());
    const DocumentState& s = m_session->state();
    ASSERT_TRUE(s.scanComplete);
    ASSERT_EQ(s.pageResults.size(), 2);
    ASSERT_TRUE(s.ocrResults[0].has_value());
    EXPECT_TRUE(s.pageResults[0].text->contains(QStringLiteral("123-45-6789"))) << s.pageResults[0].text->toStdString();
    EXPECT_TRUE(s.pageResults[1].text->contains(QStringLiteral("Mary")));
    EXPECT_FALSE(s.isBusy);
    EXPECT_EQ(m_ui.disclaimers.size(), 1);
    EXPECT_TRUE(m_ui.snackBars.isEmpty()) << m_ui.snackBars.join(u'\n').toStdString();

    // Stored in the library: a copy of the picked PDF, titled by its name.
    ASSERT_TRUE(s.libraryDocId.has_value());
    EXPECT_EQ(m_library->openDocumentId, s.libraryDocId);
    ASSERT_EQ(m_library->documents().size(), 1);
    const LibraryDocumentPtr entry = m_library->documents()[0];
    EXPECT_EQ(entry->title, QStringLiteral("Intake Form"));
    EXPECT_EQ(entry->pageCount, 2);
    EXPECT_EQ(readBytes(m_library->resolve(entry->originalFilePath)), readBytes(source));

    // The detection engine receives the recognised pages.
    m_session->handOverToBridge();

    // Boxes over the recognised words of the SSN.
    QList<Rect> boxes;
    QList<double> angles;
    static const QRegularExpression digits(QStringLiteral("\\d"));
    for (const OcrElement& w : s.ocrResults[0]->words) {
        if (w.text.contains(digits)) {
            boxes.append(w.boundingBox);
            angles.append(w.angle);
        }
    }
    ASSERT_FALSE(boxes.isEmpty());
    QList<std::optional<QString>> images;
    for (const QString& p : s.pageImagePaths)
        images.append(p);
    const QString exported = await(m_session->exportService().generateImagePdf(images, QFileInfo(source).fileName(),
                                                                               {angles}, {boxes}, false))
                                 .path;

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(exported), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pdf.pagePointSize(i), QSizeF(612, 792));
        EXPECT_TRUE(pdf.getAllText(i).text().trimmed().isEmpty()) << "page " << i + 1 << " has text";
    }
    // 2550 x 3300 px fill the Letter page exactly, so this render shares the
    // page image's pixel grid.
    const QImage rendered = pdf.render(0, QSize(2550, 3300));
    for (const Rect& b : boxes) {
        for (double y = b.top + 1; y < b.bottom; y += 4)
            for (double x = b.left + 1; x < b.right; x += 4)
                ASSERT_LT(qGray(rendered.pixel(int(x), int(y))), 60) << "not black at " << x << "," << y;
    }
    QImage flattened(rendered.size(), QImage::Format_RGB32);
    flattened.fill(Qt::white);
    {
        QPainter p(&flattened);
        p.drawImage(0, 0, rendered);
    }
    const QString check = path(QStringLiteral("exported_page1.png"));
    ASSERT_TRUE(flattened.save(check));
    const OcrResult again = await(OcrService().extractText(check));
    EXPECT_FALSE(again.fullText.contains(QStringLiteral("6789"))) << again.fullText.toStdString();
    EXPECT_FALSE(again.fullText.contains(QStringLiteral("123-45")));
    EXPECT_TRUE(again.fullText.contains(QStringLiteral("John Smith"))) << again.fullText.toStdString();
    EXPECT_TRUE(again.fullText.contains(QStringLiteral("example.com")));
    EXPECT_TRUE(again.fullText.contains(QStringLiteral("Patient")));

    // The redacted version joins the entry; closing keeps the entry.
    await(m_library->updateWithRedaction(*s.libraryDocId, exported));
    EXPECT_EQ(entry->status, DocumentStatus::redacted);
    const QStringList pages = s.pageImagePaths;
    m_session->closeDocument();
    for (const QString& p : pages)
        EXPECT_FALSE(QFile::exists(p));
    EXPECT_EQ(m_library->documents().size(), 1);
    EXPECT_FALSE(m_library->openDocumentId);
}

// ---- Import of broken and odd files ----

namespace {

// A PDF written object by object, with a correct cross-reference table, so a
// test can give a page a box no PDF writer of ours would produce.
QByteArray handWrittenPdf(const QList<QByteArray>& objects, const QByteArray& trailerExtra = {})
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Three Letter pages, the second cropped to less than one pixel at 300 dpi
// (PDFium reads an all-zero crop box as none and falls back to the media box).
QByteArray pdfWithAnEmptyPage()
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    return handWrittenPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 0.1 0.1] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// A PDF under the standard security handler whose user password is not
// empty: its /U entry matches no empty password, so opening needs one.
QByteArray passwordProtectedPdf()
{
    const QByteArray o = QByteArray(32, '\x5a').toHex();
    const QByteArray u = QByteArray(32, '\x3c').toHex();
    return handWrittenPdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
            "<< /Filter /Standard /V 1 /R 2 /O <" + o + "> /U <" + u + "> /P -44 >>",
        },
        "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

} // namespace

TEST(DocumentSessionMessages, DroppedPagesAreNamedInRuns)
{
    const struct {
        QList<int> pages;
        const char* text;
    } cases[] = {
        {{3}, "Page 3 of \"a.pdf\" could not be imported."},
        {{3, 5}, "Pages 3 and 5 of \"a.pdf\" could not be imported."},
        {{2, 5, 7}, "Pages 2, 5 and 7 of \"a.pdf\" could not be imported."},
        {{1, 2, 4}, "Pages 1, 2 and 4 of \"a.pdf\" could not be imported."},
        {{1, 28, 29, 30, 31, 60}, "Pages 1, 28–31 and 60 of \"a.pdf\" could not be imported."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentSession::droppedPagesMessage(QStringLiteral("a.pdf"), c.pages), QString::fromUtf8(c.text));
}

// A failure's reason comes from its error number, which reaches the messages
// as the system's text inside Qt's or our own error text.
TEST(FailureReasons, AFullDiskIsNamedWhateverPathItsErrorTookToTheMessage)
{
    // /dev/full fails every write with ENOSPC: a real file error, no full disk needed.
    QFile full(QStringLiteral("/dev/full"));
    QString qtText;
    if (full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        full.write("page");
        qtText = full.errorString();
    }
    ASSERT_FALSE(qtText.isEmpty());
    const struct {
        const char* label;
        QString failure;
        const char* reason;
    } cases[] = {
        {"qt_file_error", QStringLiteral("cannot write the PDF: ") + qtText, kDiskFullReason},
        {"errno_enospc",
         QStringLiteral("cannot create a temporary file: ") + QString::fromLocal8Bit(std::strerror(ENOSPC)),
         kDiskFullReason},
        {"errno_edquot", QStringLiteral("cannot write index.json: ") + QString::fromLocal8Bit(std::strerror(EDQUOT)),
         kDiskFullReason},
        {"permission", QStringLiteral("cannot write x: ") + QString::fromLocal8Bit(std::strerror(EACCES)), ""},
        {"no_error_number", QStringLiteral("no page could be added to the PDF"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reasonInErrorText(c.failure), QString::fromLatin1(c.reason)) << c.label;
    EXPECT_EQ(reasonForErrorCode(ENOSPC), QString::fromLatin1(kDiskFullReason));
    EXPECT_EQ(reasonForErrorCode(ENOENT), QString());

    // The messages that say it.
    EXPECT_EQ(DocumentSession::droppedPagesMessage(QStringLiteral("a.pdf"), {2, 3}, reasonForErrorCode(ENOSPC)),
              QStringLiteral("Pages 2 and 3 of \"a.pdf\" could not be imported. The disk is full."));
    EXPECT_EQ(withReason(QStringLiteral("Export failed."), reasonInErrorText(qtText)),
              QStringLiteral("Export failed. The disk is full."));
    EXPECT_EQ(withReason(QStringLiteral("Export failed."), QString()), QStringLiteral("Export failed."));
}

TEST_F(DocumentSessionTest, PasswordProtectedPdfIsNamedAsSuch)
{
    writeBytes(path(QStringLiteral("locked.pdf")), passwordProtectedPdf());
    writeBytes(path(QStringLiteral("photo.png")), noiseImage(200, 200, "png"));
    m_ui.files = {path(QStringLiteral("locked.pdf")), path(QStringLiteral("photo.png"))};
    await(m_session->pickDocument());
    EXPECT_EQ(m_ui.snackBars, QStringList{QString::fromUtf8("\"locked.pdf\" is password-protected — skipping.")});
    EXPECT_EQ(m_session->state().pageImagePaths.size(), 1); // the image after it still comes in
}

TEST_F(DocumentSessionTest, PagesThatCannotBeMadeAreNamedAndTheRestKept)
{
    writeBytes(path(QStringLiteral("odd.pdf")), pdfWithAnEmptyPage());
    m_ui.files = {path(QStringLiteral("odd.pdf"))};
    await(m_session->pickDocument());
    const DocumentState& s = m_session->state();
    ASSERT_EQ(s.pageImagePaths.size(), 2);
    EXPECT_TRUE(QFileInfo(s.pageImagePaths[0]).fileName().startsWith(QStringLiteral("mirvanto_page_1_")));
    EXPECT_TRUE(QFileInfo(s.pageImagePaths[1]).fileName().startsWith(QStringLiteral("mirvanto_page_3_")));
    EXPECT_EQ(m_ui.snackBars, QStringList{QStringLiteral("Page 2 of \"odd.pdf\" could not be imported.")});
    EXPECT_FALSE(s.isBusy);
}

// A refused first file does not name the document: the first file that gave
// pages does (the title, the library's original and the export's name).
TEST_F(DocumentSessionTest, FirstFileThatGavePagesNamesTheDocument)
{
    writeBytes(path(QStringLiteral("notes.png")), "this is not an image file\n");
    writeBytes(path(QStringLiteral("broken.pdf")), "%PDF-1.4 this is not a PDF");
    writeBytes(path(QStringLiteral("scan.png")), noiseImage(200, 200, "png"));
    writeBytes(path(QStringLiteral("later.png")), noiseImage(200, 200, "png"));
    m_ui.files = {path(QStringLiteral("notes.png")), path(QStringLiteral("broken.pdf")),
                  path(QStringLiteral("scan.png")), path(QStringLiteral("later.png"))};
    await(m_session->pickDocument());
    EXPECT_EQ(m_session->state().pageImagePaths.size(), 2);
    EXPECT_EQ(m_session->state().sourcePath, path(QStringLiteral("scan.png")));
    EXPECT_EQ(m_ui.snackBars.size(), 2);

    // Nothing imported: the first file stays named, with no page to show.
    m_ui.files = {path(QStringLiteral("notes.png")), path(QStringLiteral("broken.pdf"))};
    await(m_session->pickDocument());
    EXPECT_TRUE(m_session->state().pageImagePaths.isEmpty());
    EXPECT_EQ(m_session->state().sourcePath, path(QStringLiteral("notes.png")));
}

TEST_F(DocumentSessionTest, ImageThatDoesNotDecodeIsRefusedAtImport)
{
    QByteArray pdf;
    {
        const QString source = path(QStringLiteral("big.pdf"));
        writeFormPdf(source, {{QStringLiteral("a page")}});
        pdf = readBytes(source);
        pdf += QByteArray(qMax<qsizetype>(0, kMinImageBytes - pdf.size()), ' ');
    }
    const QByteArray png = noiseImage(300, 300, "png");
    ASSERT_GT(png.size(), 2 * kMinImageBytes);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"renamed.png", pdf},
        {"truncated.png", png.left(kMinImageBytes + 10'000)},
        // Small files too: not an image is not a low resolution.
        {"notes.png", QByteArray("this is not an image file\n")},
        {"cut.png", png.left(2'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(QString::fromLatin1(c.name)), c.bytes);
        m_ui.snackBars.clear();
        m_ui.files = {path(QString::fromLatin1(c.name))};
        await(m_session->pickDocument());
        EXPECT_TRUE(m_session->state().pageImagePaths.isEmpty());
        EXPECT_EQ(m_ui.snackBars,
                  QStringList{QLatin1Char('"') + QString::fromLatin1(c.name)
                              + QString::fromUtf8("\" could not be read as an image — skipping.")});
        EXPECT_FALSE(m_session->state().isBusy);
    }
}

// A JPEG cut off half-way decodes, grey below the cut: it was imported with
// no word. So does one whose frame declares more rows than its data holds,
// though its data ends with the end marker. One that holds no more than its
// header is no image at all.
TEST_F(DocumentSessionTest, JpegCutOffIsImportedAndNamedAndOneWithOnlyItsHeaderRefused)
{
    for (const bool progressive : {false, true}) {
        QImage image(900, 900, QImage::Format_RGB32);
        auto* rng = QRandomGenerator::global();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, rng->generate() | 0xFF000000u);
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(90);
            writer.setProgressiveScanWrite(progressive);
            ASSERT_TRUE(writer.write(image));
        }
        ASSERT_GT(jpeg.size(), 4 * kMinImageBytes);
        const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
        ASSERT_GT(scan, 0);
        const qsizetype headerEnd = scan + 2 + ((uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]));
        const struct {
            const char* name;
            QByteArray bytes;
            bool imported;
            const char* message;
        } cases[] = {
            {"whole.jpg", jpeg, true, nullptr},
            {"cut.jpg", jpeg.left(jpeg.size() / 2), true,
             "Part of the image in \"cut.jpg\" is missing; the rest was imported."},
            {"tall.jpg", withFrameRows(jpeg, 9000), true,
             "Part of the image in \"tall.jpg\" is missing; the rest was imported."},
            // As a scanner writes it: the decoder finds the end marker where
            // the next restart marker belongs.
            {"tall with restart markers.jpg", withFrameRows(encodePageJpeg(image, 90), 9000), true,
             "Part of the image in \"tall with restart markers.jpg\" is missing; the rest was imported."},
            // Not one row of image data: no image, whatever its size.
            {"bare header.jpg", jpeg.left(headerEnd), false,
             "\"bare header.jpg\" could not be read as an image — skipping."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (progressive ? ", progressive" : ", baseline"));
            writeBytes(path(QString::fromLatin1(c.name)), c.bytes);
            m_ui.snackBars.clear();
            m_ui.files = {path(QString::fromLatin1(c.name))};
            await(m_session->pickDocument());
            EXPECT_EQ(m_session->state().pageImagePaths.size(), c.imported ? 1 : 0);
            EXPECT_EQ(m_ui.snackBars, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        }
    }
}

namespace {

// `jpeg` without its restart-interval segment; the restart markers stay.
QByteArray withoutRestartSegment(const QByteArray& jpeg)
{
    for (qsizetype pos = 2; pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF;) {
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        if (uchar(jpeg[pos + 1]) == 0xDD)
            return jpeg.left(pos) + jpeg.mid(pos + 2 + length);
        pos += 2 + length;
    }
    ADD_FAILURE() << "no restart segment";
    return jpeg;
}

} // namespace

// Two files whose data ends early without the decoder saying so: one whose
// restart segment is lost (the decoder meets the first restart marker it
// does not expect and makes up every row after it), and an arithmetic-coded
// one whose frame declares more rows than its data holds (that decoder
// takes the end marker as more data, silently; where restart markers are
// due, their absence gives it away).
TEST_F(DocumentSessionTest, JpegWhoseDataEndsEarlyWithoutAWarningIsNamed)
{
    QImage image(900, 900, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rng->generate() | 0xFF000000u);
    const QByteArray arithmetic = arithmeticJpeg(image, 0);
    const QByteArray arithmeticRestarts = arithmeticJpeg(image, 2);
    ASSERT_EQ(QImage::fromData(arithmetic).size(), image.size()) << "Qt decodes arithmetic coding";
    const struct {
        const char* name;
        QByteArray bytes;
        bool missing;
    } cases[] = {
        {"arithmetic.jpg", arithmetic, false},
        {"arithmetic with restart markers.jpg", arithmeticRestarts, false},
        {"page.jpg", encodePageJpeg(image, 90), false},
        {"restart segment lost.jpg", withoutRestartSegment(encodePageJpeg(image, 90)), true},
        // Its first interval ends inside the first row of MCUs, as on every
        // page the import renders: that interval is image all the same.
        {"restart segment lost, short intervals.jpg",
         withoutRestartSegment(encodePageJpeg(image.copy(0, 0, 896, 900), 90)), true},
        {"arithmetic, restart segment lost.jpg", withoutRestartSegment(arithmeticRestarts), true},
        {"arithmetic, tall.jpg", withFrameRows(arithmeticRestarts, 1800), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), kMinImageBytes);
        writeBytes(path(QString::fromLatin1(c.name)), c.bytes);
        m_ui.snackBars.clear();
        m_ui.files = {path(QString::fromLatin1(c.name))};
        await(m_session->pickDocument());
        EXPECT_EQ(m_session->state().pageImagePaths.size(), 1);
        const QString notice = QStringLiteral("Part of the image in \"%1\" is missing; the rest was imported.")
                                   .arg(QString::fromLatin1(c.name));
        EXPECT_EQ(m_ui.snackBars, c.missing ? QStringList{notice} : QStringList{});
    }
}

// The whole road for a page whose frame header hides its lower rows: what
// the import shows, recognition reads and "Redact all PII" covers is the
// top. A page that got no box went into the export as its own bytes, the
// hidden rows with them, readable again once the header was set back.
TEST_F(DocumentSessionTest, RowsAFrameHeaderHidesAreInNoExportAfterRedactAllPii)
{
    const auto pageWith = [](const QString& shownLine) {
        QImage page(2550, 1100, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(58);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(200, 200, QStringLiteral("Riverside Clinic visit summary"));
        p.drawText(200, 360, shownLine);
        p.drawText(200, 760, QStringLiteral("Email: jane.doe@example.com"));
        p.drawText(200, 920, QStringLiteral("SSN: 123-45-6789"));
        p.end();
        return page;
    };
    const auto hiddenTextIn = [](const QString& text) {
        return text.contains(QStringLiteral("example")) || text.contains(QStringLiteral("jane"))
            || text.contains(QStringLiteral("6789")) || text.contains(QStringLiteral("123-45"));
    };
    const QImage noPiiShown = pageWith(QStringLiteral("Room twelve, second floor"));
    const QImage phoneShown = pageWith(QStringLiteral("Phone: (555) 201-4477"));
    const struct {
        const char* name;
        QByteArray whole;
        bool boxed; // "Redact all PII" finds something in the rows shown
    } files[] = {
        {"scan.jpg", qtJpeg(noPiiShown, 90), false},
        {"page laid out for burning in place.jpg", encodePageJpeg(noPiiShown, kPageJpegQuality), false},
        {"scan with a phone number.jpg", qtJpeg(phoneShown, 90), true},
        {"page with a phone number.jpg", encodePageJpeg(phoneShown, kPageJpegQuality), true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString source = path(QString::fromLatin1(f.name));
        writeBytes(source, withFrameRows(f.whole, 560));
        m_ui.snackBars.clear();
        m_ui.files = {source};
        await(m_session->pickDocument());
        ASSERT_EQ(m_session->state().pageImagePaths.size(), 1);
        EXPECT_TRUE(m_ui.snackBars.isEmpty()) << m_ui.snackBars.join(u'\n').toStdString();
        await(m_session->runAiShield());
        const DocumentState& s = m_session->state();
        ASSERT_TRUE(s.scanComplete);
        ASSERT_TRUE(s.pageResults.value(0).text.has_value());
        EXPECT_TRUE(s.pageResults[0].text->contains(QStringLiteral("Riverside")));
        EXPECT_FALSE(hiddenTextIn(*s.pageResults[0].text)) << s.pageResults[0].text->toStdString();
        m_session->handOverToBridge();
        await(m_session->bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
        const PageExportRects rects = m_session->bridge().getExportRects(0);
        EXPECT_EQ(!rects.rects.isEmpty(), f.boxed);

        const QString exported =
            await(m_session->exportService().generateImagePdf({s.pageImagePaths[0]}, QFileInfo(source).fileName(),
                                                              {rects.angles}, {rects.rects}, !f.boxed))
                .path;
        const QByteArray image = firstPageImage(readBytes(exported));
        QFile::remove(exported);
        ASSERT_EQ(QImage::fromData(image).size(), QSize(2550, 560));
        // However its header is set, the exported page holds none of them.
        for (const int rows : {1100, 800}) {
            const QString check = path(QStringLiteral("exported with %1 rows.png").arg(rows));
            ASSERT_TRUE(QImage::fromData(withFrameRows(image, rows)).save(check));
            const OcrResult again = await(OcrService().extractText(check));
            EXPECT_FALSE(hiddenTextIn(again.fullText)) << rows << " rows: " << again.fullText.toStdString();
            EXPECT_TRUE(again.fullText.contains(QStringLiteral("Riverside"))) << again.fullText.toStdString();
            EXPECT_FALSE(again.fullText.contains(QStringLiteral("201-4477")));
        }
        m_session->closeDocument();
    }
}

namespace {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
}

// A PNG chunk with its checksum; its length field says `declared` bytes when
// given, whatever `data` holds.
QByteArray pngChunk(const char* type, const QByteArray& data, std::optional<quint32> declared = std::nullopt)
{
    const QByteArray typed = QByteArray(type) + data;
    quint32 c = 0xffffffffu;
    for (const char ch : typed) {
        c ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return be32(declared.value_or(quint32(data.size()))) + typed + be32(c ^ 0xffffffffu);
}

// A PNG whose header says 20000 x 20000 pixels of `colourType` at `depth`
// bits, with a little pixel data after it: past the decoder's limit, which
// Qt's reader checks before it reads the data.
QByteArray hugePngHeader(quint8 depth, quint8 colourType)
{
    QByteArray ihdr = be32(20000) + be32(20000);
    ihdr += char(depth);
    ihdr += char(colourType);
    ihdr += QByteArray(3, '\0'); // deflate, no filter, no interlace
    const QByteArray rows = qCompress(QByteArray(3 * 20001, '\0')).mid(4); // zlib stream of a row
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", rows) + pngChunk("IEND", {});
}

} // namespace

// Qt counts every image at 32 bits a pixel or more against its limit, so a
// grey page of 20000 x 20000 is as far past it as a colour one.
TEST_F(DocumentSessionTest, AnImageOverTheDecodeLimitIsCalledTooLargeWithTheLimit)
{
    const struct {
        const char* name;
        quint8 depth;
        quint8 colourType;
    } cases[] = {
        {"poster.png", 8, 2},
        {"grey poster.png", 8, 0},
        {"one-bit poster.png", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(QString::fromLatin1(c.name)), hugePngHeader(c.depth, c.colourType));
        m_ui.snackBars.clear();
        m_ui.files = {path(QString::fromLatin1(c.name))};
        await(m_session->pickDocument());
        EXPECT_TRUE(m_session->state().pageImagePaths.isEmpty());
        EXPECT_EQ(m_ui.snackBars,
                  QStringList{QLatin1Char('"') + QString::fromLatin1(c.name)
                              + QString::fromUtf8("\" is too large to open (20000 × 20000 pixels; images up to %1 MB "
                                                  "decoded) — skipping.")
                                    .arg(kPageImageAllocationLimitMb)});
    }
}

namespace {

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// A 50 kB PNG whose text chunk declares 2^31 - 1 bytes: libpng allocated and
// touched the declared size (2 GB) before the read failed. It is refused
// before the decoder sees it, in bounded memory; a file cut only within its
// last checksum, which decodes, is still imported.
TEST_F(DocumentSessionTest, PngChunkLongerThanTheFileIsRefusedWithoutAllocatingIt)
{
    const QByteArray png = noiseImage(300, 300, "png");
    const qsizetype afterHeader = 8 + 25; // signature, IHDR
    const qsizetype iend = png.size() - 12;
    ASSERT_EQ(png.mid(iend + 4, 4), QByteArray("IEND"));
    const QByteArray longText = pngChunk("tEXt", QByteArray("Comment\0scan", 12), 0x7fffffffu);
    const struct {
        const char* name;
        QByteArray bytes;
        bool imported;
    } cases[] = {
        {"long text.png", png.left(afterHeader) + longText + png.mid(afterHeader), false},
        {"long text after the pixels.png", png.left(iend) + longText + png.mid(iend), false},
        {"long data.png", png.left(iend) + pngChunk("IDAT", QByteArray(16, '\0'), 0x40000000u) + png.mid(iend), false},
        {"checksum cut.png", png.left(png.size() - 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(QString::fromLatin1(c.name)), c.bytes);
        m_ui.snackBars.clear();
        m_ui.files = {path(QString::fromLatin1(c.name))};
        const long before = peakResidentKb();
        await(m_session->pickDocument());
        EXPECT_LT(peakResidentKb() - before, 256 * 1024) << "kB more at the peak";
        EXPECT_EQ(m_session->state().pageImagePaths.size(), c.imported ? 1 : 0);
        EXPECT_EQ(m_ui.snackBars,
                  c.imported ? QStringList{}
                             : QStringList{QLatin1Char('"') + QString::fromLatin1(c.name)
                                           + QString::fromUtf8("\" could not be read as an image — skipping.")});
    }
}

// Rendering runs on workers: the UI loop turns between pages, so the window
// repaints and the progress bar moves while a PDF comes in.
TEST_F(DocumentSessionTest, EventLoopRunsBetweenRenderedPages)
{
    writeFormPdf(path(QStringLiteral("four.pdf")),
                 {{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}, {QStringLiteral("4")}});
    m_ui.files = {path(QStringLiteral("four.pdf"))};
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    QList<int> ticksAtPage;
    QObject::connect(m_session.get(), &DocumentSession::changed, [&] {
        if (m_session->state().pageImagePaths.size() > ticksAtPage.size())
            ticksAtPage.append(ticks);
    });
    timer.start();
    await(m_session->pickDocument());
    ASSERT_EQ(ticksAtPage.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(ticksAtPage[i], ticksAtPage[i - 1]) << "no event loop turn before page " << i + 1;
}

// Pages are made ahead of the reader by one page only: a reader that takes
// its time (a busy UI thread) finds one page waiting, never a queue of them,
// so memory does not grow with the page count.
TEST_F(DocumentSessionTest, PageImporterMakesOnePageAheadOfASlowReader)
{
    constexpr int kPages = 5;
    // Pages of two inches square, so that their images (600 x 600 pixels)
    // are told apart from the Letter pages of other tests in the folder.
    const QSize pageImageSize(600, 600);
    {
        QPdfWriter writer(path(QStringLiteral("squares.pdf")));
        writer.setPageSize(QPageSize(QSizeF(2, 2), QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        QPainter p(&writer);
        for (int n = 1; n <= kPages; ++n) {
            if (n > 1)
                writer.newPage();
            p.drawText(100, 300, QStringLiteral("Page %1").arg(n));
        }
    }
    const QDir folder(TempFiles::directory());
    // The page numbers of the images of this document that are there now.
    const auto madePages = [&] {
        QList<int> numbers;
        for (const QString& name :
             folder.entryList({QString::fromLatin1(kPageImagePrefix) + QStringLiteral("*")}, QDir::Files))
            if (QImageReader(folder.filePath(name)).size() == pageImageSize)
                numbers.append(name.mid(int(std::strlen(kPageImagePrefix))).section(QLatin1Char('_'), 0, 0).toInt());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    };

    std::unique_ptr<PdfPageImporter> importer = await(PdfPageImporter::open(path(QStringLiteral("squares.pdf"))));
    ASSERT_EQ(importer->pageCount(), kPages);
    for (int n = 1; n <= kPages; ++n) {
        const PdfPageImporter::Page page = await(importer->renderPage(n));
        ASSERT_FALSE(page.path.isEmpty()) << page.error.toStdString();
        // The reader is slow: it waits for the page made ahead and then some
        // more, time in which an unbounded importer would go on.
        const QList<int> ahead = n < kPages ? QList<int>{n, n + 1} : QList<int>{n};
        const auto aheadIsThere = [&] {
            const QList<int> made = madePages();
            return std::all_of(ahead.begin(), ahead.end(), [&](int k) { return made.contains(k); });
        };
        QDeadlineTimer deadline(60000);
        while (!aheadIsThere() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QDeadlineTimer grace(300);
        while (!grace.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(madePages(), ahead) << "after page " << n << " was read";
        TempFiles::remove(page.path);
    }
}

TEST_F(DocumentSessionTest, ClosingLeavesTheBridgeWithoutADocument)
{
    writeFormPdf(path(QStringLiteral("a.pdf")), {{QStringLiteral("SSN: 123-45-6789")}});
    m_ui.files = {path(QStringLiteral("a.pdf"))};
    await(m_session->pickDocument());
    await(m_session->runAiShield());
    ASSERT_TRUE(m_session->state().scanComplete);
    m_session->handOverToBridge();
    ASSERT_TRUE(m_session->bridge().hasActiveDocument());

    m_session->closeDocument();
    EXPECT_FALSE(m_session->bridge().hasActiveDocument());
    const IntentResult reply =
        await(m_session->bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all names")), {}));
    EXPECT_EQ(reply.message, QString::fromUtf16(kNoDocumentReply));
}

// The dashboard's style switch reaches the session's bridge: full line covers
// the label beside the number, precision only the number's words.
TEST_F(DocumentSessionTest, RedactionStyleReachesDetection)
{
    writeFormPdf(path(QStringLiteral("a.pdf")), {{QStringLiteral("SSN: 123-45-6789")}});
    m_ui.files = {path(QStringLiteral("a.pdf"))};
    await(m_session->pickDocument());
    await(m_session->runAiShield());
    ASSERT_TRUE(m_session->state().ocrResults.value(0).has_value());
    double numberLeft = -1;
    for (const OcrElement& w : m_session->state().ocrResults[0]->words)
        if (w.text.contains(QStringLiteral("6789")))
            numberLeft = w.boundingBox.left;
    ASSERT_GT(numberLeft, 0);

    RedactionSettings& settings = RedactionSettings::instance();
    const RedactionStyle before = settings.style;
    const auto leftmostBox = [&](RedactionStyle style) {
        settings.style = style;
        m_session->bridge().resetForNewDocument();
        m_session->handOverToBridge();
        await(m_session->bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all SSNs")), {}));
        const PagePendingRects pending = m_session->bridge().consumePendingRects(0);
        double left = 1e9;
        for (const Rect& r : pending.rects)
            left = std::min(left, r.left);
        return left;
    };
    const double precision = leftmostBox(RedactionStyle::precision);
    const double fullLine = leftmostBox(RedactionStyle::fullLine);
    settings.style = before;
    EXPECT_GE(precision, numberLeft - 30) << "precision covered more than the number";
    EXPECT_LT(fullLine, numberLeft - 100) << "full line did not cover the label";
}

TEST(PdfPageFlattening, PremultipliedPixelsOverWhite)
{
    const struct {
        QRgb premultiplied;
        QRgb flattened;
    } cases[] = {
        {qRgba(0, 0, 0, 0), qRgb(255, 255, 255)}, // transparent: the white page
        {qRgba(10, 20, 30, 255), qRgb(10, 20, 30)}, // opaque: unchanged
        {qRgba(64, 0, 128, 128), qRgb(191, 127, 255)}, // half ink: c + (255 - a)
        {qRgba(1, 1, 1, 1), qRgb(255, 255, 255)},
    };
    QImage image(int(std::size(cases)), 1, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < int(std::size(cases)); ++i)
        reinterpret_cast<QRgb*>(image.scanLine(0))[i] = cases[i].premultiplied;
    PdfService::flattenOntoWhite(image);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(image.pixel(i, 0), cases[i].flattened) << i;
}

namespace {

// Holds every recognition call unanswered until the test answers it, so a
// test sees how many pages the pass has with the recogniser at once and can
// answer them out of page order. Puts the real plugin back when done.
class HeldRecognition {
public:
    struct Call {
        QString imagePath;
        toolkit::MethodResult result;
    };

    HeldRecognition()
    {
        toolkit::ChannelRegistry::instance().setMethodCallHandler(
            QString::fromLatin1(kVisionOcrChannelName),
            [this](const toolkit::MethodCall& call, const toolkit::MethodResult& result) {
                held.append(Call{call.arguments.toMap().value(QStringLiteral("imagePath")).toString(), result});
                ++calls;
                maxOutstanding = std::max(maxOutstanding, int(held.size()));
            });
    }
    ~HeldRecognition() { mirvanto::host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }

    // Answers every held call, the last one sent first; each page's text
    // names its image.
    void answerNewestFirst()
    {
        while (!held.isEmpty()) {
            const Call c = held.takeLast();
            c.result.success(QVariantMap{{QStringLiteral("fullText"), textFor(c.imagePath)},
                                         {QStringLiteral("words"), QVariantList{}},
                                         {QStringLiteral("lines"), QVariantList{}}});
        }
    }

    static QString textFor(const QString& imagePath)
    {
        return QStringLiteral("read ") + QFileInfo(imagePath).fileName();
    }

    QList<Call> held;
    int calls = 0;
    int maxOutstanding = 0;
};

} // namespace

class DocumentSessionPassTest : public DocumentSessionTest {
protected:
    static constexpr int kPages = 9;

    void importPages()
    {
        QStringList files;
        for (int i = 1; i <= kPages; ++i) {
            files.append(path(QStringLiteral("page%1.png").arg(i)));
            writeBytes(files.last(), noiseImage(200, 200, "png"));
        }
        m_ui.files = files;
        await(m_session->pickDocument());
        ASSERT_EQ(m_session->state().pageImagePaths.size(), kPages);
    }

    // Turns the event loop until `done` holds or a minute has passed.
    static bool spinUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(60000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

TEST_F(DocumentSessionPassTest, AFewPagesAreInFlightAndResultsStayInPageOrder)
{
    importPages();
    HeldRecognition recognition;
    QList<int> progress;
    QObject::connect(m_session.get(), &DocumentSession::changed, [&] {
        if (m_session->state().isScanning)
            progress.append(m_session->state().progressPage);
    });
    const int window = DocumentSession::recognitionPagesInFlight();
    ASSERT_GE(window, 2);

    QCoro::Task<void> pass = m_session->runAiShield();
    int answered = 0;
    while (answered < kPages) {
        const int expected = std::min(window, kPages - answered);
        ASSERT_TRUE(spinUntil([&] { return int(recognition.held.size()) == expected; }))
            << recognition.held.size() << " pages in flight, " << expected << " expected after " << answered
            << " answers";
        answered += expected;
        recognition.answerNewestFirst();
    }
    await(std::move(pass));

    const DocumentState& s = m_session->state();
    ASSERT_TRUE(s.scanComplete);
    EXPECT_EQ(recognition.calls, kPages);
    EXPECT_EQ(recognition.maxOutstanding, std::min(window, kPages));
    ASSERT_EQ(s.pageResults.size(), kPages);
    ASSERT_EQ(s.ocrResults.size(), kPages);
    for (int i = 0; i < kPages; ++i) {
        EXPECT_EQ(s.pageResults[i].pageNumber, i + 1);
        EXPECT_EQ(s.pageResults[i].text, HeldRecognition::textFor(s.pageImagePaths[i]));
        ASSERT_TRUE(s.ocrResults[i].has_value());
        EXPECT_EQ(s.ocrResults[i]->fullText, HeldRecognition::textFor(s.pageImagePaths[i]));
    }
    // "Processing page N of M" only moves forward, through every page.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    EXPECT_EQ(progress.last(), kPages);
    for (int page = 1; page <= kPages; ++page)
        EXPECT_TRUE(progress.contains(page)) << "page " << page << " never shown";
}

TEST_F(DocumentSessionPassTest, ClosingSendsNoFurtherPageAndDropsTheRepliesInFlight)
{
    importPages();
    HeldRecognition recognition;
    const int window = DocumentSession::recognitionPagesInFlight();

    QCoro::Task<void> pass = m_session->runAiShield();
    ASSERT_TRUE(spinUntil([&] { return int(recognition.held.size()) == window; }));
    m_session->closeDocument();
    recognition.answerNewestFirst();
    await(std::move(pass));
    // Replies of the pages in flight may still be on their way.
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(recognition.calls, window);
    const DocumentState& s = m_session->state();
    EXPECT_TRUE(s.pageResults.isEmpty());
    EXPECT_TRUE(s.ocrResults.isEmpty());
    EXPECT_FALSE(s.scanComplete);
    EXPECT_FALSE(s.isScanning);
    EXPECT_TRUE(m_library->documents().isEmpty());
}

// The Export chip works from the end of the scan, before the scan has stored
// the document: an export that finished meanwhile was never recorded with
// the entry, and deleting the document left it behind.
TEST_F(DocumentSessionPassTest, AnExportFinishedWhileTheScanStoresTheDocumentGoesWithTheEntry)
{
    importPages();
    HeldRecognition recognition;
    ASSERT_TRUE(m_library->documentsPath().has_value());
    ASSERT_TRUE(QDir().mkpath(*m_library->documentsPath()));
    const auto exportNamed = [&](const QString& name) {
        const QString file = *m_library->documentsPath() + QLatin1Char('/') + name;
        writeBytes(file, "%PDF-1.4\n");
        return file;
    };
    const QString before = exportNamed(QStringLiteral("unredacted_copy_20250101-101010-page1.pdf"));
    await(m_session->rememberExport(before));

    QCoro::Task<void> pass = m_session->runAiShield();
    ASSERT_TRUE(spinUntil([&] {
        recognition.answerNewestFirst();
        return m_session->state().scanComplete;
    }));
    // The scan is storing the document now; its entry does not exist yet.
    ASSERT_FALSE(m_session->state().libraryDocId.has_value());
    const QString during = exportNamed(QStringLiteral("redacted_20250101-101011-page1.pdf"));
    await(m_session->rememberExport(during));
    await(std::move(pass));

    ASSERT_TRUE(m_session->state().libraryDocId.has_value());
    const QString id = *m_session->state().libraryDocId;
    ASSERT_EQ(m_library->documents().size(), 1);
    EXPECT_EQ(m_library->documents().first()->exportFiles,
              (QStringList{QFileInfo(before).fileName(), QFileInfo(during).fileName()}));
    await(m_library->deleteDocument(id));
    EXPECT_FALSE(QFile::exists(before));
    EXPECT_FALSE(QFile::exists(during));
}
