#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace mirvanto {

// The horizontal page view of both Scanner views: one page widget at a time,
// built on demand by the screen and slid in over 300 ms when the page turns.
// Pages turn by the screen (arrows, keys, the pager), by the wheel or a
// trackpad's sideways scroll, and, where mouse swiping is on, by a mouse
// drag. While locked (the page is being drawn on) nothing but the screen
// turns it.
class PageView final : public QWidget {
    Q_OBJECT
public:
    // Builds the widget of page `index`; the view owns it from then on.
    using Builder = std::function<QWidget*(int index)>;

    explicit PageView(QWidget* parent = nullptr);

    void setBuilder(Builder builder) { m_builder = std::move(builder); }
    void setMouseSwipe(bool enabled) { m_mouseSwipe = enabled; }
    void setLocked(bool locked) { m_locked = locked; }
    void setPageCount(int count) { m_count = count; }
    int pageCount() const { return m_count; }

    // -1 while no page is shown.
    int shownPage() const { return m_shown; }
    QWidget* shownWidget() const { return m_current; }
    bool isSliding() const { return m_slide.state() == QAbstractAnimation::Running; }

    // Shows page `index`, sliding when `animate` and a page is shown.
    void showPage(int index, bool animate);
    // Builds the shown page anew (the view's form changed).
    void rebuild();
    // Drops every page widget.
    void clear();

signals:
    // The user asked for another page (wheel or swipe); the screen decides.
    void turnRequested(int index);
    // The widget of page `index` is gone.
    void pageLeft(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void adopt(QWidget* page);
    void finishSlide();
    void dropOutgoing();
    bool handleWheel(QWheelEvent* event);

    Builder m_builder;
    int m_count = 0;
    int m_shown = -1;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_outgoing;
    int m_outgoingIndex = -1;
    int m_direction = 1;
    QVariantAnimation m_slide;
    bool m_mouseSwipe = false;
    bool m_locked = false;
    // A mouse swipe in progress, in view coordinates.
    bool m_pressed = false;
    bool m_swiping = false;
    QPointF m_pressAt;
    int m_wheelX = 0;
};

} // namespace mirvanto
