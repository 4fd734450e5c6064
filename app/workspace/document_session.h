#pragma once

#include "app/engine/copilot_bridge.h"
#include "app/library/library_service.h"
#include "app/workspace/export_service.h"
#include "app/workspace/ocr_result.h"
#include "app/workspace/page_canvas_handle.h"
#include "app/workspace/pdf_service.h"
#include "app/workspace/vision_ocr_channel.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace mirvanto {

class AiService;

inline constexpr auto kImportCopyPrefix = "mirvanto_import_";
// Smaller image files hold too few pixels for recognition (bytes on disk).
inline constexpr qint64 kMinImageBytes = 50'000;
inline constexpr auto kTooLowResolutionSuffix =
    " resolution is too low for text detection. Try scanning with the camera instead.";
inline constexpr auto kNotAnImageSuffix = " could not be read as an image — skipping.";
// Around the quoted file name: a JPEG cut off part-way is imported as far as it goes.
inline constexpr auto kPartMissingPrefix = "Part of the image in ";
inline constexpr auto kPartMissingSuffix = " is missing; the rest was imported.";
inline constexpr auto kPasswordProtectedSuffix = " is password-protected — skipping.";
inline constexpr auto kProcessingFailedMessage = "Processing failed.";
inline constexpr auto kScanFailedMessage = "Scan failed. Please try again.";
inline constexpr auto kLibrarySaveFailedMessage = "The document could not be saved to the library.";
inline constexpr auto kAiDisclaimer =
    "Automatic detection can make mistakes — tap any black bar to review and reveal it.";
inline constexpr int kOcrPreviewChars = 500;
// The host's recogniser runs at most this many engines for each of its two
// passes, however many cores there are.
inline constexpr int kMaxRecognitionEnginesPerPass = 4;

// The outcome of the recognition pass for one page: exactly one of text and
// error is present.
struct PageResult {
    int pageNumber = 0; // 1-based
    std::optional<QString> text;
    std::optional<QString> error;
};

// What the document session needs from its screen: the open-file dialog and
// the snack bars. The Scanner screen supplies the real ones; tests their own.
class DocumentSessionUi {
public:
    virtual ~DocumentSessionUi() = default;
    // Several files, filtered to pdf, png, jpg and jpeg; empty when cancelled.
    // May throw when the dialog itself fails.
    virtual QCoro::Task<QStringList> pickFiles() = 0;
    // A plain snack bar; shown only while the screen is mounted.
    virtual void showSnackBar(const QString& text) = 0;
    // The floating 5-second disclaimer above the toolbar.
    virtual void showAiDisclaimer(const QString& text) = 0;
};

// The per-document state the Scanner views are drawn from. Pages are in
// import order; indices 0-based, page numbers 1-based.
struct DocumentState {
    std::optional<QString> sourcePath;
    std::optional<QString> lastExportPath; // the PDF the last export wrote
    // The file the user got from the last export: the copy Save As wrote, or
    // the exported PDF once printed or shared. Unset until then.
    std::optional<QString> deliveredPath;
    bool isBusy = false;
    bool isExporting = false;
    bool scanComplete = false;
    bool isScanning = false;
    QList<PageResult> pageResults;
    QList<std::optional<OcrResult>> ocrResults;
    QStringList pageImagePaths; // grows together with canvasKeys
    QList<PageCanvasKeyPtr> canvasKeys;
    int totalPages = 0;
    int progressPage = 0; // page being rendered or recognised, 1-based; 0 when none
    int currentPage = 0;
    std::optional<QString> libraryDocId;
    QSet<QString> tempFiles;
    bool fitToScreen = false;
};

// The open document of the Scanner screen without its widgets: import of
// PDF and image files into page images, the recognition pass over every page
// and the hand-off to the library and to the detection engine. It owns the
// page images and temporary files, the recognition results and the one
// CopilotBridge of the screen.
//
// Closing the document (or starting a new import) abandons an import or a
// recognition pass still running: nothing of it reaches a later document,
// and the files it makes afterwards are deleted at once.
class DocumentSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentSession)
public:
    DocumentSession(DocumentSessionUi* ui, AiService* aiService, LibraryService& library = LibraryService::instance(),
                    QObject* parent = nullptr);
    // Deletes the temporary files of the open document.
    ~DocumentSession() override;

    const DocumentState& state() const { return m_state; }
    CopilotBridge& bridge() { return m_bridge; }
    const ExportService& exportService() const { return m_exportService; }
    LibraryService& library() { return m_library; }

    // The import started by "Browse Files".
    QCoro::Task<void> pickDocument();
    // The recognition pass ("AI Shield") started by "Scan". Never fails.
    QCoro::Task<void> runAiShield();
    // "Back" and "Close": drops the open document and shows the dashboard.
    void closeDocument();
    void cleanupTempImages();
    // Hands the pages to the bridge, as every build of the results view does.
    void handOverToBridge();

    void setCurrentPage(int page);
    void setFitToScreen(bool fit);
    void setExporting(bool exporting);
    void setLastExportPath(std::optional<QString> path);
    void setDeliveredPath(std::optional<QString> path);
    // What the toolbar names under its row: deliveredPath, unless the
    // document's library entry has been deleted since (its exports went
    // with it).
    std::optional<QString> exportToShow() const;
    // Remembers a PDF just exported from the open document with its library
    // entry, so that deleting the document deletes it too. Before the scan
    // has stored the document the path waits, and is remembered once the
    // entry exists. Fails as the library's save does.
    QCoro::Task<void> rememberExport(QString path);

    // How many pages the recognition pass keeps with the recogniser at
    // once on this machine (its usable cores): enough for every engine to
    // have a page, and a bound on the decoded pages held meanwhile.
    static int recognitionPagesInFlight();

    // "Tax Return.2024.pdf" at the end of a path -> "Tax Return.2024".
    static QString titleFromPath(const QString& path);
    // "Pages 3, 7 and 28–60 of "a.pdf" could not be imported." (1-based pages, ascending).
    // `reason` (a sentence, may be empty) follows: "… could not be imported. The disk is full."
    static QString droppedPagesMessage(const QString& fileName, const QList<int>& pages, const QString& reason = {});
    // "\"big.png\" is too large to open (20000 × 20000 pixels; images up to 1024 MB decoded) — skipping."
    static QString tooLargeImageMessage(const QString& fileName, QSize pixels);

signals:
    // Any field of state() changed; the screen rebuilds.
    void changed();

private:
    QCoro::Task<void> renderPdfToImages(QString path, quint64 generation);
    QCoro::Task<std::pair<PageResult, std::optional<OcrResult>>> processImageForPage(QString imagePath, int pageNumber);
    QCoro::Task<void> saveToLibrary(quint64 generation);
    void resetDocumentState();
    void appendPage(const QString& imagePath);
    void showSnackBar(const QString& text);

    DocumentSessionUi* m_ui;
    AiService* m_aiService;
    LibraryService& m_library;
    OcrService m_ocrService;
    ExportService m_exportService;
    CopilotBridge m_bridge;
    DocumentState m_state;
    // Exports of the open document made before it had a library entry. One
    // list per document, replaced (not emptied) when the document is
    // dropped: a save still storing the dropped one keeps its own list.
    std::shared_ptr<QStringList> m_exportsBeforeEntry = std::make_shared<QStringList>();
    // Moves on whenever the open document is dropped; work that started
    // under an older value is abandoned.
    quint64 m_generation = 0;
};

} // namespace mirvanto
