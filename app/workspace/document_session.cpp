#include "app/workspace/document_session.h"

#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/utils/error_reasons.h"
#include "app/utils/logging.h"
#include "app/workspace/page_image_reader.h"
#include "app/workspace/page_jpeg.h"
#include "app/workspace/temp_files.h"
#include "toolkit/method_channel.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <deque>

namespace mirvanto {

namespace {

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// The extension of a file name (never of the folders above it), in lower case.
QString extensionOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// "3", "3 and 5", "2, 5 and 7", with runs of three or more as "28–60".
QString pageList(const QList<int>& pages)
{
    QStringList pieces;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        if (j - i >= 2) {
            pieces.append(QString::number(pages[i]) + QChar(0x2013) + QString::number(pages[j]));
        } else {
            for (qsizetype k = i; k <= j; ++k)
                pieces.append(QString::number(pages[k]));
        }
        i = j + 1;
    }
    if (pieces.size() == 1)
        return pieces.first();
    const QString last = pieces.takeLast();
    return pieces.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

QString DocumentSession::droppedPagesMessage(const QString& fileName, const QList<int>& pages, const QString& reason)
{
    const bool one = pages.size() == 1;
    return withReason((one ? QStringLiteral("Page ") : QStringLiteral("Pages ")) + pageList(pages)
                          + QStringLiteral(" of ") + quoted(fileName) + QStringLiteral(" could not be imported."),
                      reason);
}

QString DocumentSession::tooLargeImageMessage(const QString& fileName, QSize pixels)
{
    return quoted(fileName)
        + QString::fromUtf8(" is too large to open (%1 × %2 pixels; images up to %3 MB decoded) — skipping.")
              .arg(pixels.width())
              .arg(pixels.height())
              .arg(kPageImageAllocationLimitMb);
}

DocumentSession::DocumentSession(DocumentSessionUi* ui, AiService* aiService, LibraryService& library, QObject* parent)
    : QObject(parent)
    , m_ui(ui)
    , m_aiService(aiService)
    , m_library(library)
    , m_bridge([aiService] { return aiService && aiService->isReady(); })
{
    m_bridge.setAiService(aiService);
    PdfPageImporter::tuneAllocator();
    // Read at each command, so a switch on the dashboard reaches the next one.
    m_bridge.setFullLineStyleSource([] { return RedactionSettings::instance().style == RedactionStyle::fullLine; });
}

DocumentSession::~DocumentSession() { cleanupTempImages(); }

void DocumentSession::showSnackBar(const QString& text)
{
    if (m_ui)
        m_ui->showSnackBar(text);
}

QString DocumentSession::titleFromPath(const QString& path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]+$"));
    const QStringList pieces = path.split(separators);
    QString name = pieces.isEmpty() ? QString() : pieces.last();
    return name.remove(lastExtension);
}

void DocumentSession::cleanupTempImages()
{
    for (const QString& path : std::as_const(m_state.tempFiles)) {
        QString error;
        if (!TempFiles::remove(path, &error))
            qDebug().noquote() << QStringLiteral("Temp cleanup failed for %1: %2").arg(path, error);
    }
    m_state.tempFiles.clear();
}

void DocumentSession::resetDocumentState()
{
    ++m_generation;
    m_state.pageResults = {};
    m_state.ocrResults = {};
    m_state.pageImagePaths = {};
    m_state.canvasKeys = {};
    m_state.totalPages = 0;
    m_state.progressPage = 0;
    m_state.currentPage = 0;
    m_state.lastExportPath.reset();
    m_state.deliveredPath.reset();
    m_state.scanComplete = false;
    m_state.isScanning = false;
    m_state.libraryDocId.reset();
    m_exportsBeforeEntry = std::make_shared<QStringList>();
    m_library.openDocumentId.reset();
    m_bridge.resetForNewDocument();
    // The reset keeps the pages' texts, words and images; a chat opened from
    // the dashboard must find no document, not the one just dropped.
    m_bridge.setCanvasKeys({});
    m_bridge.setPageTexts({});
    m_bridge.setPageOcrElements({});
    m_bridge.setPageOcrLines({});
    m_bridge.setPageImagePaths({});
}

void DocumentSession::closeDocument()
{
    cleanupTempImages();
    resetDocumentState();
    m_state.pageImagePaths = {};
    m_state.sourcePath.reset();
    // Whatever import or pass was running is abandoned with the document.
    m_state.isBusy = false;
    emit changed();
}

void DocumentSession::appendPage(const QString& imagePath)
{
    m_state.pageImagePaths.append(imagePath);
    m_state.canvasKeys.append(std::make_shared<PageCanvasKey>());
}

void DocumentSession::setCurrentPage(int page)
{
    m_state.currentPage = page;
    emit changed();
}
void DocumentSession::setFitToScreen(bool fit)
{
    m_state.fitToScreen = fit;
    emit changed();
}
void DocumentSession::setExporting(bool exporting)
{
    m_state.isExporting = exporting;
    emit changed();
}
void DocumentSession::setLastExportPath(std::optional<QString> path)
{
    m_state.lastExportPath = std::move(path);
    emit changed();
}
void DocumentSession::setDeliveredPath(std::optional<QString> path)
{
    m_state.deliveredPath = std::move(path);
    emit changed();
}

std::optional<QString> DocumentSession::exportToShow() const
{
    if (!m_state.deliveredPath || !m_state.libraryDocId)
        return m_state.deliveredPath;
    const QString id = *m_state.libraryDocId;
    for (const LibraryDocumentPtr& d : m_library.documents())
        if (d->id == id)
            return m_state.deliveredPath;
    return std::nullopt;
}

QCoro::Task<void> DocumentSession::rememberExport(QString path)
{
    if (!m_state.libraryDocId) {
        // The scan's save records it with the entry, also when the save is
        // already under way.
        m_exportsBeforeEntry->append(path);
        co_return;
    }
    const QString id = *m_state.libraryDocId;
    QCoro::Task<void> recording = m_library.recordExport(id, path);
    co_await recording;
}

QCoro::Task<void> DocumentSession::pickDocument()
{
    QPointer<DocumentSession> self(this);
    cleanupTempImages();
    resetDocumentState();
    const quint64 generation = m_generation;
    m_state.isBusy = true;
    emit changed();

    QStringList files;
    bool dialogFailed = false;
    try {
        auto picking = m_ui->pickFiles();
        files = co_await picking;
    } catch (const std::exception& e) {
        dialogFailed = true;
        qDebug().noquote() << QString::fromLatin1("Pipeline error: %1").arg(QString::fromUtf8(e.what()));
    }
    if (!self || generation != m_generation)
        co_return;
    if (dialogFailed)
        showSnackBar(QString::fromLatin1(kProcessingFailedMessage));

    if (!files.isEmpty()) {
        m_state.sourcePath = files.first();
        emit changed();
        // The document is named after, and kept in the library as, the
        // first file that gave pages, not a first file that was refused.
        bool sourceGavePages = false;
        for (const QString& path : std::as_const(files)) {
            const qsizetype pagesBefore = m_state.pageImagePaths.size();
            const QString name = QFileInfo(path).fileName();
            qCDebug(lcContent).noquote() << QString::fromLatin1("Selected file: %1").arg(path);
            const QString ext = extensionOf(path);
            QString failure;
            bool locked = false;
            try {
                if (ext == QLatin1String("pdf")) {
                    auto rendering = renderPdfToImages(path, generation);
                    co_await rendering;
                } else {
                    QFile file(path);
                    if (!file.open(QIODevice::ReadOnly))
                        throw std::runtime_error(file.errorString().toStdString());
                    const QByteArray bytes = file.readAll();
                    if (file.error() != QFileDevice::NoError)
                        throw std::runtime_error(file.errorString().toStdString());
                    qCDebug(lcContent).noquote()
                        << QString::fromLatin1("Import: %1 bytes from %2").arg(bytes.size()).arg(name);
                    bool decodes = true;
                    bool cutShort = false;
                    {
                        // Decoded in full off the UI thread, whatever its size: a
                        // file that only looks like an image would otherwise fail
                        // at recognition, or a small one be called low-resolution.
                        // A JPEG cut off part-way decodes, grey where data is
                        // missing: it is imported, and the person told. An image
                        // past the decoder's limit is named as too large.
                        struct Checked {
                            QString error;
                            JpegCompleteness completeness = JpegCompleteness::notJpeg;
                            QSize tooLarge;
                        };
                        QFuture<Checked> check = QtConcurrent::run([bytes] {
                            Checked out;
                            if (!decodesAsPageImage(bytes, &out.error, &out.tooLarge)) {
                                if (out.error.isEmpty())
                                    out.error = QStringLiteral("unknown error");
                                return out;
                            }
                            out.completeness = jpegCompleteness(bytes);
                            out.error = out.completeness == JpegCompleteness::headerOnly
                                ? QStringLiteral("no image data after the JPEG header")
                                : QString();
                            return out;
                        });
                        const Checked checked = co_await check;
                        if (!self || generation != m_generation)
                            co_return;
                        const QString decodeError = checked.error;
                        decodes = decodeError.isNull();
                        cutShort = checked.completeness == JpegCompleteness::cutShort;
                        if (!decodes) {
                            qDebug().noquote()
                                << QString::fromLatin1("Import: image does not decode: %1").arg(decodeError);
                            showSnackBar(checked.tooLarge.isValid()
                                             ? tooLargeImageMessage(name, checked.tooLarge)
                                             : quoted(name) + QString::fromUtf8(kNotAnImageSuffix));
                        }
                    }
                    if (!decodes) {
                        // refused above, with its message
                    } else if (bytes.size() >= kMinImageBytes) {
                        const QString copy = TempFiles::createExclusive(QString::fromLatin1(kImportCopyPrefix),
                                                                        QLatin1Char('.') + ext, bytes);
                        m_state.tempFiles.insert(copy);
                        qDebug().noquote() << QString::fromUtf8("Import: saved full-res copy → %1").arg(copy);
                        appendPage(copy);
                        m_state.totalPages = int(m_state.pageImagePaths.size());
                        emit changed();
                        if (cutShort)
                            showSnackBar(QString::fromLatin1(kPartMissingPrefix) + quoted(name)
                                         + QString::fromLatin1(kPartMissingSuffix));
                    } else {
                        qDebug().noquote()
                            << QString::fromLatin1("Import: image too small for OCR (%1 bytes)").arg(bytes.size());
                        showSnackBar(quoted(name) + QString::fromUtf8(kTooLowResolutionSuffix));
                    }
                }
            } catch (const PdfPasswordException& e) {
                locked = true;
                failure = e.message();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            if (!self || generation != m_generation)
                co_return; // closed meanwhile: nothing more of this import
            if (locked) {
                qDebug().noquote() << QString::fromLatin1("Failed to process a file: %1").arg(failure);
                showSnackBar(quoted(name) + QString::fromUtf8(kPasswordProtectedSuffix));
            } else if (!failure.isNull()) {
                qCDebug(lcContent).noquote()
                    << QString::fromLatin1("Failed to process %1: %2").arg(quoted(name), failure);
                qDebug().noquote() << QString::fromLatin1("Failed to process a file: %1").arg(failure);
                showSnackBar(withReason(QString::fromLatin1("Could not open ") + quoted(name)
                                            + QString::fromUtf8(" — skipping."),
                                        reasonInErrorText(failure)));
            }
            if (!sourceGavePages && m_state.pageImagePaths.size() > pagesBefore) {
                sourceGavePages = true;
                if (m_state.sourcePath != path) {
                    m_state.sourcePath = path;
                    emit changed();
                }
            }
        }
    }
    m_state.isBusy = false;
    emit changed();
}

QCoro::Task<void> DocumentSession::renderPdfToImages(QString path, quint64 generation)
{
    QPointer<DocumentSession> self(this);
    QCoro::Task<std::unique_ptr<PdfPageImporter>> opening = PdfPageImporter::open(path);
    const std::unique_ptr<PdfPageImporter> importer = co_await opening;
    if (!self || generation != m_generation)
        co_return;
    const int pageCount = importer->pageCount();
    m_state.totalPages = int(m_state.pageImagePaths.size()) + pageCount;
    emit changed();
    QList<int> dropped;
    QString reason; // the first that says why, for all of them
    for (int n = 1; n <= pageCount; ++n) {
        m_state.progressPage = n;
        emit changed();
        QCoro::Task<PdfPageImporter::Page> rendering = importer->renderPage(n);
        const PdfPageImporter::Page page = co_await rendering;
        if (!self || generation != m_generation) {
            if (!page.path.isEmpty())
                TempFiles::remove(page.path); // made for a document that is gone
            co_return;
        }
        if (page.path.isEmpty()) {
            qDebug().noquote() << QString::fromLatin1("PDF page %1 render failed: %2").arg(n).arg(page.error);
            dropped.append(n);
            if (reason.isEmpty())
                reason = reasonInErrorText(page.error);
            continue;
        }
        m_state.tempFiles.insert(page.path);
        appendPage(page.path);
        emit changed();
    }
    // Pages that could not be made are named; the others stay.
    if (!dropped.isEmpty())
        showSnackBar(droppedPagesMessage(QFileInfo(path).fileName(), dropped, reason));
}

QCoro::Task<std::pair<PageResult, std::optional<OcrResult>>> DocumentSession::processImageForPage(QString imagePath,
                                                                                                  int pageNumber)
{
    std::optional<OcrResult> result;
    QString error;
    try {
        auto recognising = m_ocrService.extractText(imagePath);
        result = co_await recognising;
    } catch (const toolkit::PlatformException& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    std::pair<PageResult, std::optional<OcrResult>> outcome;
    outcome.first.pageNumber = pageNumber;
    if (result) {
        outcome.first.text = result->fullText;
        outcome.second = std::move(result);
    } else {
        qDebug().noquote() << QString::fromLatin1("Image processing failed for page %1: %2").arg(pageNumber).arg(error);
        outcome.first.error = error;
    }
    co_return outcome;
}

QCoro::Task<void> DocumentSession::runAiShield()
{
    if (m_state.pageImagePaths.isEmpty() || m_state.isScanning)
        co_return;
    QPointer<DocumentSession> self(this);
    const quint64 generation = m_generation;
    const QStringList pages = m_state.pageImagePaths;
    m_state.isScanning = true;
    m_state.isBusy = true;
    m_state.pageResults = {};
    m_state.ocrResults = {};
    m_state.progressPage = 0;
    m_state.totalPages = int(pages.size());
    emit changed();

    QString failure;
    try {
        // A few pages are with the recogniser at once, so that its engines
        // read them side by side; replies are taken, and results kept, in
        // page order. When the pass ends early the pages still in flight
        // finish on their own and their replies are dropped.
        const int window = recognitionPagesInFlight();
        std::deque<QCoro::Task<std::pair<PageResult, std::optional<OcrResult>>>> inFlight;
        qsizetype sent = 0;
        for (int i = 0; i < pages.size(); ++i) {
            if (!self || generation != m_generation)
                co_return; // screen gone or document closed: the pass ends here
            while (sent < pages.size() && sent < i + window) {
                QCoro::Task<std::pair<PageResult, std::optional<OcrResult>>> sending =
                    processImageForPage(pages[sent], int(sent) + 1);
                inFlight.push_back(std::move(sending));
                ++sent;
            }
            m_state.progressPage = i + 1;
            emit changed();
            QCoro::Task<std::pair<PageResult, std::optional<OcrResult>>> next = std::move(inFlight.front());
            inFlight.pop_front();
            // No structured binding here: GCC 12 mishandles them across co_await.
            std::pair<PageResult, std::optional<OcrResult>> processed = co_await next;
            PageResult pageResult = processed.first;
            std::optional<OcrResult> ocr = std::move(processed.second);
            if (!self || generation != m_generation)
                co_return;
            qDebug().noquote() << QString::fromUtf8(
                                      "Page %1: OCR mapped %2 word(s) — awaiting user redaction commands.")
                                      .arg(i + 1)
                                      .arg(ocr ? ocr->words.size() : 0);
            qCDebug(lcContent).noquote() << QString::fromLatin1("OCR TEXT PREVIEW: ")
                    + pageResult.text.value_or(QString()).left(kOcrPreviewChars);
            m_state.pageResults.append(pageResult);
            m_state.ocrResults.append(std::move(ocr));
            emit changed();
        }
        m_state.scanComplete = true;
        emit changed();

        QStringList failed;
        for (const PageResult& r : std::as_const(m_state.pageResults))
            if (r.error)
                failed.append(QString::number(r.pageNumber));
        if (!failed.isEmpty())
            showSnackBar(QString::fromLatin1("OCR failed on %1 page(s) (%2). Those pages were not scanned for PII.")
                             .arg(failed.size())
                             .arg(failed.join(QString::fromLatin1(", "))));
        if (!m_state.pageResults.isEmpty() && m_state.sourcePath) {
            auto saving = saveToLibrary(generation);
            co_await saving;
        }
        if (!self || generation != m_generation)
            co_return;
        if (m_ui)
            m_ui->showAiDisclaimer(QString::fromUtf8(kAiDisclaimer));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || generation != m_generation)
        co_return;
    if (!failure.isNull()) {
        qDebug().noquote() << QString::fromLatin1("AI Shield error: %1").arg(failure);
        showSnackBar(QString::fromLatin1(kScanFailedMessage));
    }
    m_state.isScanning = false;
    m_state.isBusy = false;
    emit changed();
}

int DocumentSession::recognitionPagesInFlight()
{
    // The recogniser reads a page whole on one engine of each of its two
    // passes, with at most kMaxRecognitionEnginesPerPass engines a pass and
    // never more engines than cores; one page more waits decoded, so that an
    // engine that ends a page starts the next at once.
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(cores / 2, 1, kMaxRecognitionEnginesPerPass) + 1;
}

QCoro::Task<void> DocumentSession::saveToLibrary(quint64 generation)
{
    if (m_state.pageResults.isEmpty() || !m_state.sourcePath)
        co_return;
    QPointer<DocumentSession> self(this);
    const QString source = *m_state.sourcePath;
    const QString title = titleFromPath(source);
    const bool isPdf = source.toLower().endsWith(QString::fromLatin1(".pdf"));
    try {
        // Arguments are plain locals: GCC 12 mishandles temporaries of a
        // conditional expression inside a co_await.
        const int pageCount = int(m_state.pageResults.size());
        std::optional<QStringList> imagePaths;
        std::optional<QString> sourcePath;
        if (isPdf)
            sourcePath = source;
        else
            imagePaths = m_state.pageImagePaths;
        // This document's list: a document closed while it is stored has its
        // entry, and its exports go with that entry. Exports that finish
        // while it is stored (the Export chip works from the end of the
        // scan) join the list and are recorded below too.
        const std::shared_ptr<QStringList> exportsBefore = m_exportsBeforeEntry;
        LibraryService& library = m_library;
        QCoro::Task<LibraryDocumentPtr> creation = m_library.createDocument(pageCount, imagePaths, sourcePath, title);
        const LibraryDocumentPtr entry = co_await creation;
        while (!exportsBefore->isEmpty()) {
            const QString exported = exportsBefore->takeFirst();
            // The entry is stored either way; a failure here leaves only
            // that export behind when the document is deleted.
            try {
                QCoro::Task<void> recording = library.recordExport(entry->id, exported);
                co_await recording;
            } catch (const std::exception& e) {
                qDebug().noquote() << QString::fromLatin1("Library: an export could not be remembered: %1")
                                          .arg(QString::fromUtf8(e.what()));
            }
        }
        if (!self || generation != m_generation)
            co_return; // the entry stays in the library; it is just not the open one
        // From here exports are recorded with the entry at once.
        m_state.libraryDocId = entry->id;
        m_library.openDocumentId = entry->id;
        qCDebug(lcContent).noquote()
            << QString::fromLatin1("Library: saved %1 (%2 pages)").arg(quoted(entry->title)).arg(entry->pageCount);
        qDebug().noquote() << QString::fromLatin1("Library: saved a document (%1 pages)").arg(entry->pageCount);
    } catch (const std::exception& e) {
        const QString failure = QString::fromUtf8(e.what());
        qDebug().noquote() << QString::fromLatin1("Library save failed: %1").arg(failure);
        // Said only when the reason is one the user can act on: the document
        // is not in the library, and a full disk is why.
        const QString reason = reasonInErrorText(failure);
        if (!reason.isEmpty() && self && generation == m_generation)
            showSnackBar(withReason(QString::fromLatin1(kLibrarySaveFailedMessage), reason));
    }
}

void DocumentSession::handOverToBridge()
{
    QStringList texts;
    QList<QList<OcrElement>> words;
    QList<QList<OcrElement>> lines;
    for (const std::optional<OcrResult>& r : std::as_const(m_state.ocrResults)) {
        texts.append(r ? r->fullText : QString());
        words.append(r ? r->words : QList<OcrElement>{});
        lines.append(r ? r->lines : QList<OcrElement>{});
    }
    QList<std::optional<QString>> paths;
    for (const QString& p : std::as_const(m_state.pageImagePaths))
        paths.append(p);
    m_bridge.setCanvasKeys(m_state.canvasKeys);
    m_bridge.setPageTexts(texts);
    m_bridge.setPageOcrElements(words);
    m_bridge.setPageOcrLines(lines);
    m_bridge.setPageImagePaths(paths);
}

} // namespace mirvanto
