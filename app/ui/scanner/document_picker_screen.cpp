/*
 * Switches between a dashboard and a workspace that shows an open document's pages, driven by a
 * DocumentSession whose changed signal calls refresh. refresh works out the view (dashboard, raw
 * pages or recognition results) from the session state and keeps one CanvasSlot per canvas key. It
 * then updates the header, progress box and pager, and asks PageView to show the current page.
 * PageView builds page widgets on demand through buildPage; their canvases get models from
 * ensureModel, which mount on their keys while shown or kept alive and are dropped when their page
 * is left. The toolbar and arrows float over the workspace and are placed by placeOverlays after
 * each refresh and resize.
 */
#include "app/ui/scanner/document_picker_screen.h"

#include "app/accounts/supabase_client.h"
#include "app/model/ai_service.h"
#include "app/ui/canvas/page_canvas_widget.h"
#include "app/ui/dashboard/main_dashboard.h"
#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/elided_label.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/scanner/floating_toolbar.h"
#include "app/ui/scanner/page_view.h"
#include "app/workspace/page_canvas_model.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

// Caps the width of a page, of the progress bar and of the raw view's toolbar.
constexpr int kMaxPageWidth = 900;
// Bottom margin under a raw page; the side arrows are centred on the area above it.
constexpr int kRawBottomBand = 100;
// Extra space at the end of a results page's column, after the canvas and any note.
constexpr int kResultsEndBand = 120;
// While fitting, a canvas frame is no taller than the window's height minus this.
constexpr int kFitHeightMargin = 200;
// Between the bottom of a fitted page and the floating toolbar.
constexpr int kFitToolbarGap = 8;
// Gap between the floating toolbar and the workspace's edges.
constexpr int kToolbarEdge = 16;
// Least distance of a floating snack bar above this screen's bottom.
constexpr int kFloatingSnackBottom = 80;
constexpr auto kErrorPageText = "Text could not be read on this page. Try scanning it again.";
constexpr auto kNoTextText = "No text detected on this page.";
// What the progress bar of an import or a recognition pass measures.
constexpr auto kProgressName = "Pages processed";

// Returns the last piece after splitting on runs of slashes or backslashes, or an empty string
// when there is no path. Example: "C:\docs\\scan.pdf" gives "scan.pdf"; a trailing separator, as
// in "a/b/", leaves an empty last piece and so an empty name.
QString fileNameOf(const std::optional<QString>& path)
{
    if (!path)
        return {};
    // Static, so the pattern is compiled once; it matches one or more separators of either kind.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    const QStringList pieces = path->split(separators);
    return pieces.isEmpty() ? QString() : pieces.last();
}

// A flat tool button whose tooltip doubles as its accessible name; `side` is the icon's edge in
// pixels.
QToolButton* iconButton(const QString& name, const QString& tip, const ui::Glyph& glyph, QWidget* parent, int side = 22)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(ui::icon(glyph, ui::color::text));
    b->setIconSize(QSize(side, side));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Makes an unparented label; the layout it is added to reparents it. The colour goes through the
