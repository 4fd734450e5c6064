/*
 * Shows one library document as a paged PDF viewer. DocumentViewerScreen opens the file through
 * ViewerRenderer, keeps the page point sizes, caches rendered pages and thumbnails, and redraws
 * every widget from its own state in render(). ViewerPageView paints the current page, slides
 * between pages and handles zoom, pan and swipe; it pulls images through pageImage(), which starts
 * a render on a miss, and ViewerThumbTile does the same through thumbImage(). Each load bumps a
 * generation counter, so a render or open that finishes after a newer load, or after the viewer is
 * gone, is dropped. The header actions run as coroutines that check the viewer through a QPointer
 * after every await.
 */
#include "app/ui/library/document_viewer_screen.h"

#include "app/library/library_service.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/elided_label.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/form_widgets.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/menus.h"
#include "app/ui/kit/share_menu.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/library/delete_document_dialog.h"
#include "app/ui/library/library_texts.h"
#include "app/ui/library/viewer_renderer.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoroFuture>
#include <QDebug>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mirvanto {

namespace {

constexpr int kPageAnimationMs = 300;
constexpr int kArrowWidth = 36;
constexpr int kArrowHeight = 56;
constexpr int kArrowInset = 4;
constexpr int kStripHeight = 72;
constexpr int kTileWidth = 48;
constexpr int kTileMargin = 3;
constexpr double kMaxZoom = 4.0;
// The zoom level above which a finished gesture reports the page as zoomed. The viewer then sets
// m_zoomed, which locks swiping.
constexpr double kZoomedAbove = 1.05;
// On a page that is not zoomed, a drag must move more than this many pixels sideways to turn the
// page.
constexpr int kSwipeDistance = 60;
constexpr int kPagePadding = 12;
// One key press or one wheel notch zooms by this factor.
constexpr double kZoomStep = 1.15;
constexpr double kFocusRingWidth = 2.0;
// A page or thumbnail whose render failed is tried again on a later paint, at
// most this many times in all, and no sooner than the delay after the last
// failure: a file that stays broken costs a few renders, never a busy loop.
constexpr int kRenderAttempts = 3;
constexpr int kRenderRetryDelayMs = 400;
constexpr auto kPageRenderFailedLog = "DocumentViewer: page %1 render failed: ";
constexpr auto kOpenFailedLog = "Library PDF open failed: ";

// Style for one half of the Redacted/Original toggle. The active half is tinted with its colour at
// 18% opacity and drawn bold; the other half is a dimmed, outlined button.
QString segmentStyle(const QColor& colour, bool active)
{
    if (active) {
        return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 8px;"
                              " font-weight: bold; padding: 6px 18px; }")
            .arg(ui::css(ui::withOpacity(colour, 0.18)), ui::css(colour));
    }
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
                          " padding: 6px 18px; }")
        .arg(ui::css(ui::color::dimmed), ui::css(ui::color::outline));
}

// A flat icon button used in the header and for the page arrows. Its label serves as both
// accessible name and tooltip, since no text is shown.
QToolButton* barButton(const QString& name, const QString& label, const ui::Glyph& glyph, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setIcon(ui::icon(glyph, ui::color::text));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; color: %1; }"
                                         "QToolButton:hover { background: %2; border-radius: 8px; }")
                              .arg(ui::css(ui::color::text), ui::css(ui::withOpacity(ui::color::text, 0.08))));
    return button;
}

