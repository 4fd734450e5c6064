#pragma once

#include "app/ui/kit/shell_context.h"
#include "app/ui/kit/snack_bar.h"
#include "app/workspace/document_session.h"
#include "app/workspace/page_canvas_model.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QStackedLayout;
class QToolButton;

namespace mirvanto {

class ExportActions;
class FloatingToolbar;
class MainDashboard;
class PageCanvasModel;
class PageCanvasWidget;
class PageView;

// The Scanner tab: the dashboard with no document open, the raw view of the
// imported pages, and the results view after a recognition pass, over one
// DocumentSession. It hands the recognised pages to the session's bridge
// whenever the results view is shown, and keeps one canvas slot per page.
class DocumentPickerScreen final : public QWidget, public DocumentSessionUi {
    Q_OBJECT
public:
    enum class View { dashboard, raw, results };

    explicit DocumentPickerScreen(ShellContext& ctx, QWidget* parent = nullptr);
    ~DocumentPickerScreen() override;

    DocumentSession& session() { return *m_session; }
    View view() const { return m_view; }
    // The model of page `index` while it exists, else null.
    PageCanvasModel* canvasModel(int index) const;
    // The canvas widget on screen for the shown page, else null.
    PageCanvasWidget* shownCanvas() const;
    FloatingToolbar* toolbar() const { return m_toolbar; }

    // DocumentSessionUi
    QCoro::Task<QStringList> pickFiles() override;
    void showSnackBar(const QString& text) override;
    void showAiDisclaimer(const QString& text) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Back from the Library tab, where the document may have been deleted.
    void showEvent(QShowEvent* event) override;

private:
    struct CanvasSlot;

    QWidget* buildWorkspace();
    QWidget* buildHeader();
    QWidget* buildPage(int index);
    QWidget* buildRawPage(int index);
    QWidget* buildResultsPage(int index);
    PageCanvasWidget* makeCanvas(int index, bool results);

    void refresh();
    void refreshSoon();
    void refreshToolbar();
    void syncSlots();
    void disposeSlots();
    void onPageLeft(int index);
    void updateMount(int index);
    PageCanvasModel* ensureModel(int index, bool results);
    PageCanvasConfig configFor(int index, bool results);
    void goToPage(int index);
    void focusShownCanvas();
    void placeOverlays();
    void layoutResultsFrames();

    void onScan();
    void onDraw();
    void onFit();
    void onExport();
    void openChat();
    void openSettings();
    QCoro::Task<> clearPage();
    bool signedIn() const;
    ui::SnackBarMargins floatingMargins() const;

    ShellContext& m_ctx;
    std::unique_ptr<DocumentSession> m_session;
    std::vector<std::unique_ptr<CanvasSlot>> m_slots;
    std::unique_ptr<ExportActions> m_exportFlow;
    View m_view = View::dashboard;
    bool m_animateNextTurn = false;
    bool m_refreshQueued = false;

    QStackedLayout* m_stack = nullptr;
    MainDashboard* m_dashboard = nullptr;
    QWidget* m_workspace = nullptr;
    QLabel* m_fileName = nullptr;
    QLabel* m_pageCounter = nullptr;
    QWidget* m_progress = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressText = nullptr;
    QWidget* m_resultsGap = nullptr;
    QWidget* m_pager = nullptr;
    QToolButton* m_pagerPrev = nullptr;
    QToolButton* m_pagerNext = nullptr;
    QLabel* m_pagerText = nullptr;
    PageView* m_pageView = nullptr;
    QToolButton* m_prevArrow = nullptr;
    QToolButton* m_nextArrow = nullptr;
    FloatingToolbar* m_toolbar = nullptr;
};

} // namespace mirvanto