// palette's WindowText role and the size is in points.
QLabel* label(const QString& text, const QColor& colour, double points, int weight = QFont::Normal)
{
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// The results page's frame: the canvas in a rounded outline, as tall as the
// page at its width, or no taller than the window allows while fitting.
// `room` answers the height there is above the floating toolbar (0: unknown).
class CanvasFrame final : public QFrame {
public:
    // The style sheet targets the frame by object name, with the dot escaped so it is not read as
    // a class selector. The fixed vertical policy leaves the height entirely to fitHeight.
    CanvasFrame(PageCanvasWidget* canvas, bool fit, std::function<int()> room)
        : m_canvas(canvas)
        , m_fit(fit)
        , m_room(std::move(room))
    {
        setObjectName(QStringLiteral("scanner.canvasFrame"));
        setStyleSheet(QStringLiteral(
                          "QFrame#scanner\\.canvasFrame { border: 1px solid %1; border-radius: 10px; background: %2; }")
                          .arg(ui::css(ui::color::outline), ui::css(ui::color::surface)));
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(4, 4, 4, 4);
        l->addWidget(canvas);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Takes the canvas's height for the width inside the 4 px margins. While fitting, it caps that
    // at the window height minus kFitHeightMargin and at room minus 8, but never below 120.
    // Example: a window 800 tall with room 500 gives limit min(600, 492) = 492; a canvas wanting
    // 900 gets 492 and the frame 500. With a limit of 50, h is min(900, 120) = 120.
    void fitHeight()
    {
        // Keeps the width positive before the layout has given the frame a size.
        const int inner = std::max(1, width() - 8);
        int h = m_canvas->heightForWidth(inner);
        if (m_fit && window()) {
            int limit = window()->height() - kFitHeightMargin;
            // On a small window the toolbar takes more than the usual margin
            // (its chips wrap): the whole page stays above it.
            if (const int room = m_room ? m_room() : 0; room > 0)
                limit = std::min(limit, room - 8);
            h = std::min(h, std::max(120, limit));
        }
        // The 8 restores the 4 px margins above and below the canvas.
        setFixedHeight(h + 8);
    }

protected:
    // Height follows width, so every resize refits.
    void resizeEvent(QResizeEvent* e) override
    {
        QFrame::resizeEvent(e);
        fitHeight();
    }

private:
    PageCanvasWidget* m_canvas;
    bool m_fit;
    std::function<int()> m_room;
};

// A rounded note box with a border in the accent colour at half opacity. The glyph (optional) sits
// top-left, the title only shows when non-empty, and the body wraps in the dimmed colour. Dots in
// the name are escaped for the style sheet selector.
QWidget* infoBox(const QString& name, const ui::Glyph* glyph, const QString& title, const QString& text,
                 const QColor& accent)
{
    auto* box = new QFrame;
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(QString(name).replace(QLatin1Char('.'), QStringLiteral("\\.")),
                                ui::css(ui::color::surface), ui::css(ui::withOpacity(accent, 0.5))));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    if (glyph)
        row->addWidget(ui::iconLabel(*glyph, 22, accent), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    if (!title.isEmpty())
        column->addWidget(label(title, ui::color::text, 10.5, QFont::DemiBold));
    QLabel* body = label(text, ui::color::dimmed, 9.5);
    body->setWordWrap(true);
    column->addWidget(body);
    row->addLayout(column, 1);
    return box;
}

} // namespace

// One page's canvas: its key, its model while it exists and at most one
// widget. A model is unmounted from its key before it is destroyed, so the
// engine never calls through a key into a dead canvas.
struct DocumentPickerScreen::CanvasSlot {
    PageCanvasKeyPtr key;
    std::unique_ptr<PageCanvasModel> model;
    // A QPointer, so a widget already deleted with its page reads as null and dropModel's delete
    // does nothing.
    QPointer<PageCanvasWidget> widget;

    explicit CanvasSlot(PageCanvasKeyPtr k)
        : key(std::move(k))
    {
    }
    // Dropping the model on destruction unmounts it from its key before the model is freed.
    ~CanvasSlot() { dropModel(); }
    // Slots live behind unique_ptr in m_slots and their model is mounted by address.
    Q_DISABLE_COPY_MOVE(CanvasSlot)

    void mount()
    {
        // Both are needed: a slot whose model was dropped has nothing to mount.
        if (key && model)
            key->mount(model.get());
    }
    void unmount()
    {
        if (key && model)
            key->unmount(model.get());
    }
    void dropModel()
    {
        // The widget is built over a reference to the model, so it goes first, then the key lets
        // go, then the model is destroyed.
        delete widget;
        unmount();
        model.reset();
    }
};

// Builds the session, the dashboard with its actions and open shortcut, and the workspace. The
// stacked layout holds the dashboard and then the workspace. Session changes drive refresh, and
// the bridge's executing state drives the toolbar alone.
DocumentPickerScreen::DocumentPickerScreen(ShellContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("scanner"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::color::background);
    setPalette(pal);
    m_session = std::make_unique<DocumentSession>(this, &ctx.ai, ctx.library);

    MainDashboard::Actions actions;
    // Import and the open shortcut both start the session's document picker; sign-in leads to the
    // same settings page as the settings action.
    actions.onImport = [this] { ui::launchGuarded(m_session->pickDocument()); };
    actions.onOpenCopilot = [this] { openChat(); };
    actions.onOpenSettings = [this] { openSettings(); };
    actions.onSignIn = [this] { openSettings(); };
    m_dashboard = new MainDashboard(ctx.ai, ctx.settings, std::move(actions));
    // The desktop's open key does what "Browse Files" does, while the dashboard
    // is the screen shown (its shortcut sleeps while the dashboard is hidden)
    // and no sheet lies over it.
    auto* openKey = new QShortcut(QKeySequence::Open, m_dashboard);
    openKey->setObjectName(QStringLiteral("scanner.openShortcut"));
    connect(openKey, &QShortcut::activated, this, [this] {
        // Ignored while a sheet is over the screen or the session is busy.
        if (!ui::SheetOverlay::current(this) && !m_session->state().isBusy)
            ui::launchGuarded(m_session->pickDocument());
    });
    // Must run before refresh can run: it creates the toolbar, page view and other widgets that
    // refresh and placeOverlays use.
    m_workspace = buildWorkspace();

    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_dashboard);
    m_stack->addWidget(m_workspace);

    connect(m_session.get(), &DocumentSession::changed, this, &DocumentPickerScreen::refresh);
    connect(&m_session->bridge(), &CopilotBridge::isExecutingChanged, this, &DocumentPickerScreen::refreshToolbar);
    m_dashboard->setStatus(ctx.ai.status(), signedIn());
    // The bridge starts with no canvases, as on the dashboard.
    m_session->bridge().setCanvasKeys({});
}

DocumentPickerScreen::~DocumentPickerScreen()
{
    // Canvases first: their widgets and models go before the session and its keys.
    if (m_pageView)
        m_pageView->clear();
    // Runs in the destructor body, so every slot unmounts and frees its model before any member,
    // the session included, is destroyed.
    m_slots.clear();
}

// Back and Close both close the document. The name label elides and ignores its width hint, so a
// long file name never widens the header.
QWidget* DocumentPickerScreen::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("scanner.header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    QToolButton* back =
        iconButton(QStringLiteral("scanner.back"), QStringLiteral("Back"), ui::Glyph::arrowBack, header);
    QToolButton* close = iconButton(QStringLiteral("scanner.close"), QStringLiteral("Close"), ui::Glyph::close, header);
    connect(back, &QToolButton::clicked, this, ui::guardedSlot([this] { m_session->closeDocument(); }));
    connect(close, &QToolButton::clicked, this, ui::guardedSlot([this] { m_session->closeDocument(); }));
    auto* name = new ui::ElidedLabel;
    name->setObjectName(QStringLiteral("scanner.fileName"));
    name->setAlignment(Qt::AlignCenter);
    QFont f = name->font();
    f.setPointSizeF(11);
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // refresh casts this back to ui::ElidedLabel, so it must stay the label built here.
    m_fileName = name;
    m_pageCounter = label(QString(), ui::color::dimmed, 10);
    m_pageCounter->setObjectName(QStringLiteral("scanner.pageCounter"));
    row->addWidget(back);
    row->addWidget(name, 1);
    row->addWidget(m_pageCounter);
    row->addWidget(close);
    return header;
}