// `size` scaled to fit inside `bounds` with its aspect kept, centred.
QRectF fitted(QSizeF size, const QRectF& bounds)
{
    // An empty size, such as a page whose points are unknown, falls back to the whole bounds.
    if (size.isEmpty()) {
        return bounds;
    }
    // Example: a 600x800 size in 400x400 bounds at the origin scales to 300x400 and is placed at x
    // = 200 − 150 = 50, giving (50, 0, 300, 400).
    size.scale(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

// The page area: one page at a time, slid sideways over 300 ms when the page
// changes; Ctrl+wheel zooms 1x to 4x, a drag pans while zoomed and turns the
// page otherwise.
class ViewerPageView final : public QWidget {
public:
    ViewerPageView(DocumentViewerScreen* viewer, QWidget* parent)
        : QWidget(parent)
        , m_viewer(viewer)
    {
        setObjectName(QStringLiteral("viewer.pages"));
        setMinimumSize(120, 120);
        setFocusPolicy(Qt::NoFocus);
        m_animation.setDuration(kPageAnimationMs);
        m_animation.setEasingCurve(QEasingCurve::InOutCubic);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        // Each animation step repaints; paintEvent reads the current animation value to place both
        // pages.
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // When the slide ends, m_from is cleared, so painting draws only the current page, plus
        // any drag offset.
        connect(&m_animation, &QVariantAnimation::finished, this, [this] {
            m_from = -1;
            update();
        });
        m_spinner = new ui::BusySpinner(36, this);
        m_spinner->hide();
    }

    // Called with +1 for the next page or −1 for the previous one, after a long enough sideways
    // drag on a page that is not zoomed.
    std::function<void(int direction)> onSwipe;
    // Called when a zoom or pan gesture ends, with whether the current page is now zoomed above
    // kZoomedAbove.
    std::function<void(bool zoomed)> onGestureEnd;
    // Set by the viewer from its zoomed state. While true, a drag on a page that is not zoomed
    // neither moves the page nor turns it.
    bool swipeLocked = false;

    void showPage(int index, bool animate)
    {
        // For the same page, only repaint (for example, after a render arrives) without restarting
        // a slide.
        if (index == m_current) {
            update();
            return;
        }
        // A slide runs only when it is asked for and a page was already shown, so the first
        // showPage after reset() just appears. Moving forward, the direction is +1: the old page
        // leaves to the left and the new one enters from the right.
        m_from = animate && m_current >= 0 ? m_current : -1;
        m_direction = index > m_current ? 1 : -1;
        m_current = index;
        // Any sideways drag offset belongs to the page being left.
        m_drag = 0;
        if (m_from >= 0) {
            // Stopping first restarts the slide from 0, even if a previous slide was halfway
            // through.
            m_animation.stop();
            m_animation.start();
        }
        update();
    }
    // Forgets the current page and all per-page zoom and pan, used when a new file is loaded, so
    // the next showPage does not slide.
    void reset()
    {
        m_animation.stop();
        m_from = -1;
        m_current = -1;
        m_zoom.clear();
        m_pan.clear();
        update();
    }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    // Pages that were never zoomed count as 1.0.
    double zoomOf(int index) const { return m_zoom.value(index, 1.0); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), ui::color::background);
        // Set by paintPage when a page has no image yet and has not failed. The spinner then
        // shows, except during a slide.
        bool pending = false;
        if (m_from >= 0 && animating()) {
            // t runs from 0 to 1. Example: at t = 0.5 in an 800-pixel-wide view moving forward,
            // the old page is shifted −400 and the new one +400.
            const double t = m_animation.currentValue().toDouble();
            const double w = width();
            paintPage(p, m_from, -m_direction * t * w, pending);
            paintPage(p, m_current, m_direction * (1.0 - t) * w, pending);
        } else if (m_current >= 0) {
            paintPage(p, m_current, m_drag, pending);
        }
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        m_spinner->setVisible(pending && !animating());
    }

public:
    // Zooms the current page by `factor` (1x to 4x). A whole gesture ends
    // with it unless `gestureGoesOn` (a pinch still under way).
    void zoomBy(double factor, bool gestureGoesOn = false)
    {
        // With no page shown there is nothing to zoom.
        if (m_current < 0) {
            return;
        }
        setZoom(zoomOf(m_current) * factor, gestureGoesOn);
    }
    void setZoom(double zoom, bool gestureGoesOn = false)
    {
        if (m_current < 0) {
            return;
        }
        // Example: 3.5 × 1.15 = 4.025 is clamped to 4.0, so repeated zooming in stops at the
        // maximum, and zooming out stops at 1x.
        zoom = std::clamp(zoom, 1.0, kMaxZoom);
        m_zoom[m_current] = zoom;
        // Zooming out shrinks how far the page may be panned, so the pan is clamped again for the
        // new zoom.
        clampPan();
        update();
        // During a pinch the report waits for EndNativeGesture, so the swipe lock is decided once,
        // when the fingers lift.
        if (!gestureGoesOn && onGestureEnd) {
            onGestureEnd(zoom > kZoomedAbove);
        }
    }

protected:
    bool event(QEvent* event) override
    {
        // A touchpad pinch: the zoom follows the fingers; the drag lock is
        // decided when the fingers lift.
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            switch (gesture->gestureType()) {
            case Qt::ZoomNativeGesture:
                // Each pinch event multiplies the zoom by 1 + value, without ending the gesture.
                zoomBy(1.0 + gesture->value(), true);
                break;
            case Qt::SmartZoomNativeGesture:
                // A smart zoom (double tap) toggles between 1x and 2x.
                setZoom(zoomOf(m_current) > kZoomedAbove ? 1.0 : 2.0);
                break;
            case Qt::EndNativeGesture:
                if (onGestureEnd && m_current >= 0) {
                    onGestureEnd(zoomOf(m_current) > kZoomedAbove);
                }
                break;
            default:
                break;
            }
            // Every native gesture is consumed here, including types this view ignores.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // Without Ctrl the wheel event goes on to the parent, so plain scrolling still works. With
        // Ctrl, an angleDelta of 120 is one notch: one notch up zooms by 1.15, two notches by
        // 1.15² ≈ 1.32, and one notch down divides by 1.15.
        if (!(event->modifiers() & Qt::ControlModifier) || m_current < 0) {
            event->ignore();
            return;
        }
        // Each wheel turn is a whole gesture.
        zoomBy(std::pow(kZoomStep, event->angleDelta().y() / 120.0));
        event->accept();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // The press point and the page's pan at press time are kept, so a drag moves the page
        // relative to where it started.
        if (event->button() == Qt::LeftButton) {
            m_pressAt = event->position();
            m_pressPan = m_pan.value(m_current);
            m_dragging = true;
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging || m_current < 0) {
            return;
        }
        const QPointF delta = event->position() - m_pressAt;
        // On a zoomed page the drag pans, clamped to the page's overhang. On a page that is not
        // zoomed it slides the page sideways by the drag's x offset, unless swipes are locked.
        if (zoomOf(m_current) > 1.0) {
            m_pan[m_current] = m_pressPan + delta;
            clampPan();
        } else if (!swipeLocked) {
            m_drag = delta.x();
        }
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging) {
            return;
        }
        m_dragging = false;
        const double dx = event->position().x() - m_pressAt.x();
        // Whether the drag was a pan is decided by the zoom at release, the same test
        // mouseMoveEvent used.
        const bool panning = zoomOf(m_current) > 1.0;
        // The page springs back to its place whether or not the drag turns it; a turn then slides
        // in the new page.
        m_drag = 0;
        update();
        if (panning) {
            if (onGestureEnd) {
                onGestureEnd(zoomOf(m_current) > kZoomedAbove);
            }
            return;
        }
        // Dragging left (negative dx) goes forward. Example: dx = −80 calls onSwipe(1), while dx =
        // −40 does nothing.
        if (!swipeLocked && std::abs(dx) > kSwipeDistance && onSwipe) {
            onSwipe(dx < 0 ? 1 : -1);
        }
    }

private:
    // The page fitted into the padded area, shifted sideways by `shift` for slides and drags. When
    // zoomed, it grows around its centre moved by the page's pan. Example: a fitted 300x400 page
    // at zoom 2 with pan (50, 0) becomes 600x800, centred 50 pixels right of the fitted centre.
    QRectF pageRect(int index, double shift) const
    {
        const QRectF bounds = QRectF(rect()).adjusted(kPagePadding, kPagePadding, -kPagePadding, -kPagePadding);
        QRectF page = fitted(m_viewer->pagePoints(index), bounds).translated(shift, 0);
        const double zoom = zoomOf(index);
        if (zoom > 1.0) {
            const QPointF c = page.center() + m_pan.value(index);
            page = QRectF(c.x() - page.width() * zoom / 2, c.y() - page.height() * zoom / 2, page.width() * zoom,
                          page.height() * zoom);
        }
        return page;
    }
    void paintPage(QPainter& p, int index, double shift, bool& pending)
    {
        const QRectF target = pageRect(index, shift);
        // A cached image is drawn scaled into the target. A miss makes pageImage start a render,
        // and the finished render repaints this view.
        if (const QImage* image = m_viewer->pageImage(index)) {
            p.drawImage(target, *image);
            return;
        }
        if (m_viewer->pageFailed(index)) {
            p.setPen(ui::color::dimmed);
            // If the target is empty, the message uses the whole view.
            p.drawText(target.isEmpty() ? QRectF(rect()) : target, Qt::AlignCenter | Qt::TextWordWrap,
                       QStringLiteral("Page %1 failed to render").arg(index + 1));
            return;
        }
        pending = true;
    }
    // Allows panning only as far as the zoomed page overhangs the padded area on each side.
    // Example: a 300-wide fitted page in a 400-wide area at zoom 2 is 600 wide, so x pan is
    // limited to ±(600 − 400) / 2 = ±100. At zoom 1 the limit is 0.
    void clampPan()
    {
        const double zoom = zoomOf(m_current);
        const QRectF bounds = QRectF(rect()).adjusted(kPagePadding, kPagePadding, -kPagePadding, -kPagePadding);
        const QRectF page = fitted(m_viewer->pagePoints(m_current), bounds);
        const double maxX = std::max(0.0, (page.width() * zoom - bounds.width()) / 2);
        const double maxY = std::max(0.0, (page.height() * zoom - bounds.height()) / 2);
        QPointF pan = m_pan.value(m_current);
        pan.setX(std::clamp(pan.x(), -maxX, maxX));
        pan.setY(std::clamp(pan.y(), -maxY, maxY));
        m_pan[m_current] = pan;
    }

    DocumentViewerScreen* m_viewer;
    QVariantAnimation m_animation;
    ui::BusySpinner* m_spinner = nullptr;
    // The shown page index, or −1 before the first page or after reset().
    int m_current = -1;
    // The page sliding out during an animation, or −1 when there is none.
    int m_from = -1;
    int m_direction = 1;
    // Sideways pixel offset of an unzoomed page while it is being dragged.
    double m_drag = 0;
    bool m_dragging = false;
    QPointF m_pressAt;
    QPointF m_pressPan;
    // Zoom and pan are kept per page index, so paging back returns to a page as it was left, until
    // reset().
    QHash<int, double> m_zoom;
    QHash<int, QPointF> m_pan;
};

