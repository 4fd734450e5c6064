#include "app/ui/kit/snack_bar.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace mirvanto::ui {

namespace {
const QColor kDefaultSnackColor{0x2A, 0x2A, 0x33};
constexpr int kMaxFloatingWidth = 640;
// Between a floating bar and the top of an open sheet.
constexpr int kAboveSheetGap = 8;
} // namespace

SnackBarHost::SnackBarHost(QWidget* window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("snackBarHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("snackBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(16, 12, 16, 12);
    m_label = new QLabel(m_bar);
    m_label->setObjectName(QStringLiteral("snackBar.text"));
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    row->addWidget(m_label);
    // Named by its text (showNext), and told to a screen reader as it appears.
    setNotificationRole(m_bar);
    m_bar->installEventFilter(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::dismissCurrent);
    if (window) {
        window->installEventFilter(this);
    }
    hide();
}

void SnackBarHost::show(const QString& text)
{
    SnackBarOptions o;
    o.text = text;
    show(std::move(o));
}

void SnackBarHost::show(SnackBarOptions options)
{
    if (options.clearOthers) {
        m_queue.clear();
        m_current.reset();
        m_timer.stop();
    }
    m_queue.enqueue(std::move(options));
    if (!m_current) {
        showNext();
    }
}

QString SnackBarHost::currentText() const { return m_current ? m_current->text : QString(); }

void SnackBarHost::dismissCurrent()
{
    m_timer.stop();
    m_current.reset();
    showNext();
}

void SnackBarHost::clearAll()
{
    m_queue.clear();
    m_current.reset();
    m_timer.stop();
    hide();
}

void SnackBarHost::showNext()
{
    if (m_queue.isEmpty()) {
        hide();
        return;
    }
    m_current = m_queue.dequeue();
    // Shown again below, so that a screen reader hears of this bar once,
    // also when one bar follows another.
    m_bar->hide();
    m_label->setText(m_current->text);
    m_bar->setAccessibleName(m_current->text);
    const QColor bg = m_current->color.value_or(kDefaultSnackColor);
    const int radius = m_current->floating ? m_current->radius : 0;
    m_bar->setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; }").arg(css(bg)).arg(radius));
    relayout();
    QWidget::show();
    raise();
    announce(m_bar);
    m_timer.start(m_current->duration);
    emit shown(m_current->text);
}

void SnackBarHost::relayout()
{
    QWidget* window = parentWidget();
    if (!window || !m_current) {
        return;
    }
    const int w = window->width();
    const int h = window->height();
    int barWidth = w;
    int left = 0;
    int bottom = 0;
    if (m_bottomBar && m_bottomBar->isVisible() && !m_current->floating) {
        bottom = std::max(0, h - m_bottomBar->mapTo(window, QPoint(0, 0)).y());
    }
    if (m_current->floating) {
        barWidth = std::min(kMaxFloatingWidth, w - m_current->margins.left - m_current->margins.right);
        left = m_current->margins.left + (w - m_current->margins.left - m_current->margins.right - barWidth) / 2;
        bottom = m_current->margins.bottom;
    }
    // Over an open sheet the bar sits above the sheet's panel, on the
    // backdrop, and covers none of what the sheet shows (a chat reply, the
    // export choices). The panel's height changes follow it here.
    SheetOverlay* sheet = SheetOverlay::current(window);
    if (sheet != m_sheet) {
        if (m_sheet) {
            m_sheet->removeEventFilter(this);
            m_sheet->panel()->removeEventFilter(this);
        }
        m_sheet = sheet;
        if (sheet) {
            sheet->installEventFilter(this);
            sheet->panel()->installEventFilter(this);
        }
    }
    if (sheet && sheet->isVisible()) {
        const int sheetHeight = h - sheet->panel()->mapTo(window, QPoint(0, 0)).y();
        bottom = std::max(bottom, sheetHeight + (m_current->floating ? kAboveSheetGap : 0));
    }
    barWidth = std::max(barWidth, 100);
    m_bar->setFixedWidth(barWidth);
    const int barHeight = m_bar->layout()->heightForWidth(barWidth) > 0 ? m_bar->layout()->heightForWidth(barWidth)
                                                                        : m_bar->sizeHint().height();
    // Above a tall sheet on a short window the bar keeps to the window.
    setGeometry(left, std::max(0, h - bottom - barHeight), barWidth, barHeight);
    m_bar->setGeometry(0, 0, barWidth, barHeight);
}

void SnackBarHost::keepAbove(QWidget* bottomBar)
{
    m_bottomBar = bottomBar;
    relayout();
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == parentWidget() && type == QEvent::Resize) {
        relayout();
    } else if (watched == parentWidget() && (type == QEvent::ChildAdded || type == QEvent::ChildRemoved)
               && isVisible()) {
        // Keep the bar above overlays opened after it, and above a sheet
        // that opened or closed meanwhile.
        QTimer::singleShot(0, this, [this] {
            relayout();
            raise();
        });
    } else if (m_sheet && isVisible()
               && ((watched == m_sheet && (type == QEvent::Hide || type == QEvent::Show))
                   || (watched == m_sheet->panel() && (type == QEvent::Resize || type == QEvent::Move)))) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::mousePressEvent(QMouseEvent* event)
{
    if (m_current && m_current->dismissOnClick) {
        event->accept();
        dismissCurrent();
        return;
    }
    QWidget::mousePressEvent(event);
}

SnackBarHost* SnackBarHost::of(QWidget* w)
{
    if (!w) {
        return nullptr;
    }
    QWidget* window = w->window();
    if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) {
        return host;
    }
    return new SnackBarHost(window);
}

} // namespace mirvanto::ui