// Stacks header, progress box, results gap, pager and page view in a column, with the page view
// taking the spare height. The arrows and toolbar are workspace children outside the layout;
// placeOverlays positions them.
QWidget* DocumentPickerScreen::buildWorkspace()
{
    auto* workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("scanner.workspace"));
    auto* column = new QVBoxLayout(workspace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("scanner.progressBox"));
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(24, 4, 24, 8);
    progress->setSpacing(6);
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("scanner.progress"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setMaximumWidth(kMaxPageWidth);
    m_progressBar->setAccessibleName(QString::fromLatin1(kProgressName));
    m_progressText = label(QString(), ui::color::dimmed, 9.5);
    m_progressText->setObjectName(QStringLiteral("scanner.progressText"));
    m_progressText->setAlignment(Qt::AlignCenter);
    // The 1:100:1 stretches, with the maximum width, keep the bar centred.
    auto* barRow = new QHBoxLayout;
    barRow->addStretch(1);
    barRow->addWidget(m_progressBar, 100);
    barRow->addStretch(1);
    progress->addLayout(barRow);
    progress->addWidget(m_progressText);
    column->addWidget(m_progress);

    m_resultsGap = new QWidget;
    m_resultsGap->setFixedHeight(4);
    column->addWidget(m_resultsGap);

    m_pager = new QWidget;
    m_pager->setObjectName(QStringLiteral("scanner.pager"));
    auto* pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(8, 0, 8, 4);
    m_pagerPrev = iconButton(QStringLiteral("scanner.pagerPrev"), QStringLiteral("Previous page"),
                             ui::Glyph::chevronLeft, m_pager);
    m_pagerNext =
        iconButton(QStringLiteral("scanner.pagerNext"), QStringLiteral("Next page"), ui::Glyph::chevronRight, m_pager);
    m_pagerText = label(QString(), ui::color::text, 10, QFont::DemiBold);
    m_pagerText->setObjectName(QStringLiteral("scanner.pagerText"));
    pager->addStretch(1);
    pager->addWidget(m_pagerPrev);
    pager->addWidget(m_pagerText);
    pager->addWidget(m_pagerNext);
    pager->addStretch(1);
    // Asks for the neighbouring page; goToPage ignores indexes past either end.
    connect(m_pagerPrev, &QToolButton::clicked, this, [this] { goToPage(m_session->state().currentPage - 1); });
    connect(m_pagerNext, &QToolButton::clicked, this, [this] { goToPage(m_session->state().currentPage + 1); });
    column->addWidget(m_pager);

    m_pageView = new PageView;
    // PageView calls the builder when it needs a page's widget; pageLeft lets the screen drop that
    // page's canvas model.
    m_pageView->setBuilder([this](int i) { return buildPage(i); });
    connect(m_pageView, &PageView::turnRequested, this, &DocumentPickerScreen::goToPage);
    connect(m_pageView, &PageView::pageLeft, this, &DocumentPickerScreen::onPageLeft);
    column->addWidget(m_pageView, 1);

    m_prevArrow = iconButton(QStringLiteral("scanner.prevArrow"), QStringLiteral("Previous page"),
                             ui::Glyph::chevronLeft, workspace, 28);
    m_nextArrow = iconButton(QStringLiteral("scanner.nextArrow"), QStringLiteral("Next page"), ui::Glyph::chevronRight,
                             workspace, 28);
    // Both arrows get the same half-transparent rounded background.
    for (QToolButton* arrow : {m_prevArrow, m_nextArrow}) {
        arrow->setFixedSize(40, 64);
        arrow->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: 10px; } QToolButton:hover { background: %2; }")
                .arg(ui::css(ui::withOpacity(ui::color::surface, 0.85)), ui::css(ui::color::surface)));
    }
    connect(m_prevArrow, &QToolButton::clicked, this, [this] { goToPage(m_session->state().currentPage - 1); });
    connect(m_nextArrow, &QToolButton::clicked, this, [this] { goToPage(m_session->state().currentPage + 1); });

    m_toolbar = new FloatingToolbar(workspace);
    connect(m_toolbar, &FloatingToolbar::scanClicked, this, ui::guardedSlot([this] { onScan(); }));
    connect(m_toolbar, &FloatingToolbar::drawClicked, this, ui::guardedSlot([this] { onDraw(); }));
    connect(m_toolbar, &FloatingToolbar::fitClicked, this, ui::guardedSlot([this] { onFit(); }));
    connect(m_toolbar, &FloatingToolbar::exportClicked, this, ui::guardedSlot([this] { onExport(); }));
    connect(m_toolbar, &FloatingToolbar::redactClicked, this, ui::guardedSlot([this] { openChat(); }));
    // Undoes on the current page's model if it can, then refreshes so the toolbar's undo state
    // follows.
    connect(m_toolbar, &FloatingToolbar::undoClicked, this, ui::guardedSlot([this] {
                if (PageCanvasModel* m = canvasModel(m_session->state().currentPage); m && m->canUndo())
                    m->undo();
                refresh();
            }));
    // A coroutine, since it waits for a confirmation dialog.
    connect(m_toolbar, &FloatingToolbar::clearPageClicked, this, [this] { ui::launchGuarded(clearPage()); });
    return workspace;
}