namespace {

// The viewer turns its pages by the arrow keys while it has the keyboard
// itself; this ring round the page area shows that it has. It lies over the
// area (pages, spinner or error) and lets every click through.
class ViewerFocusRing final : public QWidget {
public:
    explicit ViewerFocusRing(QWidget* area)
        : QWidget(area)
    {
        setObjectName(QStringLiteral("viewer.focusRing"));
        // The ring only draws; clicks reach the pages, arrows and error text underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // The filter on the area keeps the ring covering it through resizes.
        area->installEventFilter(this);
        setGeometry(area->rect());
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::color::indigo, kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        // Insetting by the pen width keeps the 2-pixel stroke inside the widget instead of being
        // cut at its edges.
        const double inset = kFocusRingWidth;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
    }
};

} // namespace

// One tile of the thumbnail strip: the page's thumbnail cropped to fill, or
// its number.
class ViewerThumbTile final : public QAbstractButton {
public:
    ViewerThumbTile(DocumentViewerScreen* viewer, int index, QWidget* parent)
        : QAbstractButton(parent)
        , m_viewer(viewer)
        , m_index(index)
    {
        setObjectName(QStringLiteral("viewer.thumb.%1").arg(index + 1));
        const auto label = QStringLiteral("Page %1").arg(index + 1);
        setAccessibleName(label);
        setToolTip(label);
        // The height is the strip's 72 pixels minus the row's 6-pixel top and bottom margins,
        // which gives 60.
        setFixedSize(kTileWidth, kStripHeight - 2 * 6);
        setCursor(Qt::PointingHandCursor);
        // Tiles never take the keyboard, so the arrow keys stay with the viewer.
        setFocusPolicy(Qt::NoFocus);
        ui::setAccessibleRole(this, QAccessible::PushButton);
    }
    // Set by render() for the tile of the current page, which is then drawn with an indigo border
    // and number.
    bool current = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(box, 4, 4);
        // Painting asks for the thumbnail: only tiles on screen are rendered.
        if (const QImage* image = m_viewer->thumbImage(m_index)) {
            p.save();
            p.setClipPath(clip);
            // The thumbnail is scaled to cover the tile and the clip crops what overflows.
            // Example: a 100x141 image in the 46x58 box scales to about 46x65, losing about 3.5
            // pixels at the top and at the bottom.
            const QSizeF filled = QSizeF(image->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(box.center().x() - filled.width() / 2, box.center().y() - filled.height() / 2,
                                filled.width(), filled.height());
            p.drawImage(target, *image);
            p.restore();
        } else {
            p.fillPath(clip, ui::color::surface);
            p.setPen(current ? ui::color::indigo : ui::color::dimmed);
            p.drawText(box, Qt::AlignCenter, QString::number(m_index + 1));
        }
        p.setPen(current ? QPen(ui::color::indigo, 2) : QPen(ui::withOpacity(ui::color::text, 0.15), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
    }

private:
    DocumentViewerScreen* m_viewer;
    int m_index;
};

DocumentViewerScreen::DocumentViewerScreen(LibraryService& library, LibraryDocumentPtr document,
                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_doc(std::move(document))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("viewer"));
    // StrongFocus lets a click on the screen take the keyboard back, for example after using a
    // dialog.
    setFocusPolicy(Qt::StrongFocus);
    // The whole screen takes the keyboard when it opens: its keys turn the
    // pages (a control inside would take the arrow keys for itself).
    ui::setInitialFocus(this);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title and actions; moved into the page stack's top bar when there is one.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("viewer.header"));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 4, 8, 4);
    header->setSpacing(4);
    m_title = new ui::ElidedLabel(m_header);
    m_title->setObjectName(QStringLiteral("viewer.titleText"));
    QFont titleFont = m_title->font();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("border: none; color: %1;").arg(ui::css(ui::color::text)));
    header->addWidget(m_title, 1);
    auto* send = new QPushButton(ui::icon(ui::Glyph::iosShare, ui::color::text), QStringLiteral("Send"), m_header);
    send->setObjectName(QStringLiteral("viewer.send"));
    m_send = send;
    send->setAccessibleName(QStringLiteral("Send"));
    send->setToolTip(QStringLiteral("Send"));
    send->setCursor(Qt::PointingHandCursor);
    send->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 6px 10px; font-size: 10pt; }"
                                       "QPushButton:hover { background: %2; border-radius: 8px; }")
                            .arg(ui::css(ui::color::text), ui::css(ui::withOpacity(ui::color::text, 0.08))));
    header->addWidget(send);
    auto* menuButton = barButton(QStringLiteral("viewer.menu"), QStringLiteral("More"), ui::Glyph::moreVert, m_header);
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("viewer.menu.popup"));
    auto* rename = menu->addAction(QStringLiteral("Rename"));
    rename->setObjectName(QStringLiteral("viewer.menu.rename"));
    auto* remove = menu->addAction(ui::icon(ui::Glyph::deleteForever, ui::color::red), QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("viewer.menu.delete"));
    ui::markDestructive(remove);
    ui::styleMenu(menu);
    menuButton->setMenu(menu);
    ui::setAccessibleRole(menuButton, QAccessible::ButtonMenu);
    // The menu opens on the first click instead of through a separate arrow, and the indicator
    // style below hides that arrow.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(menuButton->styleSheet()
                              + QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    header->addWidget(menuButton);
    column->addWidget(m_header);

    // The order of the pages matters: render() selects 0 for loading, 1 for the error and 2 for
    // the document.
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("viewer.body"));
    auto* loadingPage = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    m_spinner = new ui::BusySpinner(40, loadingPage);
    m_spinner->setObjectName(QStringLiteral("viewer.spinner"));
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_body->addWidget(loadingPage);
    m_errorLabel = new QLabel(m_body);
    m_errorLabel->setObjectName(QStringLiteral("viewer.error"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt;").arg(ui::css(ui::color::red)));
    m_body->addWidget(m_errorLabel);

    auto* content = new QWidget(m_body);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    m_toggle = new QWidget(content);
    m_toggle->setObjectName(QStringLiteral("viewer.toggle"));
    auto* toggleRow = new QHBoxLayout(m_toggle);
    toggleRow->setContentsMargins(16, 10, 16, 10);
    toggleRow->setSpacing(8);
    toggleRow->addStretch(1);
    m_toggleRedacted = new QPushButton(QStringLiteral("Redacted"), m_toggle);
    m_toggleRedacted->setObjectName(QStringLiteral("viewer.toggle.redacted"));
    m_toggleRedacted->setAccessibleName(QStringLiteral("Redacted"));
    m_toggleOriginal = new QPushButton(QStringLiteral("Original"), m_toggle);
    m_toggleOriginal->setObjectName(QStringLiteral("viewer.toggle.original"));
    m_toggleOriginal->setAccessibleName(QStringLiteral("Original"));
    for (auto* b : {m_toggleRedacted, m_toggleOriginal}) {
        b->setCursor(Qt::PointingHandCursor);
        // TabFocus makes the toggle reachable by Tab, but a click does not take the keyboard away
        // from the viewer's page keys.
        b->setFocusPolicy(Qt::TabFocus);
        toggleRow->addWidget(b);
    }
    toggleRow->addStretch(1);
    contentColumn->addWidget(m_toggle);

    m_originalStrip = new QWidget(content);
    m_originalStrip->setObjectName(QStringLiteral("viewer.originalStrip"));
    m_originalStrip->setAttribute(Qt::WA_StyledBackground);
    m_originalStrip->setStyleSheet(QStringLiteral("QWidget#viewer\\.originalStrip { background: %1; }")
                                       .arg(ui::css(ui::withOpacity(ui::color::amber, 0.16))));
    auto* stripRow = new QHBoxLayout(m_originalStrip);
    stripRow->setContentsMargins(16, 8, 16, 8);
    stripRow->setSpacing(8);
    stripRow->addWidget(ui::iconLabel(ui::Glyph::warningAmber, 18, ui::color::amber, m_originalStrip));
    auto* stripText = new QLabel(QString::fromLatin1(kViewingOriginal), m_originalStrip);
    stripText->setObjectName(QStringLiteral("viewer.originalStrip.text"));
    stripText->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; background: transparent;").arg(ui::css(ui::color::amber)));
    stripRow->addWidget(stripText, 1);
    contentColumn->addWidget(m_originalStrip);

    // The page view asks this screen for page sizes and images. The arrows are its children, so
    // they float over the page; placeArrows positions them.
    m_pageView = new ViewerPageView(this, content);
    contentColumn->addWidget(m_pageView, 1);
    m_prev =
        barButton(QStringLiteral("viewer.prev"), QStringLiteral("Previous page"), ui::Glyph::chevronLeft, m_pageView);
    m_next = barButton(QStringLiteral("viewer.next"), QStringLiteral("Next page"), ui::Glyph::chevronRight, m_pageView);
    for (auto* arrow : {m_prev, m_next}) {
        arrow->setFixedSize(kArrowWidth, kArrowHeight);
        arrow->setIconSize(QSize(28, 28));
        // The arrows never take the keyboard, so clicking them leaves the arrow keys with the
        // viewer.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; }"
                                            "QToolButton:hover { background: %2; }")
                                 .arg(ui::css(ui::withOpacity(ui::color::black, 0.55)),
                                      ui::css(ui::withOpacity(ui::color::black, 0.75))));
    }

    m_thumbStrip = new QScrollArea(content);
    m_thumbStrip->setObjectName(QStringLiteral("viewer.thumbs"));
    m_thumbStrip->setFixedHeight(kStripHeight);
    m_thumbStrip->setFrameShape(QFrame::NoFrame);
    m_thumbStrip->setFocusPolicy(Qt::NoFocus);
    m_thumbStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_thumbStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizing the row widget with the area lets the horizontal scroll bar appear only when the
    // tiles are wider than the strip.
    m_thumbStrip->setWidgetResizable(true);
    m_thumbStrip->setStyleSheet(
        QStringLiteral("QScrollArea#viewer\\.thumbs { background: %1; border-top: 1px solid %2; }")
            .arg(ui::css(ui::color::surface), ui::css(ui::color::outline)));
    auto* strip = new QWidget(m_thumbStrip);
    m_thumbRow = new QHBoxLayout(strip);
    m_thumbRow->setContentsMargins(8, 6, 8, 6);
    m_thumbRow->setSpacing(0);
    m_thumbStrip->setWidget(strip);
    contentColumn->addWidget(m_thumbStrip);
    m_body->addWidget(content);
    column->addWidget(m_body, 1);
    // The ring is a child of the body stack, so it covers the loading, error and document pages
    // alike.
    m_focusRing = new ViewerFocusRing(m_body);
    // The stack raises the page it shows; the ring goes back on top of it.
    connect(m_body, &QStackedWidget::currentChanged, m_focusRing, &QWidget::raise);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("viewer.infoBar"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet(QStringLiteral("QWidget#viewer\\.infoBar { background: %1; border-top: 1px solid %2; }")
                              .arg(ui::css(ui::color::background), ui::css(ui::color::outline)));
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(12, 6, 12, 8);
    bottomColumn->setSpacing(2);
    // The page line is also a button that opens the go-to-page question.
    m_pageInfo = new QPushButton(bottom);
    m_pageInfo->setObjectName(QStringLiteral("viewer.pageInfo"));
    m_pageInfo->setCursor(Qt::PointingHandCursor);
    m_pageInfo->setFocusPolicy(Qt::TabFocus);
    m_pageInfo->setToolTip(QStringLiteral("Go to page"));
    m_pageInfo->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                             " text-decoration: underline; font-size: 10pt; padding: 2px; }")
                                  .arg(ui::css(ui::color::text)));
    bottomColumn->addWidget(m_pageInfo, 0, Qt::AlignHCenter);
    m_lastSent = new QLabel(bottom);
    m_lastSent->setObjectName(QStringLiteral("viewer.lastSent"));
    m_lastSent->setAlignment(Qt::AlignHCenter);
    m_lastSent->setStyleSheet(QStringLiteral("color: %1; font-size: 8pt;").arg(ui::css(ui::color::dimmed)));
    bottomColumn->addWidget(m_lastSent);
    column->addWidget(bottom);

    // Each action runs as a coroutine through launchGuarded, so the click handler returns at once.
    connect(send, &QPushButton::clicked, this, [this] { ui::launchGuarded(shareDocument()); });
    connect(rename, &QAction::triggered, this, [this] { ui::launchGuarded(renameDocument()); });
    connect(remove, &QAction::triggered, this, [this] { ui::launchGuarded(deleteDocument()); });
    connect(m_toggleRedacted, &QPushButton::clicked, this, [this] { switchToRedacted(); });
    // Switching to the original asks first; switching back to the redacted file does not.
    connect(m_toggleOriginal, &QPushButton::clicked, this, [this] { ui::launchGuarded(switchToOriginal()); });
    connect(m_prev, &QToolButton::clicked, this, [this] { goToPage(m_currentPage - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { goToPage(m_currentPage + 1); });
    connect(m_pageInfo, &QPushButton::clicked, this, [this] { ui::launchGuarded(jumpToPage()); });
    m_pageView->onSwipe = [this](int direction) { goToPage(m_currentPage + direction); };
    m_pageView->onGestureEnd = [this](bool zoomed) { setZoomed(zoomed); };

    // The first render shows the loading page, since m_loading starts set; loadPdf then opens the
    // file.
    render();
    ui::launchGuarded(loadPdf());
}

DocumentViewerScreen::~DocumentViewerScreen() = default;

// The header can move into the stack's top bar only once the screen is shown in its page. Taking
// the keyboard lets the arrow keys turn pages right away.
void DocumentViewerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    attachToTopBar();
    setFocus();
}

void DocumentViewerScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    renderTitle();
    // Keeps the arrows vertically centred at the page view's edges as it resizes.
    placeArrows();
}

void DocumentViewerScreen::attachToTopBar()
{
    // Runs once. Without a parent or a matching bar it returns without setting m_attached, so a
    // later show tries again.
    if (m_attached || !parentWidget()) {
        return;
    }
    // The page stack gives pushed pages a bar with the back arrow and a plain
    // title; the viewer's elided title and its actions belong in that bar.
    auto* bar =
        parentWidget()->findChild<QWidget*>(objectName() + QStringLiteral(".topBar"), Qt::FindDirectChildrenOnly);
    auto* row = bar ? qobject_cast<QHBoxLayout*>(bar->layout()) : nullptr;
    if (!row) {
        return;
    }
    if (auto* plainTitle = bar->findChild<QLabel*>(objectName() + QStringLiteral(".title"))) {
        plainTitle->hide();
    }
    // The bar is a direct child of the parent named "<objectName>.topBar" with a horizontal
    // layout. The header takes the rest of its row, stretched.
    m_header->setParent(bar);
    m_header->setStyleSheet(QStringLiteral("QWidget#viewer\\.header { border: none; background: transparent; }"));
    m_header->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_header, 1);
    // Reparenting hides a widget, so the header is shown again.
    m_header->show();
    m_attached = true;
    renderTitle();
}

