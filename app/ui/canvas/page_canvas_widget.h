#pragma once

#include "app/ui/canvas/canvas_accessibility.h"
#include "app/ui/canvas/canvas_mapping.h"
#include "app/workspace/page_canvas_model.h"

#include <QFutureWatcher>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace mirvanto {

struct FittedPageImage;

// The page canvas on screen: the page image fitted and centred, the boxes of
// its PageCanvasModel over it, drawing by drag, Remove/Restore by click, the
// canvas keys and the badges. The widget holds no boxes of its own; the model
// outlives it when the page scrolls away.
class PageCanvasWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageCanvasWidget)
public:
    explicit PageCanvasWidget(PageCanvasModel& model, QWidget* parent = nullptr);
    ~PageCanvasWidget() override;

    PageCanvasModel& model() const { return *m_model; }

    // Where "Removed …" / "Restored …" go (the screen's snack bar host).
    void setFeedback(std::function<void(const QString&)> feedback) { m_feedback = std::move(feedback); }

    bool imageLoaded() const { return !m_display.isNull(); }
    // The stored pixel size of the page image; invalid until decoded.
    QSize imageSize() const { return m_imageSize; }
    CanvasMapping mapping() const;
    // The box being drawn, canvas coordinates.
    std::optional<QRectF> dragRect() const { return m_dragRect; }
    // The badge: "REDACTING" while drawing, else "<active>/<all> redactions"
    // with at least one engine box, else none.
    QString badgeText() const;
    // The menu of the last click on a box, while it is open.
    QMenu* openMenu() const { return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr; }

    // What a screen reader is told (canvas_accessibility.h). Boxes are
    // numbered engine boxes first, in index order, then drawn boxes.
    QList<CanvasBoxReading> boxReadings() const;
    int boxCount() const;
    // Box `box` alone; none for no such box.
    std::optional<CanvasBoxReading> boxReading(int box) const;
    // "12 black boxes, 2 switched off".
    QString boxSummary() const;
    // Box `box` on the canvas, level (canvas coordinates); none without a
    // mapping or such a box.
    std::optional<QRectF> boxRect(int box) const;
    // Opens the menu of box `box` at its centre, as a tap there does; false
    // where no tap would open one (no page image yet, drawing, no such box).
    bool openMenuForBox(int box);
    // The box the keyboard is on (Tab and Shift+Tab go from box to box in
    // reading order); none while the keyboard is on the page as a whole.
    std::optional<int> focusedBox() const { return m_focusedBox; }
    // The category of an engine box as a reader is told of it ("SSN"); the
    // workspace asks its engine.
    void setCategoryOf(std::function<QString(const Rect&)> categoryOf) { m_categoryOf = std::move(categoryOf); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The page image was decoded (or failed to): tests and layouts wait on it.
    void imageReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Whether the keyboard can go from box to box now: the page is shown,
    // not drawing, and has boxes.
    bool canReviewBoxes() const;
    // The boxes top to bottom, a line at a time, left to right in a line.
    QList<int> readingOrder() const;
    void stepFocus(bool forward);
    void focusBox(std::optional<int> box);
    void scrollToBox(int box);
    // What the menu's entry does, for a tap's menu and the keyboard alike.
    void choose(const CanvasHit& hit, bool removed, const QString& name);
    std::optional<CanvasHit> hitOf(int box) const;
    bool boxRemoved(const CanvasHit& hit) const;
    QString nameOf(const CanvasHit& hit) const;
    void decodeImage();
    void applyDecoded();
    void panStart(QPointF pos);
    void panUpdate(QPointF pos);
    void panEnd();
    void abandonDrag();
    void tapAt(QPointF imagePoint, QPointF pos);
    void showMenu(const CanvasHit& hit, QPoint globalPos);
    void paintBoxes(QPainter& p, const CanvasMapping& m) const;
    void paintBadges(QPainter& p) const;
    void tellReaderOfBoxes();

    QPointer<PageCanvasModel> m_model;
    std::function<void(const QString&)> m_feedback;
    QFutureWatcher<FittedPageImage>* m_decoder = nullptr;
    QString m_decodingPath;
    QImage m_display; // the decoded page, at most screen-sized
    QSize m_imageSize; // the stored pixel size, which all mapping uses
    std::optional<QPointF> m_dragStart;
    std::optional<QRectF> m_dragRect;
    int m_activePointers = 0;
    bool m_dragAbandoned = false;
    QTimer m_clickTimer; // a single click waits out the double-click interval
    // Where the click was, in widget and in image pixels. The image point is
    // taken at the click: the layout may move the page before the interval
    // ends, and the menu is for the box that was under the pointer.
    QPointF m_clickPos;
    std::optional<QPointF> m_clickImagePoint;
    QPointer<QMenu> m_menu;
    std::function<QString(const Rect&)> m_categoryOf;
    QList<CanvasBoxReading> m_toldBoxes; // what a listening reader was last told
    std::optional<int> m_focusedBox;
};

} // namespace mirvanto
