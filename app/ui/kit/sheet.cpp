#include "app/ui/kit/sheet.h"

#include "app/ui/kit/focus.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/kit/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mirvanto::ui {

namespace {
constexpr int kCornerRadius = 20;
constexpr double kBackdropOpacity = 0.55;
} // namespace

SheetOverlay* SheetOverlay::open(QWidget* host, QWidget* content, SheetOptions options)
{
    QWidget* window = host ? host->window() : nullptr;
    auto* sheet = new SheetOverlay(window, content, options);
    // The window's own focus child: the application's focus widget is empty
    // while the window is not active (just after a dialog closed).
    if (QWidget* focused = window ? window->focusWidget() : nullptr; focused && focused != sheet)
        sheet->m_returnFocus = focused;
    sheet->show();
    sheet->raise();
    // The keyboard goes to the sheet's first control (or the one its
    // content marked), not to the backdrop that holds it.
    focusFirstControl(sheet);
    // Once the sheet has the keyboard: what lies behind is disabled now, and
    // a focus inside it would move on its own.
    ModalLayer::hold(window, sheet);
    return sheet;
}

SheetOverlay::SheetOverlay(QWidget* window, QWidget* content, SheetOptions options)
    : QWidget(window)
    , m_options(options)
    , m_content(content)
{
    setObjectName(QStringLiteral("sheet"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("sheet.panel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#sheet\\.panel { background: %1; border-top-left-radius: %2px;"
                                          " border-top-right-radius: %2px; }")
                               .arg(css(color::surface))
                               .arg(kCornerRadius));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, options.dragHandle ? 10 : kCornerRadius / 2, 0, 0);
    column->setSpacing(6);
    if (options.dragHandle) {
        auto* handle = new QWidget(m_panel);
        handle->setObjectName(QStringLiteral("sheet.handle"));
        handle->setFixedSize(40, 4);
        handle->setAttribute(Qt::WA_StyledBackground);
        handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(css(color::outline)));
        column->addWidget(handle, 0, Qt::AlignHCenter);
    }
    content->setParent(m_panel);
    column->addWidget(content, 1);
    if (window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    relayout();
}

void SheetOverlay::relayout()
{
    if (!parentWidget()) {
        return;
    }
    setGeometry(parentWidget()->rect());
    const int h = height();
    int panelHeight = 0;
    if (m_options.heightFraction > 0) {
        panelHeight = qRound(h * m_options.heightFraction);
    } else {
        panelHeight = m_panel->sizeHint().height();
        if (m_panel->hasHeightForWidth()) {
            panelHeight = m_panel->heightForWidth(width());
        }
    }
    panelHeight = std::min(panelHeight, qRound(h * std::max(m_options.maxHeightFraction, m_options.heightFraction)));
    m_panel->setGeometry(0, h - panelHeight, width(), panelHeight);
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void SheetOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(color::black, kBackdropOpacity));
}

void SheetOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    requestDismiss();
}

bool SheetOverlay::event(QEvent* event)
{
    // The content asks for another height (a chat message came).
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
    }
    // Escape and Tab belong to the sheet while it is open: a shortcut of the
    // screen behind it (Escape going back a page) must not take them.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SheetOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        closeAsEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SheetOverlay::focusNextPrevChild(bool next)
{
    // The window's tab order, kept to this sheet's controls: the screen
    // behind the backdrop takes no keyboard focus while the sheet is open.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible()
            && w->isEnabled()) {
            chain << w;
        }
    }
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    QWidget* focused = window() ? window()->focusWidget() : nullptr;
    const auto at = chain.indexOf(focused);
    const auto n = chain.size();
    QWidget* target = at < 0 ? (next ? chain.first() : chain.last()) : chain.at((at + (next ? 1 : n - 1)) % n);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SheetOverlay::closeAsEscape()
{
    if (m_options.dismissible) {
        finish(true);
    } else if (m_options.escapeCloses) {
        finish(false);
    }
}

void SheetOverlay::requestDismiss()
{
    if (m_options.dismissible) {
        finish(true);
    }
}

void SheetOverlay::finish(bool dismissed)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    hide();
    // The screen behind takes the keyboard again, so it must be usable first.
    ModalLayer::release(this);
    if (m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    emit finished(dismissed);
    deleteLater();
}

SheetOverlay* SheetOverlay::current(QWidget* w)
{
    if (!w || !w->window()) {
        return nullptr;
    }
    const auto sheets = w->window()->findChildren<SheetOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        if (!(*it)->m_finished) {
            return *it;
        }
    }
    return nullptr;
}

} // namespace mirvanto::ui