void DocumentViewerScreen::renderTitle()
{
    // The text is only reset when the title changed. The accessible name below follows the title,
    // for example after a rename.
    if (m_title->fullText() != m_doc->title) {
        m_title->setFullText(m_doc->title);
    }
    setAccessibleName(m_doc->title);
}

void DocumentViewerScreen::placeArrows()
{
    const int y = (m_pageView->height() - kArrowHeight) / 2;
    m_prev->move(kArrowInset, y);
    m_next->move(m_pageView->width() - kArrowWidth - kArrowInset, y);
    m_prev->raise();
    m_next->raise();
}

void DocumentViewerScreen::render()
{
    renderTitle();
    // Loading takes precedence over an error, and an error over the document.
    m_body->setCurrentIndex(m_loading ? 0 : (m_error ? 1 : 2));
    if (m_error) {
        m_errorLabel->setText(*m_error);
        m_errorLabel->setAccessibleName(*m_error);
    }
    // Checked on every redraw: the original may have been deleted meanwhile.
    const bool toggle = m_doc->redactedFilePath.has_value() && m_library.hasOriginal(*m_doc);
    m_toggle->setVisible(toggle);
    m_toggleRedacted->setStyleSheet(segmentStyle(ui::color::green, m_showRedacted));
    m_toggleOriginal->setStyleSheet(segmentStyle(ui::color::amber, !m_showRedacted));
    m_originalStrip->setVisible(!m_showRedacted);
    // The arrows hide at the ends. With 0 pages both hide, since 0 < −1 is false; with 5 pages on
    // index 4, only Previous shows.
    m_prev->setVisible(m_currentPage > 0);
    m_next->setVisible(m_currentPage < m_pageCount - 1);
    // A single-page document needs no strip.
    m_thumbStrip->setVisible(m_pageCount > 1);
    for (auto* tile : m_tiles) {
        // value() returns null for an index beyond the tiles, so then no tile is marked current.
        tile->current = tile == m_tiles.value(m_currentPage);
        tile->update();
    }
    // While the viewer counts as zoomed, a drag on an unzoomed page does nothing.
    m_pageView->swipeLocked = m_zoomed;
    if (m_pageCount > 0) {
        // The slide runs only while the screen is visible; a hidden viewer jumps straight to the
        // page.
        m_pageView->showPage(m_currentPage, isVisible());
    }
    // Shown also while a load runs ("Page 1 of 0"); after a load error the
    // error stands in the page area instead, with no page line under it.
    m_pageInfo->setVisible(!m_error);
    const auto info = QStringLiteral("Page %1 of %2").arg(m_currentPage + 1).arg(m_pageCount);
    m_pageInfo->setText(info);
    m_pageInfo->setAccessibleName(info);
    // What a screen reader says when the screen takes the keyboard.
    setAccessibleDescription(m_error.value_or(info));
    m_lastSent->setVisible(m_doc->lastSharedAt.has_value());
    if (m_doc->lastSharedAt) {
        m_lastSent->setText(QStringLiteral("Last sent ") + formatViewerDate(*m_doc->lastSharedAt));
    }
    placeArrows();
}