// Returns an empty list when the context has no file picker; otherwise waits for the picker's
// result.
QCoro::Task<QStringList> DocumentPickerScreen::pickFiles()
{
    if (!m_ctx.pickFiles)
        co_return QStringList();
    QCoro::Task<QStringList> picking = m_ctx.pickFiles();
    QStringList files = co_await picking;
    co_return files;
}

void DocumentPickerScreen::showSnackBar(const QString& text)
{
    // Uses the context's snack bar host when set, otherwise the host found for this widget.
    ui::SnackBarHost* host = m_ctx.snackBars ? m_ctx.snackBars : ui::SnackBarHost::of(this);
    host->show(text);
}

// A five-second floating snack bar with rounded corners, kept above the toolbar by
// floatingMargins.
void DocumentPickerScreen::showAiDisclaimer(const QString& text)
{
    ui::SnackBarOptions o;
    o.text = text;
    o.duration = std::chrono::milliseconds(5000);
    o.floating = true;
    o.margins = floatingMargins();
    o.radius = 12;
    ui::SnackBarHost* host = m_ctx.snackBars ? m_ctx.snackBars : ui::SnackBarHost::of(this);
    host->show(o);
}

// Example: window 900 tall with this screen's bottom at 840 gives belowScreen 60. If the workspace
// is 700 tall and the toolbar's top is at 600, bottom is max(80, 108) = 108, so the margin is 168.
ui::SnackBarMargins DocumentPickerScreen::floatingMargins() const
{
    // 80 px above this screen's bottom, and never over the toolbar; the host
    // measures from the window's bottom, which lies below the shell's tab bar.
    const QWidget* w = window();
    const int belowScreen = w ? std::max(0, w->height() - mapTo(w, QPoint(0, height())).y()) : 0;
    int bottom = kFloatingSnackBottom;
    // The toolbar belongs to the workspace, so it is only counted outside the dashboard.
    if (m_toolbar && m_toolbar->isVisible() && m_view != View::dashboard)
        bottom = std::max(bottom, m_workspace->height() - m_toolbar->geometry().top() + 8);
    return {16, 16, belowScreen + bottom};
}

// True only when a backend factory exists, yields a client, and that client has a current user.
bool DocumentPickerScreen::signedIn() const
{
    SupabaseClient* client = m_ctx.backend ? m_ctx.backend() : nullptr;
    return client && client->currentUser().has_value();
}

// Null for an index outside the slots or for a slot whose model has not been built or was dropped.
PageCanvasModel* DocumentPickerScreen::canvasModel(int index) const
{
    if (index < 0 || index >= int(m_slots.size()))
        return nullptr;
    return m_slots[std::size_t(index)]->model.get();
}

// The widget of the page PageView shows, or null when none is shown or its widget is gone.
PageCanvasWidget* DocumentPickerScreen::shownCanvas() const
{
    const int i = m_pageView ? m_pageView->shownPage() : -1;
    if (i < 0 || i >= int(m_slots.size()))
        return nullptr;
    return m_slots[std::size_t(i)]->widget;
}

// The slots stay only when their keys are, in order, a prefix of the session's keys; missing slots
// are then appended. Example: slots A,B with keys A,B,C keep both and add C. Keys X,Y, or fewer
// keys than slots, dispose all slots and build fresh ones.
void DocumentPickerScreen::syncSlots()
{
    const QList<PageCanvasKeyPtr>& keys = m_session->state().canvasKeys;
    bool sameDocument = int(m_slots.size()) <= keys.size();
    for (std::size_t i = 0; sameDocument && i < m_slots.size(); ++i)
        sameDocument = m_slots[i]->key == keys[qsizetype(i)];
    if (!sameDocument)
        disposeSlots();
    for (qsizetype i = qsizetype(m_slots.size()); i < keys.size(); ++i)
        m_slots.push_back(std::make_unique<CanvasSlot>(keys[i]));
}

// Clears the page view first so the page widgets, which hold canvases, go before the slots'
// models. The export flow is dropped too and made anew by the next export.
void DocumentPickerScreen::disposeSlots()
{
    m_pageView->clear();
    m_slots.clear();
    m_exportFlow.reset();
}

// The page count that decides the neighbour callbacks depends on the view. Example: with 3
// results, page 0 gets only onNextPage, page 2 only onPrevPage, and page 1 both. The callbacks
// hold a QPointer, so they do nothing once the screen is gone. Box removal, restore, change and
// double-tap handling are wired only for results pages.
PageCanvasConfig DocumentPickerScreen::configFor(int index, bool results)
{
    const DocumentState& s = m_session->state();
    const int last = int(results ? s.pageResults.size() : s.pageImagePaths.size()) - 1;
    PageCanvasConfig c;
    c.pageIndex = index;
    c.imagePath = s.pageImagePaths.value(index);
    QPointer<DocumentPickerScreen> self(this);
    if (index < last)
        c.onNextPage = [self] {
            if (self)
                self->goToPage(self->m_session->state().currentPage + 1);
        };
    if (index > 0)
        c.onPrevPage = [self] {
            if (self)
                self->goToPage(self->m_session->state().currentPage - 1);
        };
    if (results) {
        CopilotBridge* bridge = &m_session->bridge();
        c.onRemoveAiRect = [bridge](int page, const Rect& r) { bridge->removeRect(page, r); };
        c.onRestoreAiRect = [bridge](int page, const Rect& r) { bridge->restoreRect(page, r); };
        c.isAiRectRemoved = [bridge](int page, const Rect& r) -> std::optional<bool> {
            return bridge->isRectRemoved(page, r);
        };
        c.onChanged = [self] {
            if (self)
                self->refreshSoon();
        };
        c.onDoubleTap = [self] {
            if (self)
                self->onFit();
        };
    }
    return c;
}

