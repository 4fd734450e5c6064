// Pages read at their real resolution: a form with ruled boxes, a ruled table
// and a monospaced statement, imported as a PDF (rendered at 300 dpi) and as
// scans whose files record no usable density. Read as if it were a 70-dpi
// image, the page lost whole lines inside its rules, and nothing on them was
// found or covered.

#include "app/assistant/redaction_intent_parser.h"
#include "app/workspace/document_session.h"
#include "app/workspace/vision_ocr_channel.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include "support/await.h"
#include "support/jpeg_fixtures.h"
#include "support/ruled_form.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mirvanto;
using test::await;

namespace {

class SilentUi final : public DocumentSessionUi {
public:
    QStringList files;
    QStringList snackBars;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    void showSnackBar(const QString& text) override { snackBars.append(text); }
    void showAiDisclaimer(const QString&) override {}
};

QByteArray encoded(const QImage& image, const char* format, int dotsPerInch = 0)
{
    QImage tagged = image;
    if (dotsPerInch > 0) {
        tagged.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
        tagged.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(92);
    writer.write(tagged);
    return bytes;
}

// The pieces of a value a reader could still use: its runs of three or more
// letters or digits ("(503) 555-0187" -> "503", "555", "0187").
QStringList readablePieces(const QString& value)
{
    static const QRegularExpression run(QStringLiteral("[A-Za-z0-9]{3,}"));
    QStringList pieces;
    for (auto it = run.globalMatch(value); it.hasNext();)
        pieces.append(it.next().captured());
    return pieces;
}

// Recognised text with its spacing folded, so a value split over two words
// or read with a space more or less is still found.
QString folded(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s+"))); }

class RecognitionResolutionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_library = std::make_unique<LibraryService>(m_dir.path() + QStringLiteral("/support"));
        await(m_library->init());
        m_session = std::make_unique<DocumentSession>(&m_ui, nullptr, *m_library);
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Imports `file` (written here by its name), recognises it, runs "Redact
    // all PII" and exports it.
    void readAndCover(const QString& file);

    QTemporaryDir m_dir;
    SilentUi m_ui;
    std::unique_ptr<LibraryService> m_library;
    std::unique_ptr<DocumentSession> m_session;
};

} // namespace

void RecognitionResolutionTest::readAndCover(const QString& file)
{
    if (file == QLatin1String("form.pdf")) {
        ASSERT_TRUE(test::writeRuledFormPdf(path(file)));
    } else if (file == QLatin1String("scan 300 dpi untagged.png")) {
        write(file, test::withoutPngDensity(encoded(test::ruledFormImage(300), "png")));
    } else if (file == QLatin1String("scan 200 dpi untagged.png")) {
        write(file, test::withoutPngDensity(encoded(test::ruledFormImage(200), "png")));
    } else if (file == QLatin1String("scan 300 dpi tagged 72.jpg")) {
        write(file, encoded(test::ruledFormImage(300), "jpeg", 72));
    } else {
        FAIL() << "no such case";
    }
    m_ui.files = {path(file)};
    await(m_session->pickDocument());
    ASSERT_EQ(m_session->state().pageImagePaths.size(), 1) << m_ui.snackBars.join(u'\n').toStdString();
    if (file.endsWith(QLatin1String(".pdf"))) {
        // The rendered page records the resolution it was rendered at.
        QImageReader page(m_session->state().pageImagePaths[0]);
        EXPECT_EQ(qRound(page.read().dotsPerMeterX() * 0.0254), 300);
    }

    await(m_session->runAiShield());
    const DocumentState& s = m_session->state();
    ASSERT_TRUE(s.scanComplete);
    ASSERT_TRUE(s.ocrResults.value(0).has_value());
    const OcrResult& page = *s.ocrResults[0];
    const QString read = folded(page.fullText);
    for (const test::FormValue& v : test::ruledFormValues())
        EXPECT_TRUE(read.contains(folded(v.text))) << "not read: " << v.text.toStdString() << "\n"
                                                   << page.fullText.toStdString();

    m_session->handOverToBridge();
    await(m_session->bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    const PageExportRects rects = m_session->bridge().getExportRects(0);

    // On screen: every word of every value lies under a box.
    for (const test::FormValue& v : test::ruledFormValues()) {
        const QStringList pieces = readablePieces(v.text);
        for (const OcrElement& w : page.words) {
            if (!std::any_of(pieces.begin(), pieces.end(), [&](const QString& p) { return w.text.contains(p); }))
                continue;
            const bool covered = std::any_of(rects.rects.begin(), rects.rects.end(), [&](const Rect& r) {
                return r.left <= w.boundingBox.left + 2 && r.top <= w.boundingBox.top + 2
                    && r.right >= w.boundingBox.right - 2 && r.bottom >= w.boundingBox.bottom - 2;
            });
            EXPECT_TRUE(covered) << v.category.toStdString() << " word left uncovered: " << w.text.toStdString();
        }
    }

    // In the export: read back, nothing of any value is left.
    const QString exported =
        await(m_session->exportService().generateImagePdf({s.pageImagePaths[0]}, QFileInfo(file).fileName(),
                                                          {rects.angles}, {rects.rects}, false))
            .path;
    QFile pdf(exported);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray exportedPage = test::firstPageImage(pdf.readAll());
    pdf.close();
    QFile::remove(exported);
    const QString check = path(QStringLiteral("exported page.png"));
    ASSERT_TRUE(QImage::fromData(exportedPage).save(check));
    const OcrResult again = await(OcrService().extractText(check));
    EXPECT_TRUE(again.fullText.contains(QStringLiteral("Riverside"))) << again.fullText.toStdString();
    const QString readAgain = folded(again.fullText);
    for (const test::FormValue& v : test::ruledFormValues())
        for (const QString& piece : readablePieces(v.text))
            EXPECT_FALSE(readAgain.contains(piece))
                << v.category.toStdString() << " still readable in the export: " << piece.toStdString();
}

// A loop rather than a parameterised suite: the suite's tests run in the
// order of their files, before a later file's test starts a child process
// (ThreadSanitizer refuses new threads after a fork).
TEST_F(RecognitionResolutionTest, EveryValueInsideTheRulesIsReadAndCovered)
{
    for (const char* file :
         {"form.pdf", "scan 300 dpi untagged.png", "scan 200 dpi untagged.png", "scan 300 dpi tagged 72.jpg"}) {
        SCOPED_TRACE(file);
        readAndCover(QString::fromLatin1(file));
        m_session->closeDocument();
    }
}