void DocumentViewerScreen::rebuildThumbs()
{
    // Old tiles go through deleteLater. The layout items (tiles and spacings) are deleted at once,
    // so the row is empty before new tiles are added.
    for (auto* tile : m_tiles) {
        tile->deleteLater();
    }
    m_tiles.clear();
    while (auto* item = m_thumbRow->takeAt(0)) {
        delete item;
    }
    // Each tile sits between two 3-pixel spacings, so tiles are 6 pixels apart and 3 pixels from
    // the row's ends. The final stretch keeps them packed to the left.
    for (int i = 0; i < m_pageCount; ++i) {
        auto* tile = new ViewerThumbTile(this, i, m_thumbRow->parentWidget());
        connect(tile, &QAbstractButton::clicked, this, [this, i] { goToPage(i); });
        m_thumbRow->addSpacing(kTileMargin);
        m_thumbRow->addWidget(tile);
        m_thumbRow->addSpacing(kTileMargin);
        m_tiles.append(tile);
    }
    m_thumbRow->addStretch(1);
}

double DocumentViewerScreen::zoomOf(int index) const { return m_pageView->zoomOf(index); }

// Only a change in the zoomed state triggers a redraw, which updates the swipe lock.
void DocumentViewerScreen::setZoomed(bool zoomed)
{
    if (zoomed != m_zoomed) {
        m_zoomed = zoomed;
        render();
    }
}

void DocumentViewerScreen::goToPage(int index)
{
    // Out-of-range and same-page requests are ignored, so arrow keys at either end and End with no
    // pages do nothing.
    if (index < 0 || index >= m_pageCount || index == m_currentPage) {
        return;
    }
    m_currentPage = index;
    m_failedPages.remove(index); // a failed render is tried again when the page is shown again
    render();
    if (index < m_tiles.size()) {
        // A 48-pixel side margin keeps part of the neighbouring tile in view as the strip scrolls.
        m_thumbStrip->ensureWidgetVisible(m_tiles[index], kTileWidth, 0);
    }
}

// A cache hit returns a pointer into the hash, which the painter uses at once. A miss asks for a
// render and returns null, and the page view shows its spinner.
const QImage* DocumentViewerScreen::pageImage(int index)
{
    if (auto it = m_pages.constFind(index); it != m_pages.constEnd()) {
        return &it.value();
    }
    requestRender(index, false);
    return nullptr;
}

const QImage* DocumentViewerScreen::thumbImage(int index)
{
    if (auto it = m_thumbs.constFind(index); it != m_thumbs.constEnd()) {
        return &it.value();
    }
    requestRender(index, true);
    return nullptr;
}

void DocumentViewerScreen::requestRender(int index, bool thumb)
{
    // No render while loading, after a load error, or while the same page or thumbnail is already
    // being rendered.
    if (m_loading || m_error || (thumb ? m_pendingThumbs : m_pendingPages).contains(index)) {
        return;
    }
    auto& failures = thumb ? m_failedThumbs : m_failedPages;
    if (auto failed = failures.find(index); failed != failures.end()) {
        // After three failed attempts nothing more is tried; goToPage clears the page's record
        // when it is shown again.
        if (failed->attempts >= kRenderAttempts) {
            return; // shown as failed until the page is shown again
        }
        // wait is the rest of the 400 ms delay. Example: a failure 150 ms ago gives 250 ms.
        const qint64 wait = kRenderRetryDelayMs - failed->since.elapsed();
        if (wait > 0) {
            // Painted again once the delay is over; that paint tries again.
            if (!failed->repaintDue) {
                failed->repaintDue = true;
                // The repaint goes to the one widget that asked, a tile or the page view. Through
                // the QPointer, a tile deleted meanwhile by rebuildThumbs is skipped, and so is an
                // index with no tile.
                QPointer<QWidget> target = thumb ? static_cast<QWidget*>(m_tiles.value(index)) : m_pageView;
                QTimer::singleShot(int(wait), this, [target] {
                    if (target) {
                        target->update();
                    }
                });
            }
            return;
        }
    }
    ui::launchGuarded(renderPage(index, thumb));
}

QCoro::Task<void> DocumentViewerScreen::renderPage(int index, bool thumb)
{
    // Thumbnails are kViewerThumbWidth pixels wide, keep the page's aspect and are at least 1
    // pixel tall. Full pages are the point size times kViewerRenderScale. An unknown or empty size
    // renders nothing.
    const QSizeF points = m_pointSizes.value(index);
    if (points.isEmpty()) {
        co_return;
    }
    // Pixel sizes are truncated, as the renderer's own are.
    const QSize size = thumb
        ? QSize(kViewerThumbWidth, std::max(1, int(points.height() * kViewerThumbWidth / points.width())))
        : QSize(int(points.width() * kViewerRenderScale), int(points.height() * kViewerRenderScale));
    auto& pending = thumb ? m_pendingThumbs : m_pendingPages;
    // Marked pending before the await, so paints in the meantime do not start the same render
    // again.
    pending.insert(index);
    // Compared after the await: loadPdf increments the generation, so a result for an older file
    // is dropped.
    const quint64 generation = m_generation;
    QPointer<DocumentViewerScreen> self(this);
    auto future = ViewerRenderer::render(m_root, m_relative, index, size);
    const ViewerRender result = co_await future;
    if (!self || generation != m_generation) {
        co_return; // the viewer closed, or a new load emptied the caches
    }
    // Cleared only after the generation check, because a newer load has already emptied the
    // pending sets.
    pending.remove(index);
    auto& failures = thumb ? m_failedThumbs : m_failedPages;
    if (result.image.isNull()) {
        // A failure counts one attempt and restarts the delay. repaintDue is cleared so the next
        // paint may schedule a repaint. Only page failures are logged, not thumbnail failures.
        RenderFailure& failure = failures[index];
        ++failure.attempts;
        failure.since.start();
        failure.repaintDue = false;
        if (!thumb) {
            qInfo().noquote() << QString::fromLatin1(kPageRenderFailedLog).arg(index + 1) + result.error;
        }
    } else if (thumb) {
        failures.remove(index);
        m_thumbs.insert(index, result.image);
    } else {
        failures.remove(index);
        m_pages.insert(index, result.image);
        // Keeps at most kViewerCachedPages full pages by removing the page farthest from the
        // current one. Example: with current index 5 and pages 2, 4, 5 and 9 cached, 9 (distance
        // 4) goes first. If the page just rendered is itself the farthest, eviction stops there.
        while (m_pages.size() > kViewerCachedPages) {
            int farthest = index;
            for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
                if (std::abs(it.key() - m_currentPage) > std::abs(farthest - m_currentPage)) {
                    farthest = it.key();
                }
            }
            if (farthest == index) {
                break;
            }
            m_pages.remove(farthest);
        }
    }
    // Repaints whichever widget shows the result; a tile index beyond the strip is skipped.
    if (thumb) {
        if (index < m_tiles.size()) {
            m_tiles[index]->update();
        }
    } else {
        m_pageView->update();
    }
}