// A new model is seeded with the boxes the bridge queued for this page. An existing model takes
// the new config and gets those boxes appended. Either way the slot is mounted; updateMount later
// decides whether it stays so.
PageCanvasModel* DocumentPickerScreen::ensureModel(int index, bool results)
{
    if (index < 0 || index >= int(m_slots.size()))
        return nullptr;
    CanvasSlot& slot = *m_slots[std::size_t(index)];
    PageCanvasConfig config = configFor(index, results);
    // The boxes the engine made for this page while it had no canvas; taken
    // once, here, never while painting.
    PagePendingRects pending;
    if (results)
        pending = m_session->bridge().consumePendingRects(index);
    if (!slot.model) {
        if (!pending.rects.isEmpty()) {
            config.aiRects = pending.rects;
            config.aiLabels = pending.labels;
            config.aiAngles = pending.angles;
        }
        slot.model = std::make_unique<PageCanvasModel>(std::move(config));
        QPointer<DocumentPickerScreen> self(this);
        // A change in whether the model wants to be kept alive re-decides its mount for this
        // index.
        connect(slot.model.get(), &PageCanvasModel::keepAliveChanged, this, [this, index] { updateMount(index); });
        connect(slot.model.get(), &PageCanvasModel::repaintNeeded, this, &DocumentPickerScreen::refreshSoon);
    } else {
        slot.model->updateConfig(std::move(config));
        // A canvas that already holds boxes keeps them: new ones are added,
        // never swapped in for the old.
        if (!pending.rects.isEmpty())
            slot.model->addAdHocRects(pending.rects, pending.labels, pending.angles, QString());
    }
    slot.mount();
    return slot.model.get();
}

// A slot is mounted exactly when its page is shown or its model wants to be kept alive; slots
// without a model are left alone.
void DocumentPickerScreen::updateMount(int index)
{
    if (index < 0 || index >= int(m_slots.size()))
        return;
    CanvasSlot& slot = *m_slots[std::size_t(index)];
    if (!slot.model)
        return;
    if (index == m_pageView->shownPage() || slot.model->wantsKeepAlive())
        slot.mount();
    else
        slot.unmount();
}

void DocumentPickerScreen::onPageLeft(int index)
{
    // Does nothing if the left page is the one shown again.
    if (index < 0 || index >= int(m_slots.size()) || index == m_pageView->shownPage())
        return;
    CanvasSlot& slot = *m_slots[std::size_t(index)];
    // A canvas without boxes is disposed with its page; one with boxes stays
    // mounted, so the engine reaches it off screen too.
    if (slot.model && !slot.model->wantsKeepAlive())
        slot.dropModel();
}

// Returns null when ensureModel finds no slot for the index, so the slot indexing below is in
// range. Canvas feedback appears as a three-second floating snack bar that replaces others. On
// results pages the canvas asks the bridge for a box's category, getting an empty string once the
// bridge is gone.
PageCanvasWidget* DocumentPickerScreen::makeCanvas(int index, bool results)
{
    PageCanvasModel* model = ensureModel(index, results);
    if (!model)
        return nullptr;
    auto* canvas = new PageCanvasWidget(*model);
    QPointer<DocumentPickerScreen> self(this);
    canvas->setFeedback([self](const QString& text) {
        if (!self)
            return;
        ui::SnackBarOptions o;
        o.text = text;
        o.duration = std::chrono::milliseconds(3000);
        o.floating = true;
        o.margins = self->floatingMargins();
        o.clearOthers = true;
        ui::SnackBarHost* host = self->m_ctx.snackBars ? self->m_ctx.snackBars : ui::SnackBarHost::of(self);
        host->show(o);
    });
    if (results) {
        QPointer<CopilotBridge> bridge(&m_session->bridge());
        canvas->setCategoryOf(
            [bridge, index](const Rect& r) { return bridge ? bridge->rectCategory(index, r) : QString(); });
    }
    // Recorded so dropModel can delete the widget before its model.
    m_slots[std::size_t(index)]->widget = canvas;
    return canvas;
}

// Chooses by the current view, which is why refresh rebuilds the page view when the view changes.
QWidget* DocumentPickerScreen::buildPage(int index)
{
    return m_view == View::results ? buildResultsPage(index) : buildRawPage(index);
}

// The canvas expands to fill a holder capped at kMaxPageWidth, with kRawBottomBand left below it.
QWidget* DocumentPickerScreen::buildRawPage(int index)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("scanner.page%1").arg(index));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(16, 8, 16, kRawBottomBand);
    auto* holder = new QWidget;
    holder->setMaximumWidth(kMaxPageWidth);
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 0);
    if (PageCanvasWidget* canvas = makeCanvas(index, false)) {
        canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        inner->addWidget(canvas);
    }
    outer->addWidget(holder, 1);
    return page;
}

