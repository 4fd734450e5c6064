/*
 * Shows one page widget at a time, built on demand by the builder callback, and slides between
 * pages with a 300 ms eased animation. showPage swaps in the new page and keeps the old one as the
 * outgoing page until the slide ends, then deletes it and emits pageLeft with its index.
 * Horizontal wheel input and left-button drags over any page's widgets, caught through event
 * filters, become turnRequested signals rather than page changes, so the owner decides whether to
 * call showPage.
 */
#include "app/ui/scanner/page_view.h"

#include <QChildEvent>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

namespace mirvanto {

namespace {

constexpr int kSlideMs = 300;
constexpr int kSwipeStartPx = 24;
// One notch of a wheel; a trackpad sends many small steps that add up.
constexpr int kWheelStep = 120;

// Covers the page and its present descendants; children added later are caught by the ChildAdded
// case in eventFilter.
void filterTree(QWidget* root, QObject* filter)
{
    root->installEventFilter(filter);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

} // namespace

PageView::PageView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scanner.pageView"));
    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::InOutCubic);
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    // As t goes from 0 to 1 the new page moves from one width away to 0 and the old one moves off
    // the other side; with direction 1, width 800 and t 0.5, the new page is at x 400 and the old
    // at -400.
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        const int w = width();
        if (m_current)
            m_current->move(int(m_direction * w * (1 - t)), 0);
        if (m_outgoing)
            m_outgoing->move(int(-m_direction * w * t), 0);
    });
    connect(&m_slide, &QVariantAnimation::finished, this, &PageView::finishSlide);
}

void PageView::adopt(QWidget* page)
{
    page->setParent(this);
    page->setGeometry(rect());
    filterTree(page, this);
    page->show();
}

void PageView::showPage(int index, bool animate)
{
    if (!m_builder || index < 0 || index >= m_count)
        return;
    if (index == m_shown && m_current)
        return;
    // A running slide is finished first, so there is never more than one outgoing page.
    if (isSliding()) {
        m_slide.stop();
        finishSlide();
    }
    QWidget* page = m_builder(index);
    if (!page)
        return;
    const int previous = m_shown;
    m_outgoing = m_current;
    m_outgoingIndex = previous;
    m_current = page;
    m_shown = index;
    adopt(page);
    // Sliding needs an old page and a visible view; otherwise the old page is deleted at once.
    if (animate && m_outgoing && isVisible()) {
        m_direction = index > previous ? 1 : -1;
        m_current->move(m_direction * width(), 0);
        m_outgoing->raise();
        m_current->raise();
        m_slide.start();
    } else {
        dropOutgoing();
    }
}

void PageView::rebuild()
{
    const int index = m_shown;
    if (isSliding()) {
        m_slide.stop();
        finishSlide();
    }
    // With m_shown set to -1, dropOutgoing emits pageLeft for the old index before the page is
    // built again.
    if (m_current) {
        m_outgoing = m_current;
        m_outgoingIndex = index;
        m_current = nullptr;
        m_shown = -1;
    }
    dropOutgoing();
    // The index is clamped to the new count, so shown page 4 with 3 pages left becomes page 2;
    // with no pages showPage rejects -1 and nothing is shown.
    if (index >= 0)
        showPage(std::min(index, m_count - 1), false);
}

void PageView::clear()
{
    m_slide.stop();
    const int index = m_shown;
    if (m_outgoing) {
        const int out = m_outgoingIndex;
        delete m_outgoing;
        emit pageLeft(out);
    }
    if (m_current) {
        delete m_current;
        emit pageLeft(index);
    }
    m_shown = -1;
    m_outgoingIndex = -1;
}

void PageView::finishSlide()
{
    if (m_current)
        m_current->move(0, 0);
    dropOutgoing();
}

void PageView::dropOutgoing()
{
    if (!m_outgoing)
        return;
    const int index = m_outgoingIndex;
    delete m_outgoing;
    m_outgoingIndex = -1;
    // No pageLeft when the deleted page has the index that is now shown, since that page is still
    // in use.
    if (index >= 0 && index != m_shown)
        emit pageLeft(index);
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A slide is ended at once so the current page sits at 0 before it is stretched to the new
    // size.
    if (isSliding()) {
        m_slide.stop();
        finishSlide();
    }
    if (m_current)
        m_current->setGeometry(rect());
}

bool PageView::handleWheel(QWheelEvent* event)
{
    const QPoint d = event->angleDelta();
    // Mostly vertical scrolling goes on to the page; horizontal input is consumed even while
    // locked.
    if (std::abs(d.x()) <= std::abs(d.y()))
        return false;
    if (m_locked)
        return true;
    // Deltas add up to one notch: trackpad steps of -40 request the next page on the third step,
    // and the sum then starts over.
    m_wheelX += d.x();
    if (std::abs(m_wheelX) >= kWheelStep) {
        // Content moves with the fingers: scrolling to the left shows the next page.
        const int target = m_shown + (m_wheelX < 0 ? 1 : -1);
        m_wheelX = 0;
        if (target >= 0 && target < m_count)
            emit turnRequested(target);
    }
    return true;
}

void PageView::wheelEvent(QWheelEvent* event)
{
    if (!handleWheel(event))
        QWidget::wheelEvent(event);
}

bool PageView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Widgets added to a page later (the canvas after its frame) are watched too.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        break;
    case QEvent::Wheel:
        if (handleWheel(static_cast<QWheelEvent*>(event)))
            return true;
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (m_mouseSwipe && e->button() == Qt::LeftButton) {
            m_pressed = true;
            m_swiping = false;
            // Mapped into this view's coordinates, so the drag distance is the same whichever
            // child received the press.
            m_pressAt = mapFromGlobal(e->globalPosition());
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!m_pressed || m_locked || !(e->buttons() & Qt::LeftButton))
            break;
        const QPointF d = mapFromGlobal(e->globalPosition()) - m_pressAt;
        // A drag becomes a swipe only past 24 px and more horizontal than vertical; after that its
        // moves are kept from the page.
        if (!m_swiping && std::abs(d.x()) > kSwipeStartPx && std::abs(d.x()) > std::abs(d.y()))
            m_swiping = true;
        if (m_swiping)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!m_pressed || e->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        if (!m_swiping)
            break;
        m_swiping = false;
        const double dx = (mapFromGlobal(e->globalPosition()) - m_pressAt).x();
        const int target = m_shown + (dx < 0 ? 1 : -1);
        // The turn needs the larger of 48 px and an eighth of the width, so 100 px in an 800 px
        // view.
        if (!m_locked && std::abs(dx) >= std::max(48.0, width() / 8.0) && target >= 0 && target < m_count)
            emit turnRequested(target);
        return true; // the page under the swipe sees no click
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mirvanto