QCoro::Task<void> DocumentViewerScreen::loadPdf(bool forceOriginal)
{
    // A new generation makes any open or render still under way discard its result.
    ++m_generation;
    const quint64 generation = m_generation;
    m_loading = true;
    m_error.reset();
    m_pages.clear();
    m_thumbs.clear();
    m_pendingPages.clear();
    m_pendingThumbs.clear();
    m_failedPages.clear();
    m_failedThumbs.clear();
    m_path.clear();
    m_relative.clear();
    // Shows the loading page with everything cleared before the file is opened.
    render();

    QString relative;
    // The original is used when it is forced, when there is no redacted file, or when the original
    // is chosen. m_showRedacted is cleared so the toggle matches the file shown.
    if (forceOriginal || !m_doc->redactedFilePath || !m_showRedacted) {
        relative = m_doc->originalFilePath;
        m_showRedacted = false;
    } else {
        relative = *m_doc->redactedFilePath;
    }
    QString path;
    try {
        path = m_library.resolve(relative);
    } catch (const std::exception&) {
        path.clear(); // a stored path that leaves the library counts as missing
    }
    // Without a library root, as without a resolved path, the document counts as not found.
    const QString root = m_library.rootPath().value_or(QString());
    // Leaves no pages and an empty strip, and shows the not-found message on the error page.
    auto notFound = [this] {
        m_loading = false;
        m_error = QString::fromLatin1(kPdfNotFound);
        m_pageCount = 0;
        rebuildThumbs();
        render();
    };
    if (path.isEmpty() || root.isEmpty()) {
        notFound();
        co_return;
    }
    QPointer<DocumentViewerScreen> self(this);
    // Read as the library reads it: a link in its place is not followed.
    auto opening = ViewerRenderer::open(root, relative);
    const ViewerPdfInfo info = co_await opening;
    // The viewer may have closed, or another load begun, while the file was opening.
    if (!self || generation != m_generation) {
        co_return;
    }
    // A missing file reads as not found. Any other open failure is logged with its detail, and the
    // user sees a general message.
    if (info.missing) {
        notFound();
        co_return;
    }
    m_loading = false;
    if (!info.ok) {
        qInfo().noquote() << QString::fromLatin1(kOpenFailedLog) + info.error;
        m_error = QString::fromLatin1(kPdfNotOpened);
        m_pageCount = 0;
        rebuildThumbs();
        render();
        co_return;
    }
    m_path = path;
    m_root = root;
    m_relative = relative;
    // The page count is the number of point sizes the open reported; an empty list leaves a
    // document with no pages.
    m_pointSizes = info.pointSizes;
    m_pageCount = static_cast<int>(info.pointSizes.size());
    // A version switch stays on the same page when the other file has it.
    if (m_currentPage >= m_pageCount) {
        m_currentPage = 0;
    }
    m_zoomed = false;
    // Clears every page's zoom and pan and the shown page, so showPage sets the page without
    // sliding, even at the same index.
    m_pageView->reset();
    rebuildThumbs();
    m_pageView->showPage(m_currentPage, false);
    render();
}

void DocumentViewerScreen::switchToRedacted()
{
    // Already showing the redacted file: nothing to do. Otherwise loadPdf picks the redacted file,
    // since m_showRedacted is then set.
    if (m_showRedacted) {
        return;
    }
    m_showRedacted = true;
    render();
    ui::launchGuarded(loadPdf());
}

QCoro::Task<void> DocumentViewerScreen::switchToOriginal()
{
    if (!m_showRedacted) {
        co_return;
    }
    ui::DialogSpec spec;
    spec.id = QStringLiteral("viewOriginal");
    spec.title = QStringLiteral("View Original");
    spec.text = QString::fromLatin1(kViewOriginalQuestion);
    spec.icon = ui::Glyph::warningAmber;
    spec.iconColor = ui::color::amber;
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(ui::DialogButton{QStringLiteral("viewOriginal"), QStringLiteral("View Original"),
                                         ui::DialogButton::Role::primary});
    QPointer<DocumentViewerScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    // Only the "viewOriginal" answer goes on; Cancel or closing the dialog keeps the redacted
    // file.
    if (!self || answer != QStringLiteral("viewOriginal")) {
        co_return;
    }
    m_showRedacted = false;
    render();
    // Forced, so the original loads even though a redacted file exists.
    auto loading = loadPdf(true);
    co_await loading;
}

void DocumentViewerScreen::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_focusRing->show();
    m_focusRing->raise();
}

void DocumentViewerScreen::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focusRing->hide();
}

void DocumentViewerScreen::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        goToPage(m_currentPage - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        goToPage(m_currentPage + 1);
        break;
    case Qt::Key_Home:
        goToPage(0);
        break;
    case Qt::Key_End:
        goToPage(m_pageCount - 1);
        break;
    // Ctrl with plus (or the unshifted "=" key), minus and 0 zoom the page as
    // Ctrl+wheel and a pinch do.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
    case Qt::Key_0:
        // Without Ctrl, or with no pages, the key goes to QWidget, like any unhandled key.
        if (!(event->modifiers() & Qt::ControlModifier) || m_pageCount == 0) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Ctrl+0 returns the page to 1x; plus, "=" and minus step by 1.15.
        if (event->key() == Qt::Key_0) {
            m_pageView->setZoom(1.0);
        } else {
            m_pageView->zoomBy(event->key() == Qt::Key_Minus ? 1.0 / kZoomStep : kZoomStep);
        }
        break;
    default:
        QWidget::keyPressEvent(event); // passed on (Escape closes the page)
        return;
    }
    // The keys handled above are accepted, so they do not reach the parent.
    event->accept();
}