// Builds a scroll area holding, in order, a canvas frame when the image file exists, then a note,
// then the end band. An error shows the warning note; otherwise, missing or empty text shows the
// no-text note with the page number. A page with text and no error has no note.
QWidget* DocumentPickerScreen::buildResultsPage(int index)
{
    const DocumentState& s = m_session->state();
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("scanner.page%1").arg(index));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas inside takes the keyboard and scrolls this view by its
    // arrow keys; the view itself is no stop for Tab.
    scroller->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("scanner.pageColumn"));
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 0, 16, 0);
    auto* holder = new QWidget;
    holder->setMaximumWidth(kMaxPageWidth);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const QString path = s.pageImagePaths.value(index);
    const PageResult result = s.pageResults.value(index);
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (PageCanvasWidget* canvas = makeCanvas(index, true)) {
            QPointer<QScrollArea> view(scroller);
            QPointer<FloatingToolbar> toolbar(m_toolbar);
            // The room is 0, meaning no toolbar limit, when the view or toolbar is gone or the
            // toolbar is hidden.
            auto* frame = new CanvasFrame(canvas, s.fitToScreen, [view, toolbar, holder]() -> int {
                if (!view || !toolbar || !toolbar->isVisible())
                    return 0;
                // From the frame's top, scrolled to the start, to the toolbar's top.
                const int frameTop = holder->mapTo(view->widget(), QPoint(0, 0)).y();
                const int toolbarTop =
                    toolbar->mapToGlobal(QPoint(0, 0)).y() - view->viewport()->mapToGlobal(QPoint(0, 0)).y();
                return toolbarTop - frameTop - kFitToolbarGap;
            });
            // The canvas's height for a width can change once its image is ready, so the frame
            // refits then.
            connect(canvas, &PageCanvasWidget::imageReady, frame, [frame] { frame->fitHeight(); });
            column->addWidget(frame);
        }
    } else {
        // No image, so no canvas: still take the page's pending boxes off the
        // bridge only once a canvas exists to show them.
    }
    if (result.error) {
        column->addWidget(infoBox(QStringLiteral("scanner.pageError"), &ui::Glyph::warningAmber, QString(),
                                  QString::fromUtf8(kErrorPageText), ui::color::amber));
    } else if (result.text.value_or(QString()).isEmpty()) {
        column->addWidget(infoBox(QStringLiteral("scanner.noText"), nullptr,
                                  QStringLiteral("Page %1").arg(result.pageNumber), QString::fromUtf8(kNoTextText),
                                  ui::color::outline));
    }
    column->addSpacing(kResultsEndBand);
    column->addStretch(1);
    outer->addWidget(holder, 1);
    scroller->setWidget(content);
    return scroller;
}

// Coalesces: any number of calls before the event loop turns give one refresh. The timer is tied
// to this widget, so nothing runs after it is gone.
void DocumentPickerScreen::refreshSoon()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

// Example: no page paths and not busy gives the dashboard; a busy import with no pages yet gives
// raw; a finished scan with 3 results gives results; a finished scan with no results stays raw.
void DocumentPickerScreen::refresh()
{
    const DocumentState& s = m_session->state();
    // First, so canvasModel, updateMount and page building see slots that match the current keys.
    syncSlots();
    View view = View::dashboard;
    if (!s.pageImagePaths.isEmpty() || s.isBusy)
        view = s.scanComplete && !s.pageResults.isEmpty() ? View::results : View::raw;

    if (view == View::dashboard) {
        // The document was closed from the workspace (its Back or Close):
        // the keyboard goes on to the dashboard's import, not to whatever
        // follows the hidden workspace in the Tab order.
        const QWidget* focused = window() ? window()->focusWidget() : nullptr;
        // Measured before disposal removes the focused widget.
        const bool focusInWorkspace = m_view != View::dashboard && focused && m_workspace->isAncestorOf(focused);
        // Slots are disposed only on the way out of the workspace; a repeated refresh on the
        // dashboard skips it but still clears the bridge's keys.
        if (m_view != View::dashboard) {
            disposeSlots();
            m_dashboard->setStatus(m_ctx.ai.status(), signedIn());
        }
        m_session->bridge().setCanvasKeys({});
        m_view = view;
        m_stack->setCurrentWidget(m_dashboard);
        if (focusInWorkspace && isVisible())
            ui::focusFirstControl(m_dashboard);
        return;
    }
    if (view == View::results)
        m_session->handOverToBridge();
    // Compared before m_view is overwritten.
    const bool viewChanged = view != m_view;
    m_view = view;
    m_stack->setCurrentWidget(m_workspace);

    const int pages = int(s.pageImagePaths.size());
    const int shownCount = view == View::results ? int(s.pageResults.size()) : pages;
    static_cast<ui::ElidedLabel*>(m_fileName)->setFullText(fileNameOf(s.sourcePath));
    // Hidden for a single page, though its text is still kept current.
    m_pageCounter->setVisible(pages >= 2);
    m_pageCounter->setText(QStringLiteral("%1/%2").arg(s.currentPage + 1).arg(pages));
    // "1/2" says little when read out.
    m_pageCounter->setAccessibleName(QStringLiteral("Page %1 of %2").arg(s.currentPage + 1).arg(pages));

    // Shown only while busy with a known total; the bar's value is kept within 0 and the total.
    const bool progress = s.isBusy && s.totalPages > 0;
    m_progress->setVisible(progress);
    if (progress) {
        m_progressBar->setRange(0, s.totalPages);
        m_progressBar->setValue(std::clamp(s.progressPage, 0, s.totalPages));
        // 0x2026 is the horizontal ellipsis character.
        m_progressText->setText(QStringLiteral("Processing page %1 of %2").arg(s.progressPage).arg(s.totalPages)
                                + QChar(0x2026));
    }
    m_resultsGap->setVisible(view == View::results);
    // The pager only appears on results with more than one page.
    m_pager->setVisible(view == View::results && shownCount > 1);
    m_pagerText->setText(QStringLiteral("Page %1 of %2").arg(s.currentPage + 1).arg(shownCount));
    m_pagerPrev->setEnabled(s.currentPage >= 1);
    m_pagerNext->setEnabled(s.currentPage < shownCount - 1);

    m_pageView->setMouseSwipe(view == View::raw);
    m_pageView->setPageCount(shownCount);
    // Example: current page 4 with 3 results shows page 2; with no pages the target is 0.
    const int target = std::clamp(s.currentPage, 0, std::max(0, shownCount - 1));
    // After a view change the shown page is rebuilt, since buildPage picks its builder by view,
    // then jumped to without animation. Otherwise a turn animates only when goToPage asked for it,
    // and a first page is shown without animation.
    if (viewChanged && m_pageView->shownPage() >= 0) {
        m_pageView->rebuild();
        if (m_pageView->shownPage() != target)
            m_pageView->showPage(target, false);
        focusShownCanvas();
    } else if (shownCount > 0 && m_pageView->shownPage() != target) {
        const bool animate = m_animateNextTurn;
        m_pageView->showPage(target, animate);
        focusShownCanvas();
    } else if (shownCount > 0 && m_pageView->shownPage() < 0) {
        m_pageView->showPage(target, false);
        focusShownCanvas();
    }
    // Reset so a later page change that did not come through goToPage is not animated.
    m_animateNextTurn = false;
    // The slot of the page just shown is mounted; so is every kept-alive one.
    for (int i = 0; i < int(m_slots.size()); ++i)
        updateMount(i);
    // Frames, toolbar and overlays follow last, once the shown page and mounts are settled.
    layoutResultsFrames();
    refreshToolbar();
    placeOverlays();
}

