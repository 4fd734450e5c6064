#pragma once

#include "app/library/library_document.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace mirvanto {

class LibraryService;
class ViewerPageView;
class ViewerThumbTile;

namespace ui {
class BusySpinner;
class ElidedLabel;
} // namespace ui

inline constexpr auto kPdfNotFound = "PDF file not found.";
inline constexpr auto kPdfNotOpened = "This document could not be opened.";
inline constexpr auto kViewingOriginal = "Viewing unredacted original";
inline constexpr auto kViewOriginalQuestion =
    "The original document contains unredacted PII. Are you sure you want to view it?";
inline constexpr auto kSendOriginalQuestion =
    "This will send the UNREDACTED original document, which may contain sensitive PII. Continue?";
inline constexpr double kViewerRenderScale = 2.0; // page pixels per point
inline constexpr int kViewerThumbWidth = 60;
// A Letter page at 2x is about 7.7 MB: the pages farthest from the one shown
// are dropped beyond this many, so paging through a long document cannot use
// up the memory. (Thumbnails are small and all kept.)
inline constexpr int kViewerCachedPages = 12;

// One library document, page by page: the redacted version when there is
// one, the original after a warning; paging by arrows, keys, drags, the
// thumbnail strip and "Go to page"; Send, Rename and Delete. Pages render on
// a worker thread, only those on screen.
class DocumentViewerScreen final : public QWidget {
    Q_OBJECT
public:
    // `onClose` leaves the viewer (after a deletion); null does nothing.
    DocumentViewerScreen(LibraryService& library, LibraryDocumentPtr document, std::function<void()> onClose,
                         QWidget* parent = nullptr);
    ~DocumentViewerScreen() override;

    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }
    bool showsRedacted() const { return m_showRedacted; }
    bool isLoading() const { return m_loading; }
    bool isZoomed() const { return m_zoomed; }
    const std::optional<QString>& error() const { return m_error; }
    // The file shown (absolute), empty while none is open.
    const QString& shownPath() const { return m_path; }
    // Whether page `index` has a rendered image in the current load.
    bool hasPageImage(int index) const { return m_pages.contains(index); }
    bool hasThumbImage(int index) const { return m_thumbs.contains(index); }
    // The page's zoom, 1 to 4.
    double zoomOf(int index) const;

    void goToPage(int index);

    // For the page view and the tiles.
    const QImage* pageImage(int index);
    const QImage* thumbImage(int index);
    bool pageFailed(int index) const { return m_failedPages.contains(index); }
    QSizeF pagePoints(int index) const { return m_pointSizes.value(index); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadPdf(bool forceOriginal = false);
    // Starts a render of a page not in the cache, unless one runs or its
    // failures used up their tries.
    void requestRender(int index, bool thumb);
    QCoro::Task<void> renderPage(int index, bool thumb);
    QCoro::Task<void> switchToOriginal();
    void switchToRedacted();
    QCoro::Task<void> jumpToPage();
    QCoro::Task<void> renameDocument();
    QCoro::Task<void> deleteDocument();
    QCoro::Task<void> shareDocument();
    void render();
    void renderTitle();
    void rebuildThumbs();
    void placeArrows();
    void attachToTopBar();
    void setZoomed(bool zoomed);

    LibraryService& m_library;
    LibraryDocumentPtr m_doc;
    std::function<void()> m_onClose;

    QString m_path;
    // The shown file as the renderer reads it: the library root and the stored path.
    QString m_root;
    QString m_relative;
    QList<QSizeF> m_pointSizes;
    int m_pageCount = 0;
    int m_currentPage = 0;
    bool m_showRedacted = true;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_zoomed = false;
    // Bumped by every load: a render of an earlier load never fills the caches.
    quint64 m_generation = 0;
    QHash<int, QImage> m_pages;
    QHash<int, QImage> m_thumbs;
    struct RenderFailure {
        int attempts = 0;
        QElapsedTimer since; // from the last failure
        bool repaintDue = false;
    };
    QSet<int> m_pendingPages, m_pendingThumbs;
    QHash<int, RenderFailure> m_failedPages, m_failedThumbs;

    QWidget* m_header = nullptr;
    ui::ElidedLabel* m_title = nullptr;
    QStackedWidget* m_body = nullptr;
    ui::BusySpinner* m_spinner = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_toggle = nullptr;
    QPushButton* m_toggleRedacted = nullptr;
    QPushButton* m_toggleOriginal = nullptr;
    QWidget* m_originalStrip = nullptr;
    ViewerPageView* m_pageView = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QScrollArea* m_thumbStrip = nullptr;
    QHBoxLayout* m_thumbRow = nullptr;
    QList<ViewerThumbTile*> m_tiles;
    QPushButton* m_pageInfo = nullptr;
    // The header lives in the page's top bar, outside this widget.
    QPointer<QPushButton> m_send;
    QLabel* m_lastSent = nullptr;
    QWidget* m_focusRing = nullptr;
    bool m_attached = false;
};

} // namespace mirvanto