namespace {

// id builds the object names "dialog.<id>.field" and "dialog.<id>.<okAnswer>". okAnswer is what
// ask() returns for the ok button. digitsOnly only sets an input hint; callers still check the
// text.
struct LineQuestion {
    QString id;
    QString title;
    QString text;
    QString placeholder;
    QString accessibleName;
    QString okAnswer;
    QString okLabel;
    bool digitsOnly = false;
};

// A dialog with one framed line of text: the text as it stood when the user
// chose the ok button, or nothing when the dialog was cancelled or closed.
// Enter in the field does what the ok button does.
QCoro::Task<std::optional<QString>> askForLine(QWidget* parent, LineQuestion question)
{
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("dialog.") + question.id + QStringLiteral(".field"));
    field->setText(question.text);
    field->setPlaceholderText(question.placeholder);
    field->setAccessibleName(question.accessibleName);
    if (question.digitsOnly) {
        field->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    ui::DialogSpec spec;
    spec.id = question.id;
    spec.title = question.title;
    spec.content = ui::framedLineEdit(field, nullptr);
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(ui::DialogButton{question.okAnswer, question.okLabel, ui::DialogButton::Role::primary});
    auto asking = ui::ask(parent, spec);
    const QString okName = QStringLiteral("dialog.") + question.id + QStringLiteral(".") + question.okAnswer;
    // Looked up after ask() is called but before it is awaited, so it finds the button only if the
    // dialog already exists by then. If it is not found, Enter in the field is left to the dialog.
    if (auto* ok = parent->findChild<QPushButton*>(okName)) {
        QObject::connect(field, &QLineEdit::returnPressed, ok, &QPushButton::click);
    }
    // Selecting the whole text lets typing replace the suggested value.
    field->selectAll();
    field->setFocus();
    // The dialog deletes its field when it closes: read the text as it goes.
    auto text = std::make_shared<QString>(field->text());
    QObject::connect(field, &QLineEdit::textChanged, field, [text](const QString& t) { *text = t; });
    const std::optional<QString> answer = co_await asking;
    // Cancel, closing, or any other answer gives no text.
    if (answer != question.okAnswer) {
        co_return std::nullopt;
    }
    co_return *text;
}

} // namespace

QCoro::Task<void> DocumentViewerScreen::jumpToPage()
{
    LineQuestion question;
    question.id = QStringLiteral("goToPage");
    question.title = QStringLiteral("Go to page");
    question.text = QString::number(m_currentPage + 1);
    // The placeholder shows the range, for example "1–12" for 12 pages.
    question.placeholder = QStringLiteral("1\u2013%1").arg(m_pageCount);
    question.accessibleName = QStringLiteral("Page number");
    question.okAnswer = QStringLiteral("go");
    question.okLabel = QStringLiteral("Go");
    question.digitsOnly = true;
    QPointer<DocumentViewerScreen> self(this);
    auto asking = askForLine(this, question);
    const std::optional<QString> text = co_await asking;
    if (!self || !text) {
        co_return;
    }
    bool whole = false;
    // Example: "12" goes to index 11. "0", "abc", or a number above the page count does nothing.
    const int number = text->trimmed().toInt(&whole);
    if (whole && number >= 1 && number <= m_pageCount) {
        goToPage(number - 1);
    }
}

QCoro::Task<void> DocumentViewerScreen::renameDocument()
{
    LineQuestion question;
    question.id = QStringLiteral("rename");
    question.title = QStringLiteral("Rename");
    question.text = m_doc->title;
    question.placeholder = QStringLiteral("Document title");
    question.accessibleName = QStringLiteral("Document title");
    question.okAnswer = QStringLiteral("save");
    question.okLabel = QStringLiteral("Save");
    QPointer<DocumentViewerScreen> self(this);
    auto asking = askForLine(this, question);
    const std::optional<QString> text = co_await asking;
    if (!self || !text) {
        co_return;
    }
    const QString title = text->trimmed();
    // A blank title leaves the document as it was.
    if (title.isEmpty()) {
        co_return;
    }
    // The id is copied before the await, so the rename does not read through m_doc afterwards.
    const QString id = m_doc->id;
    auto renaming = m_library.rename(id, title);
    co_await renaming;
    if (!self) {
        co_return;
    }
    // Redraws the title and accessible name from m_doc.
    render();
}

QCoro::Task<void> DocumentViewerScreen::deleteDocument()
{
    // Deletion is refused while the library reports this document as open (openDocumentId), with a
    // floating snack bar that replaces any others.
    if (m_library.openDocumentId == m_doc->id) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kCloseScannerBeforeDelete);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    const ui::DialogSpec spec = deleteDocumentDialog(m_doc->title);
    QPointer<DocumentViewerScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    if (!self || answer != QStringLiteral("delete")) {
        co_return;
    }
    const QString id = m_doc->id;
    // Kept in locals, because code after the await must not touch members until self is checked.
    LibraryService& library = m_library;
    QString failure;
    try {
        auto deleting = library.deleteDocument(id);
        co_await deleting;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Library: delete failed: ") + failure;
    }
    if (!self) {
        co_return;
    }
    // The library is checked after the attempt, because a failed delete may have left the document
    // in place; deleteFailedText is told which case occurred.
    bool stays = false;
    for (const LibraryDocumentPtr& d : library.documents()) {
        stays = stays || d->id == id;
    }
    if (!failure.isNull()) {
        ui::SnackBarOptions options;
        options.text = deleteFailedText(stays, failure);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        ui::SnackBarHost::of(this)->show(options);
    }
    // A document still in the library stays open.
    if (!stays && m_onClose) {
        m_onClose();
    }
}

QCoro::Task<void> DocumentViewerScreen::shareDocument()
{
    QPointer<DocumentViewerScreen> self(this);
    QString relative;
    // With no redacted file, or with the original chosen, sending asks first, and only
    // "sendAnyway" goes on.
    if (!m_doc->redactedFilePath || !m_showRedacted) {
        ui::DialogSpec spec;
        spec.id = QStringLiteral("sendOriginal");
        spec.title = QStringLiteral("Send Original");
        spec.text = QString::fromLatin1(kSendOriginalQuestion);
        spec.icon = ui::Glyph::warningAmber;
        spec.iconColor = ui::color::amber;
        spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
        spec.buttons.append(ui::DialogButton{QStringLiteral("sendAnyway"), QStringLiteral("Send Anyway"),
                                             ui::DialogButton::Role::destructive});
        auto asking = ui::ask(this, spec);
        const std::optional<QString> answer = co_await asking;
        if (!self || answer != QStringLiteral("sendAnyway")) {
            co_return;
        }
        relative = m_doc->originalFilePath;
    } else {
        relative = *m_doc->redactedFilePath;
    }
    // Handed to other programs by name only when the library's own reading
    // finds it: a regular file, reached through no link.
    const QString path = m_library.existingFile(relative).value_or(QString());
    // A file that cannot be found is reported and nothing is shared.
    if (path.isEmpty()) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kFileNotFound);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    // Copied before the awaits, so marking the document as sent does not need the viewer.
    const QString id = m_doc->id;
    LibraryService& library = m_library;
    // The menu opens at the Send button, where the user clicked.
    QWidget* anchor = m_send ? static_cast<QWidget*>(m_send.data()) : this;
    auto sharing = ui::shareFile(anchor, path);
    co_await sharing;
    // Whatever the user chose in the menu, the document counts as sent, also
    // when the viewer was closed meanwhile.
    auto marking = library.markShared(id);
    co_await marking;
    if (!self) {
        co_return;
    }
    // Redraws the "Last sent" line from m_doc.
    render();
}

} // namespace mirvanto