// Counts boxes over every slot that has a model; dropped models add nothing. Example: one model
// with 2 AI boxes, 1 of them active, and 1 manual box gives activeBoxes 2 and totalBoxes 3.
// anyBoxes is set by any manual box or any active AI box.
void DocumentPickerScreen::refreshToolbar()
{
    if (m_view == View::dashboard)
        return;
    const DocumentState& s = m_session->state();
    ToolbarState t;
    t.results = m_view == View::results;
    PageCanvasModel* current = canvasModel(s.currentPage);
    t.drawing = current && current->isDrawing();
    t.fitToScreen = s.fitToScreen;
    t.exporting = s.isExporting;
    t.executing = m_session->bridge().isExecuting();
    t.canUndo = current && current->canUndo();
    for (const auto& slot : m_slots) {
        if (!slot->model)
            continue;
        const PageCanvasModel& m = *slot->model;
        t.activeBoxes += int(m.activeAiRects().size() + m.activeManualRects().size());
        t.totalBoxes += int(m.aiRects().size() + m.manualRects().size());
        t.anyBoxes = t.anyBoxes || !m.manualRects().isEmpty() || !m.activeAiRects().isEmpty();
    }
    t.lastExportPath = m_session->exportToShow();
    m_toolbar->setState(t);
    // While drawing, the page view is locked so gestures do not turn the page.
    m_pageView->setLocked(t.drawing);
    const bool raw = m_view == View::raw;
    // Hidden on raw pages while the session is busy.
    m_toolbar->setVisible(!(raw && s.isBusy));
    const int pages = int(s.pageImagePaths.size());
    // Arrows appear only on raw documents with several pages, and not at the matching end.
    m_prevArrow->setVisible(raw && pages > 1 && s.currentPage > 0);
    m_nextArrow->setVisible(raw && pages > 1 && s.currentPage < pages - 1);
    placeOverlays();
}

// Refits only the frames of the shown page, found by their object name.
void DocumentPickerScreen::layoutResultsFrames()
{
    if (m_view != View::results || !m_pageView->shownWidget())
        return;
    for (QFrame* f : m_pageView->shownWidget()->findChildren<QFrame*>(QStringLiteral("scanner.canvasFrame")))
        static_cast<CanvasFrame*>(f)->fitHeight();
}

// On results the toolbar spans the workspace less its edges; otherwise it is centred and at most
// kMaxPageWidth wide. The arrows sit at the page's sides, centred on the area above the bottom
// band and held inside the workspace. Example: a page view 1200 wide at x 0 gives page width 900
// and left 150, so the left arrow is at x 154.
void DocumentPickerScreen::placeOverlays()
{
    if (!m_workspace)
        return;
    const QRect area = m_workspace->rect();
    const int toolbarHeight = m_toolbar->sizeHint().height();
    if (m_view == View::results) {
        m_toolbar->setGeometry(kToolbarEdge, area.height() - toolbarHeight - kToolbarEdge,
                               area.width() - 2 * kToolbarEdge, toolbarHeight);
    } else {
        const int w = std::min(kMaxPageWidth, area.width() - 2 * kToolbarEdge);
        m_toolbar->setGeometry((area.width() - w) / 2, area.height() - toolbarHeight - kToolbarEdge, w, toolbarHeight);
    }
    m_toolbar->raise();
    const QRect view = m_pageView->geometry();
    const int pageWidth = std::min(kMaxPageWidth, view.width() - 32);
    const int left = view.left() + (view.width() - pageWidth) / 2;
    const int y = view.top() + (view.height() - kRawBottomBand - m_prevArrow->height()) / 2;
    m_prevArrow->move(std::max(4, left + 4), y);
    m_nextArrow->move(std::min(area.width() - m_nextArrow->width() - 4, left + pageWidth - m_nextArrow->width() - 4),
                      y);
    m_prevArrow->raise();
    m_nextArrow->raise();
}

// Brings the toolbar's state and placement up to date once the screen is shown.
void DocumentPickerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshToolbar();
}

void DocumentPickerScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    layoutResultsFrames();
}

// Ignores indexes outside the current view's page count and the page already shown. It only sets
// the flag and the session's page; the turn itself is shown by refresh, which reads the flag.
void DocumentPickerScreen::goToPage(int index)
{
    const DocumentState& s = m_session->state();
    const int count = m_view == View::results ? int(s.pageResults.size()) : int(s.pageImagePaths.size());
    if (index < 0 || index >= count || index == s.currentPage)
        return;
    m_animateNextTurn = true;
    m_session->setCurrentPage(index);
}

void DocumentPickerScreen::focusShownCanvas()
{
    // Only while visible, so a hidden screen does not pull focus.
    if (PageCanvasWidget* canvas = shownCanvas(); canvas && isVisible())
        canvas->setFocus(Qt::OtherFocusReason);
}

void DocumentPickerScreen::onScan() { ui::launchGuarded(m_session->runAiShield()); }

// Toggles drawing on the current page's model; refresh then updates the toolbar and the page
// view's lock.
void DocumentPickerScreen::onDraw()
{
    if (PageCanvasModel* m = canvasModel(m_session->state().currentPage))
        m->toggleDrawing();
    refresh();
    focusShownCanvas();
}

// Raw pages do not use the fit setting, so only results pages are rebuilt.
void DocumentPickerScreen::onFit()
{
    const bool fit = !m_session->state().fitToScreen;
    m_session->setFitToScreen(fit);
    // The frames carry the limit; the shown page is built anew with it.
    if (m_view == View::results) {
        m_pageView->rebuild();
        focusShownCanvas();
    }
}

// The export flow is made on first use and kept until the slots are disposed. Without a flow
// nothing happens; results export redacted, raw pages export as they are.
void DocumentPickerScreen::onExport()
{
    if (!m_exportFlow)
        m_exportFlow = ScreenRegistry::makeExportFlow(*m_session, m_toolbar);
    if (!m_exportFlow)
        return;
    if (m_view == View::results)
        ui::launchGuarded(m_exportFlow->exportRedacted());
    else
        ui::launchGuarded(m_exportFlow->exportRaw());
}

void DocumentPickerScreen::openChat() { ScreenRegistry::openChatSheet(window(), m_ctx.ai, m_session->bridge()); }

// The settings page gets a callback that returns the navigator to its first page. With no
// navigator the page is deleted, since nothing would show it; a page without a name is named
// "settings".
void DocumentPickerScreen::openSettings()
{
    QWidget* page = ScreenRegistry::settingsPage(m_ctx, [nav = QPointer<ui::Navigator>(m_ctx.navigator)] {
        if (nav)
            nav->popToFirst();
    });
    if (!page)
        return;
    if (m_ctx.navigator) {
        if (page->objectName().isEmpty())
            page->setObjectName(QStringLiteral("settings"));
        m_ctx.navigator->push(page, QStringLiteral("Settings"));
    } else {
        delete page;
    }
}

// Acts only on the current page when it has a canvas key and at least one active box, and asks
// first with Cancel focused. Example: 1 box reads "Remove all 1 redaction on this page?", 3 read
// "redactions".
QCoro::Task<> DocumentPickerScreen::clearPage()
{
    const int page = m_session->state().currentPage;
    if (page >= m_session->state().canvasKeys.size())
        co_return;
    PageCanvasModel* model = canvasModel(page);
    const int count = model ? int(model->activeAiRects().size() + model->activeManualRects().size()) : 0;
    if (count == 0)
        co_return;
    ui::DialogSpec spec;
    spec.id = QStringLiteral("clearPage");
    spec.title = QStringLiteral("Clear Page");
    spec.text = QStringLiteral("Remove all %1 redaction%2 on this page? They will be visible in the exported file.")
                    .arg(count)
                    .arg(count == 1 ? QString() : QStringLiteral("s"));
    spec.buttons = {{QStringLiteral("cancel"), QStringLiteral("Cancel")},
                    {QStringLiteral("clear"), QStringLiteral("Clear"), ui::DialogButton::Role::destructive}};
    spec.focusAnswer = QStringLiteral("cancel");
    QPointer<DocumentPickerScreen> self(this);
    QCoro::Task<std::optional<QString>> asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    // A dismissed dialog gives no answer, which is not "clear", so nothing changes; the screen may
    // also have gone while waiting.
    if (!self || answer != QStringLiteral("clear"))
        co_return;
    // The page's canvas may have gone while the dialog was open.
    if (PageCanvasModel* now = self->canvasModel(page)) {
        // Manual boxes are cleared and AI boxes disabled. On results the bridge's export boxes for
        // the page are cleared too, then the screen refreshes.
        now->clearAll();
        now->disableAllAiRects();
    }
    if (self->m_view == View::results)
        self->m_session->bridge().clearExportRectsForPage(page);
    self->refresh();
}

} // namespace mirvanto
