/*
 * Draws one page image scaled into the widget, with engine boxes and hand-drawn boxes over it, and
 * turns mouse, touch and keyboard input into edits on the PageCanvasModel. The image is decoded
 * off the UI thread through QtConcurrent and a QFutureWatcher, and applyDecoded installs the
 * result only if the model's path still matches the one the decode started with. Painting, hit
 * testing and drag-to-draw all go through a CanvasMapping built from the widget size and the full
 * image size, so box coordinates stay in image pixels. Boxes share one index space, engine boxes
 * first and drawn boxes after them, which hitOf, boxRect, boxReading and readingOrder all use. The
 * model's repaintNeeded signal repaints, updates the screen reader and drops a keyboard focus
 * whose box is gone.
 */
#include "app/ui/canvas/page_canvas_widget.h"

#include "app/ui/kit/icons.h"
#include "app/workspace/page_image_reader.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTouchEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

#include <algorithm>

namespace mirvanto {

namespace {

// Near-black fills active engine boxes and kept drawn boxes. Red outlines removed boxes and the
// box being dragged, and colours the drawing badge. Indigo outlines inactive engine boxes, both
// focus rings and the count badge.
const QColor kBoxFill(0x0A, 0x0A, 0x0B);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kIndigo(0x63, 0x66, 0xF1);
constexpr double kBoxRadius = 2.0;
// Rounds the page's clip path and the page focus ring. kBoxRadius rounds every box.
constexpr double kClipRadius = 6.0;
constexpr double kFocusRingWidth = 3.0;
constexpr double kBoxFocusWidth = 2.5;
// The clear space between a box's edge and the inner edge of its focus ring, in canvas pixels.
constexpr double kBoxFocusGap = 2.0;
// Two boxes whose tops are this close (image pixels, a fraction of the
// taller one's height) lie on one line for reading order.
constexpr double kSameLine = 0.5;
// Distance in canvas pixels from the page's top edge, and from its left or right edge, to a badge.
constexpr int kBadgeInset = 8;
constexpr double kBadgeOpacity = 0.85;
// Pixels scrolled per Up or Down press. scrollToBox also adds half of it as a margin on each side
// of a box.
constexpr int kScrollStep = 80;
// Minimum menu entry height, applied through the menu's style sheet.
constexpr int kMenuEntryHeight = 48;
// Pieces that boxSummary joins into one sentence.
constexpr auto kNoBoxes = "No boxes";
constexpr auto kNoBlackBoxes = "No black boxes";
constexpr auto kBlackBoxes = "%1 black boxes";
constexpr auto kOneBlackBox = "1 black box";
constexpr auto kSwitchedOff = ", %1 switched off";
// The display copy is decoded to about screen size; never below this, so a
// window larger than the screen it started on still shows a sharp page.
const QSize kMinDisplayBound(1600, 1600);
// A Letter page, the common case, until the real size is known.
constexpr double kDefaultAspect = 3300.0 / 2550.0;

// Takes the colour by value, so the caller's colour keeps its alpha. alpha runs from 0 to 1.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A rotated box turns about its own centre. The painter moves to the centre, rotates by the angle
// converted from radians to degrees, and draws the rect centred on the origin. save and restore
// leave pen, brush and transform as they were for the next box.
void drawBox(QPainter& p, const QRectF& r, double angle, const QBrush& brush, const QPen& pen)
{
    p.save();
    p.setBrush(brush);
    p.setPen(pen);
    if (angle != 0.0) {
        p.translate(r.center());
        p.rotate(qRadiansToDegrees(angle));
        p.drawRoundedRect(QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height()), kBoxRadius, kBoxRadius);
    } else {
        p.drawRoundedRect(r, kBoxRadius, kBoxRadius);
    }
    p.restore();
}

// A pen in the given colour at the given alpha and width in canvas pixels.
QPen outline(const QColor& colour, double alpha, double width)
{
    QPen pen(withAlpha(colour, alpha));
    pen.setWidthF(width);
    return pen;
}

// The nearest vertically scrolled view around `w`.
QAbstractScrollArea* verticalScroller(QWidget* w)
{
    // The search starts at the parent, not at w. It returns the first scroll area whose vertical
    // bar is not switched off, or nullptr when w is null or there is none.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p);
            area && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return area;
    }
    return nullptr;
}

// The pencil of the drawing badge, white.
void paintPencil(QPainter& p, const QRectF& box) { ui::paintGlyph(p, box, ui::Glyph::edit, Qt::white); }

// Eye-off beside "Restore", eye beside "Remove".
QIcon menuIcon(bool removed) { return ui::icon(removed ? ui::Glyph::visibilityOff : ui::Glyph::visibility, Qt::white); }

// A box's name opens a reader's sentence: "Drawn box", "Item, Name".
QString capitalised(QString text)
{
    // Only the first character is upper-cased, e.g. "drawn box" becomes "Drawn box". An empty
    // string comes back unchanged.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

// Page names use the model's zero-based page index for the object name and a one-based number for
// the reader, e.g. index 0 gives "canvas.page0" and "Page 1". Height-for-width lets the layout
// keep the page's aspect.
PageCanvasWidget::PageCanvasWidget(PageCanvasModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
{
    canvas_accessibility::install();
    setObjectName(QStringLiteral("canvas.page%1").arg(model.config().pageIndex));
    setAccessibleName(QStringLiteral("Page %1").arg(model.config().pageIndex + 1));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A single click waits here for the double-click interval. If no double click stops it, the
    // menu opens at the stored point.
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, [this] {
        if (m_clickImagePoint)
            tapAt(*m_clickImagePoint, m_clickPos);
    });
    // Each repaintNeeded runs three slots: repaint, tell a listening screen reader what changed,
    // and drop focus from a box index that no longer exists.
    connect(&model, &PageCanvasModel::repaintNeeded, this, qOverload<>(&QWidget::update));
    connect(&model, &PageCanvasModel::repaintNeeded, this, &PageCanvasWidget::tellReaderOfBoxes);
    connect(&model, &PageCanvasModel::repaintNeeded, this, [this] {
        // A box that went (undo of a drawn box, a cleared page) takes the
        // keyboard's place with it: back to the page.
        if (m_focusedBox && *m_focusedBox >= boxCount())
            m_focusedBox.reset();
    });
    // A new page path restarts decoding. The call at the end starts the first decode.
    connect(&model, &PageCanvasModel::imagePathChanged, this, &PageCanvasWidget::decodeImage);
    decodeImage();
}

// The menu is a child with WA_DeleteOnClose, so closing it here also disposes of it.
PageCanvasWidget::~PageCanvasWidget()
{
    if (m_menu)
        m_menu->close();
}

// Invalid, with scale 0, until an image is decoded. It is rebuilt from the current widget size on
// each call, so it follows resizes.
CanvasMapping PageCanvasWidget::mapping() const
{
    if (!imageLoaded())
        return {};
    return CanvasMapping::fit(QSizeF(size()), QSizeF(m_imageSize));
}

// Height is width times the image's h/w. E.g. width 600 with a 2550 x 3300 image gives int(776.47)
// = 776. The Letter default applies until the real size arrives.
int PageCanvasWidget::heightForWidth(int width) const
{
    const double aspect = m_imageSize.isValid() && m_imageSize.width() > 0
        ? double(m_imageSize.height()) / m_imageSize.width()
        : kDefaultAspect;
    return int(width * aspect);
}

QSize PageCanvasWidget::sizeHint() const { return {600, heightForWidth(600)}; }

// Clears the shown copy and the size first. The old watcher is disconnected so its late finish
// cannot reach applyDecoded.
void PageCanvasWidget::decodeImage()
{
    if (!m_model)
        return;
    const QString path = m_model->config().imagePath;
    m_display = QImage();
    m_imageSize = QSize();
    m_decodingPath = path;
    if (m_decoder) {
        m_decoder->disconnect(this);
        m_decoder->deleteLater();
        m_decoder = nullptr;
    }
    // The decode bound is the screen's size in device pixels, never below 1600 x 1600. E.g. a 1920
    // x 1080 screen at ratio 2 gives 3840 x 2160.
    QSize bound = kMinDisplayBound;
    if (const QScreen* s = screen())
        bound = bound.expandedTo(s->size() * s->devicePixelRatio());
    m_decoder = new QFutureWatcher<FittedPageImage>(this);
    connect(m_decoder, &QFutureWatcherBase::finished, this, &PageCanvasWidget::applyDecoded);
    // The worker gets its own path and bound, so it never touches the widget.
    m_decoder->setFuture(QtConcurrent::run([path, bound] { return readPageImageFitted(path, bound); }));
    update();
}

void PageCanvasWidget::applyDecoded()
{
    // Ignores a finish from a decode whose path is no longer the model's.
    if (!m_decoder || !m_model || m_decodingPath != m_model->config().imagePath)
        return;
    FittedPageImage decoded = m_decoder->result();
    m_decoder->deleteLater();
    m_decoder = nullptr;
    // On failure the error is logged and the canvas stays empty. imageReady is emitted either way.
    if (decoded.image.isNull()) {
        qDebug().noquote() << QStringLiteral("Failed to load image dimensions: %1").arg(decoded.error);
    } else {
        m_display = std::move(decoded.image);
        m_imageSize = decoded.fullSize;
        // heightForWidth depends on m_imageSize, so the layout must ask again.
        updateGeometry();
    }
    update();
    emit imageReady();
}

// Paints in layers: the page image clipped to its rounded rect, then the boxes, then the focus
// ring. Clipping is then switched off so the badges are drawn over it.
void PageCanvasWidget::paintEvent(QPaintEvent*)
{
    if (!imageLoaded() || !m_model)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const CanvasMapping m = mapping();
    if (!m.isValid())
        return;
    // The page rect covers the full image size in canvas coordinates. drawImage scales the display
    // copy, which may be smaller than full size, into it.
    const QRectF page = m.toCanvas(Rect::fromLTWH(0, 0, m_imageSize.width(), m_imageSize.height()));
    QPainterPath clip;
    clip.addRoundedRect(page, kClipRadius, kClipRadius);
    p.setClipPath(clip);
    p.drawImage(page, m_display);
    paintBoxes(p, m);
    if (hasFocus()) {
        // The keyboard is here (undo, paging, scrolling): a ring inside the
        // page's edge shows it, also on a page the boxes fill.
        p.setPen(QPen(kIndigo, kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        const double inset = kFocusRingWidth / 2.0;
        p.drawRoundedRect(page.adjusted(inset, inset, -inset, -inset), kClipRadius, kClipRadius);
    }
    p.setClipping(false);
    paintBadges(p);
}

// Engine box state is chosen in order: removed (faint red outline), then active (black fill), then
// inactive (indigo outline). A missing angle counts as 0, and an index beyond aiActive counts as
// inactive.
void PageCanvasWidget::paintBoxes(QPainter& p, const CanvasMapping& m) const
{
    const PageCanvasModel& model = *m_model;
    const QList<Rect>& ai = model.aiRects();
    for (qsizetype i = 0; i < ai.size(); ++i) {
        const QRectF r = m.toCanvas(ai[i]);
        const double angle = model.aiAngles().value(i, 0.0);
        if (model.isAiBoxRemoved(int(i)))
            drawBox(p, r, angle, Qt::NoBrush, outline(kRed, 0.35, 1.0));
        else if (i < model.aiActive().size() && model.aiActive().at(i))
            drawBox(p, r, angle, kBoxFill, Qt::NoPen);
        else
            drawBox(p, r, angle, Qt::NoBrush, outline(kIndigo, 0.40, 1.5));
    }
    // Drawn boxes are never rotated. They are black unless removed.
    const QList<Rect> drawn = model.manualRects();
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        const QRectF r = m.toCanvas(drawn[i]);
        if (model.removedManual().contains(int(i)))
            drawBox(p, r, 0, Qt::NoBrush, outline(kRed, 0.35, 1.0));
        else
            drawBox(p, r, 0, kBoxFill, Qt::NoPen);
    }
    // m_dragRect is already in canvas coordinates, so no mapping is applied here.
    if (model.isDrawing() && m_dragRect)
        drawBox(p, *m_dragRect, 0, withAlpha(kBoxFill, 0.70), outline(kRed, 1.0, 1.5));
    // The ring shows only while the widget has focus and no drawing is under way.
    if (m_focusedBox && hasFocus() && !model.isDrawing()) {
        // The box the keyboard is on: a ring just outside it, clear of a
        // black box and of the page around it alike.
        if (const std::optional<QRectF> r = boxRect(*m_focusedBox)) {
            const double angle = *m_focusedBox < ai.size() ? model.aiAngles().value(*m_focusedBox, 0.0) : 0.0;
            // The outset is 2 + 2.5 / 2 = 3.25 pixels, so the pen's inner edge sits 2 pixels off
            // the box. The engine angle is used for engine indices and 0 for drawn ones.
            const double gap = kBoxFocusGap + kBoxFocusWidth / 2;
            drawBox(p, r->adjusted(-gap, -gap, gap, gap), angle, Qt::NoBrush, outline(kIndigo, 1.0, kBoxFocusWidth));
        }
    }
}

// Drawing takes precedence over the count. The count reads active engine boxes over all engine
// boxes, e.g. "3/5 redactions". An empty result means no badge.
QString PageCanvasWidget::badgeText() const
{
    if (!m_model)
        return {};
    if (m_model->isDrawing())
        return QStringLiteral("REDACTING");
    if (!m_model->aiRects().isEmpty())
        return QStringLiteral("%1/%2 redactions").arg(m_model->activeAiRects().size()).arg(m_model->aiRects().size());
    return {};
}

// The size of the shared index space: engine boxes first, then drawn boxes.
int PageCanvasWidget::boxCount() const
{
    return m_model ? int(m_model->aiRects().size() + m_model->manualRects().size()) : 0;
}

// Engine boxes are named from their label, plus a category when m_categoryOf is set and returns
// one. They read as black only when active and not removed. Drawn boxes read as black unless
// removed. A negative or past-the-end index gives nullopt.
std::optional<CanvasBoxReading> PageCanvasWidget::boxReading(int box) const
{
    if (!m_model || box < 0)
        return std::nullopt;
    const PageCanvasModel& model = *m_model;
    const QList<Rect>& ai = model.aiRects();
    if (box < ai.size()) {
        QString name = boxName(model.aiLabels().value(box), CanvasHit::Kind::engine);
        const QString category = m_categoryOf ? m_categoryOf(ai.at(box)) : QString();
        if (!category.isEmpty())
            name += QStringLiteral(", ") + category;
        const bool active = box < model.aiActive().size() && model.aiActive().at(box);
        return CanvasBoxReading{capitalised(name), active && !model.isAiBoxRemoved(box)};
    }
    const int drawn = box - int(ai.size());
    if (drawn >= model.manualRects().size())
        return std::nullopt;
    return CanvasBoxReading{capitalised(boxName(QString(), CanvasHit::Kind::drawn)),
                            !model.removedManual().contains(drawn)};
}

// Each index below boxCount yields a reading, so each dereference has a value.
QList<CanvasBoxReading> PageCanvasWidget::boxReadings() const
{
    QList<CanvasBoxReading> out;
    const int n = boxCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(*boxReading(i));
    return out;
}

// Counts black and switched-off boxes. E.g. 3 and 2 give "3 black boxes, 2 switched off", and 0
// and 1 give "No black boxes, 1 switched off".
QString PageCanvasWidget::boxSummary() const
{
    int black = 0;
    int off = 0;
    const int n = boxCount();
    for (int i = 0; i < n; ++i)
        ++(boxReading(i)->black ? black : off);
    if (black + off == 0)
        return QString::fromLatin1(kNoBoxes);
    QString text = black == 0 ? QString::fromLatin1(kNoBlackBoxes)
        : black == 1          ? QString::fromLatin1(kOneBlackBox)
                              : QString::fromLatin1(kBlackBoxes).arg(black);
    if (off > 0)
        text += QString::fromLatin1(kSwitchedOff).arg(off);
    return text;
}

// The unrotated canvas rect of a box in the shared index space, or nullopt without a mapping or
// for an index out of range.
std::optional<QRectF> PageCanvasWidget::boxRect(int box) const
{
    const CanvasMapping m = mapping();
    if (!m_model || !m.isValid() || box < 0)
        return std::nullopt;
    const QList<Rect>& ai = m_model->aiRects();
    if (box < ai.size())
        return m.toCanvas(ai.at(box));
    const QList<Rect> drawn = m_model->manualRects();
    const qsizetype k = box - ai.size();
    if (k < drawn.size())
        return m.toCanvas(drawn.at(k));
    return std::nullopt;
}

// Opens the same menu a click would, centred on the box. It refuses while drawing or before an
// image is loaded.
bool PageCanvasWidget::openMenuForBox(int box)
{
    if (!m_model || !imageLoaded() || m_model->isDrawing())
        return false;
    const std::optional<QRectF> r = boxRect(box);
    const std::optional<CanvasHit> hit = hitOf(box);
    if (!r || !hit)
        return false;
    showMenu(*hit, mapToGlobal(r->center().toPoint()));
    // True when a menu is set after showMenu.
    return m_menu != nullptr;
}

// Announces only a change: the new readings are compared with the last ones told, and
// std::exchange stores the new list while keeping the old one to pass on.
void PageCanvasWidget::tellReaderOfBoxes()
{
    // Readings ask the engine whether each box was removed: only while a
    // screen reader listens.
    if (!QAccessible::isActive())
        return;
    QList<CanvasBoxReading> now = boxReadings();
    if (now == m_toldBoxes)
        return;
    const QList<CanvasBoxReading> before = std::exchange(m_toldBoxes, now);
    canvas_accessibility::boxesChanged(this, before, m_toldBoxes);
}

// The pill is the text advance plus icon, gap and 20 pixels of padding (10 per side) wide, and the
// font height plus 8 tall. The drawing badge, with its pencil, sits top-right of the page and the
// count badge top-left. Without a mapping it anchors to the widget's rect.
void PageCanvasWidget::paintBadges(QPainter& p) const
{
    const QString text = badgeText();
    if (text.isEmpty())
        return;
    const bool drawing = m_model->isDrawing();
    QFont font = this->font();
    font.setPointSizeF(10);
    if (drawing) {
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    } else {
        font.setWeight(QFont::DemiBold);
    }
    const QFontMetricsF fm(font);
    const double iconSide = drawing ? fm.height() : 0;
    const double gap = drawing ? 4 : 0;
    const QSizeF pill(fm.horizontalAdvance(text) + iconSide + gap + 20, fm.height() + 8);
    // Anchored to the page, not to the bands beside it.
    const CanvasMapping m = mapping();
    const QRectF page =
        m.isValid() ? m.toCanvas(Rect::fromLTWH(0, 0, m_imageSize.width(), m_imageSize.height())) : QRectF(rect());
    const double x = drawing ? page.right() - kBadgeInset - pill.width() : page.left() + kBadgeInset;
    const QRectF r(QPointF(x, page.top() + kBadgeInset), pill);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(drawing ? kRed : kIndigo, kBadgeOpacity));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QRectF content = r.adjusted(10, 4, -10, -4);
    if (drawing)
        paintPencil(p, QRectF(content.topLeft(), QSizeF(iconSide, iconSide)));
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(content.adjusted(iconSide + gap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.restore();
}

// A second pointer blocks a new drag. The drag starts as a zero-size rect at the press point.
void PageCanvasWidget::panStart(QPointF pos)
{
    if (m_activePointers >= 2)
        return;
    m_dragStart = pos;
    m_dragRect = QRectF(pos, QSizeF(0, 0));
    update();
}

// Normalising lets drags go up or left. E.g. from (100,100) to (40,60) the rect is at (40,60) and
// 60 x 40. A second pointer arriving mid-drag drops it.
void PageCanvasWidget::panUpdate(QPointF pos)
{
    if (!m_dragStart)
        return;
    if (m_activePointers >= 2) {
        abandonDrag();
        return;
    }
    m_dragRect = QRectF(*m_dragStart, pos).normalized();
    update();
}

void PageCanvasWidget::abandonDrag()
{
    m_dragStart.reset();
    m_dragRect.reset();
    update();
}

// toImageRect clamps the rect to the page and rejects boxes under 4 image pixels a side, or any
// box without a mapping. An accepted box goes to the model. Every path ends with the drag cleared.
void PageCanvasWidget::panEnd()
{
    if (!m_dragRect || !m_dragStart || !m_model) {
        m_dragStart.reset();
        return;
    }
    const std::optional<Rect> r = mapping().toImageRect(*m_dragRect);
    if (!r) {
        qDebug().noquote() << QStringLiteral("Manual rect rejected (too small or unmapped)");
    } else {
        m_model->addDrawnBox(*r);
        // Read after the add, the count is the new box's one-based number.
        qDebug().noquote() << QStringLiteral("Manual rect #%1: %2,%3 → %4,%5 (%6x%7px)")
                                  .arg(m_model->manualRects().size())
                                  .arg(int(r->left))
                                  .arg(int(r->top))
                                  .arg(int(r->right))
                                  .arg(int(r->bottom))
                                  .arg(int(r->width()))
                                  .arg(int(r->height()));
    }
    abandonDrag();
}

// A left press takes keyboard focus. It starts a drag only while drawing, and is accepted either
// way.
void PageCanvasWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_model) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (m_model->isDrawing() && imageLoaded())
        panStart(event->position());
    event->accept();
}

void PageCanvasWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_model && m_model->isDrawing() && (event->buttons() & Qt::LeftButton))
        panUpdate(event->position());
    event->accept();
}

// While drawing, a release ends the drag. Otherwise, when there are boxes, the release point is
// mapped to the image now and the click timer is started.
void PageCanvasWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_model) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (m_model->isDrawing()) {
        panEnd();
        return;
    }
    if (m_model->aiRects().isEmpty() && m_model->manualRects().isEmpty())
        return;
    // A double click must not also open the menu: the click waits.
    m_clickPos = event->position();
    // No image means no point, so the timer's tapAt does nothing.
    m_clickImagePoint = imageLoaded() ? mapping().toImagePoint(m_clickPos) : std::nullopt;
    m_clickTimer.start(QApplication::doubleClickInterval());
}

// Stopping the timer cancels the pending single click's menu.
void PageCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_clickTimer.stop();
    event->accept();
    if (!m_model)
        return;
    // Anywhere on the canvas, drawing or not. While drawing, the second
    // press began a drag: it is no box.
    if (m_model->isDrawing())
        abandonDrag();
    if (m_model->config().onDoubleTap)
        m_model->config().onDoubleTap();
}

bool PageCanvasWidget::event(QEvent* event)
{
    switch (event->type()) {
    // The focus ring needs a repaint on both focus in and focus out.
    case QEvent::FocusIn:
        update(); // the focus ring
        // Back from the box's menu (or another window): the reader hears the
        // box again, after the page's own focus, which Qt tells after this.
        if (m_focusedBox) {
            // Queued so the box is announced after the page's own focus notification.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (hasFocus() && m_focusedBox)
                        canvas_accessibility::boxFocused(this, *m_focusedBox);
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::FocusOut: {
        // The box's own menu, or the window losing the keyboard for a while,
        // keeps the box; the keyboard going elsewhere leaves it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Popup and window-activation focus loss keep the focused box; any other reason clears it.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_focusedBox.reset();
        update();
        break;
    }
    // Accepting a ShortcutOverride makes Qt deliver the key as a KeyPress instead of firing a
    // window shortcut. Ctrl or Meta with Z is kept with or without Shift, so redo is covered too.
    case QEvent::ShortcutOverride: {
        // The canvas keys win over window shortcuts while the canvas has focus.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undoKey = key->key() == Qt::Key_Z && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        const bool boxKey = m_focusedBox && canReviewBoxes()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space
                || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Menu || key->key() == Qt::Key_Escape
                || (key->key() == Qt::Key_F10 && (key->modifiers() & Qt::ShiftModifier)));
        if (undoKey || boxKey) {
            event->accept();
            return true;
        }
        break;
    }
    // Tab is handled here because QWidget::event uses Tab to move focus before keyPressEvent would
    // see it. With Alt held, or without reviewable boxes, Tab takes the normal focus path.
    case QEvent::KeyPress: {
        // Tab and Shift+Tab go from box to box, round the page; Ctrl+Tab
        // and Ctrl+Shift+Tab leave the page for the next or previous control,
        // as for every widget that takes Tab for its own.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || (key->modifiers() & Qt::AltModifier))
            break;
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        // Ctrl moves focus out of the canvas to the next or previous control.
        if (key->modifiers() & Qt::ControlModifier)
            QWidget::focusNextPrevChild(forward);
        else if (canReviewBoxes())
            stepFocus(forward);
        else
            break;
        event->accept();
        return true;
    }
    // Counts the points not yet released, and takes the first point's position as the drag point.
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        // Touch is handled here only while drawing, so a second finger can
        // abandon the box; otherwise the touch arrives as mouse events.
        if (!m_model || !m_model->isDrawing() || !imageLoaded())
            return QWidget::event(event);
        auto* touch = static_cast<QTouchEvent*>(event);
        int down = 0;
        for (const QEventPoint& pt : touch->points())
            if (pt.state() != QEventPoint::Released)
                ++down;
        const QPointF pos = touch->points().isEmpty() ? QPointF() : touch->points().first().position();
        if (event->type() == QEvent::TouchBegin) {
            m_dragAbandoned = false;
            m_activePointers = down;
            panStart(pos);
        } else if (event->type() == QEvent::TouchUpdate) {
            // The maximum is kept, so once two fingers have touched, the drag stays abandoned
            // until the touch ends.
            m_activePointers = std::max(m_activePointers, down);
            if (m_activePointers >= 2) {
                m_dragAbandoned = true;
                abandonDrag();
            } else if (!m_dragAbandoned) {
                panUpdate(pos);
            }
        } else {
            // TouchEnd commits the box unless it was abandoned. TouchCancel always drops it. Both
            // reset the pointer count and the flag for the next touch.
            if (event->type() == QEvent::TouchEnd && !m_dragAbandoned)
                panEnd();
            else
                abandonDrag();
            m_activePointers = 0;
            m_dragAbandoned = false;
        }
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// Auto-repeated keys go straight to the base class, so holding a key does not repeat undo or
// paging.
void PageCanvasWidget::keyPressEvent(QKeyEvent* event)
{
    if (!m_model || event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    PageCanvasModel& model = *m_model;
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Z:
        // Shift turns the undo key into redo. The key is consumed even when there is nothing to
        // undo or redo.
        if (mods & (Qt::ControlModifier | Qt::MetaModifier)) {
            if (mods & Qt::ShiftModifier) {
                if (model.canRedo())
                    model.redo();
            } else if (model.canUndo()) {
                model.undo();
            }
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Scrolls the enclosing view by 80 pixels. Without one, the key passes on.
        if (QAbstractScrollArea* area = verticalScroller(this)) {
            QScrollBar* bar = area->verticalScrollBar();
            bar->setValue(bar->value() + (event->key() == Qt::Key_Up ? -kScrollStep : kScrollStep));
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The focused box's Remove/Restore, as a click on it offers; its
        // entry is the current one, so Return picks it and a reader hears it.
        if (m_focusedBox && canReviewBoxes() && (event->key() != Qt::Key_F10 || (mods & Qt::ShiftModifier))) {
            if (openMenuForBox(*m_focusedBox) && !m_menu->actions().isEmpty())
                m_menu->setActiveAction(m_menu->actions().constFirst());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        // Delete removes the focused box as the menu's Remove does; a box
        // already removed stays so.
        if (m_focusedBox && canReviewBoxes()) {
            // Only a box not already removed is removed, and the feedback names it.
            if (const std::optional<CanvasHit> hit = hitOf(*m_focusedBox); hit && !boxRemoved(*hit))
                choose(*hit, false, nameOf(*hit));
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape leaves the box but keeps the page focused. Without a focused box it passes on.
        if (m_focusedBox) {
            focusBox(std::nullopt);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        // Paging keys are consumed even when no callback is set.
        if (model.config().onPrevPage)
            model.config().onPrevPage();
        event->accept();
        return;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        if (model.config().onNextPage)
            model.config().onNextPage();
        event->accept();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// The hit test runs in image coordinates. The menu opens at the click's position on screen.
void PageCanvasWidget::tapAt(QPointF imagePoint, QPointF pos)
{
    if (!m_model || !imageLoaded())
        return;
    const std::optional<CanvasHit> hit = hitTest(m_model->aiRects(), m_model->manualRects(), imagePoint);
    if (hit)
        showMenu(*hit, mapToGlobal(pos.toPoint()));
}

// Closes any earlier menu first. The single entry offers Restore for a removed box and Remove
// otherwise, e.g. 'Remove "Name"' for an engine box labelled Name. The lambda keeps the state and
// name from when the menu opened.
void PageCanvasWidget::showMenu(const CanvasHit& hit, QPoint globalPos)
{
    if (!m_model || width() <= 0 || height() <= 0)
        return;
    const bool removed = boxRemoved(hit);
    const QString name = nameOf(hit);
    if (m_menu)
        m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("canvas.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { min-height: %1px; padding: 0 20px 0 12px; }").arg(kMenuEntryHeight));
    const QString text = (removed ? QStringLiteral("Restore ") : QStringLiteral("Remove ")) + name;
    QAction* action = menu->addAction(menuIcon(removed), text);
    action->setObjectName(removed ? QStringLiteral("canvas.menu.restore") : QStringLiteral("canvas.menu.remove"));
    connect(action, &QAction::triggered, this, [this, hit, removed, name] { choose(hit, removed, name); });
    m_menu = menu;
    menu->popup(globalPos);
}

// Engine boxes ask the model. Drawn boxes check the removed set by drawn index.
bool PageCanvasWidget::boxRemoved(const CanvasHit& hit) const
{
    return hit.kind == CanvasHit::Kind::engine ? m_model->isAiBoxRemoved(hit.index)
                                               : m_model->removedManual().contains(hit.index);
}

QString PageCanvasWidget::nameOf(const CanvasHit& hit) const
{
    return boxName(hit.kind == CanvasHit::Kind::engine ? m_model->aiLabels().value(hit.index) : QString(), hit.kind);
}

// removed is the state before the action: true restores the box, false removes it. The feedback
// callback then reports, e.g., "Removed item".
void PageCanvasWidget::choose(const CanvasHit& hit, bool removed, const QString& name)
{
    if (!m_model)
        return;
    const int index = hit.index;
    if (hit.kind == CanvasHit::Kind::engine)
        removed ? m_model->restoreAiBox(index) : m_model->removeAiBox(index);
    else
        removed ? m_model->restoreDrawnBox(index) : m_model->removeDrawnBox(index);
    if (m_feedback)
        m_feedback((removed ? QStringLiteral("Restored ") : QStringLiteral("Removed ")) + name);
}

// Maps a shared index back to a kind and index. E.g. with 3 engine boxes, box 4 is drawn box 1.
std::optional<CanvasHit> PageCanvasWidget::hitOf(int box) const
{
    if (!m_model || box < 0 || box >= boxCount())
        return std::nullopt;
    const int engineBoxes = int(m_model->aiRects().size());
    return box < engineBoxes ? CanvasHit{CanvasHit::Kind::engine, box}
                             : CanvasHit{CanvasHit::Kind::drawn, box - engineBoxes};
}

// Box keys and Tab stepping need an image, a mapping, at least one box and no drawing under way.
bool PageCanvasWidget::canReviewBoxes() const
{
    return m_model && imageLoaded() && !m_model->isDrawing() && boxCount() > 0 && mapping().isValid();
}

// Collects every box with its shared index, then orders them into lines read top to bottom.
QList<int> PageCanvasWidget::readingOrder() const
{
    struct Placed {
        int box;
        Rect r;
    };
    QList<Placed> boxes;
    const QList<Rect>& ai = m_model->aiRects();
    const QList<Rect> drawn = m_model->manualRects();
    for (qsizetype i = 0; i < ai.size(); ++i)
        boxes.append({int(i), ai.at(i)});
    for (qsizetype i = 0; i < drawn.size(); ++i)
        boxes.append({int(ai.size() + i), drawn.at(i)});
    // A stable sort keeps the engine-then-drawn order among boxes with equal tops.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Placed& a, const Placed& b) { return a.r.top < b.r.top; });
    // Lines: a box joins the line that its top-most box starts when its top
    // lies less than half a box's height below that box's top; each line is
    // read left to right.
    QList<int> order;
    for (qsizetype start = 0; start < boxes.size();) {
        const Rect& first = boxes.at(start).r;
        qsizetype end = start + 1;
        // A box joins the line when its top is at most 0.5 times the taller box's height below the
        // first box's top. E.g. first top 100, height 20: a top of 108 joins and 112 does not.
        while (end < boxes.size()
               && boxes.at(end).r.top - first.top
                   <= kSameLine * std::max(first.height(), boxes.at(end).r.height()))
            ++end;
        // Within a line, boxes go left to right. Ties keep their earlier order.
        std::stable_sort(boxes.begin() + start, boxes.begin() + end,
                         [](const Placed& a, const Placed& b) { return a.r.left < b.r.left; });
        for (qsizetype i = start; i < end; ++i)
            order.append(boxes.at(i).box);
        start = end;
    }
    return order;
}

void PageCanvasWidget::stepFocus(bool forward)
{
    const QList<int> order = readingOrder();
    if (order.isEmpty())
        return;
    // A box outside the order, or no box, starts at the first box going forward or the last going
    // back.
    const qsizetype at = m_focusedBox ? order.indexOf(*m_focusedBox) : -1;
    qsizetype next = 0;
    if (at < 0)
        next = forward ? 0 : order.size() - 1;
    else
        next = (at + (forward ? 1 : order.size() - 1)) % order.size(); // round the page, both ways
    focusBox(order.at(next));
}

// nullopt only clears the ring. A box is also scrolled into view and announced to the reader.
void PageCanvasWidget::focusBox(std::optional<int> box)
{
    m_focusedBox = box;
    update();
    if (!box)
        return;
    scrollToBox(*box);
    canvas_accessibility::boxFocused(this, *box);
}

// Uses the nearest QScrollArea that has a content widget. The box centre is mapped into that
// widget, with margins of half the box plus 40 pixels.
void PageCanvasWidget::scrollToBox(int box)
{
    const std::optional<QRectF> r = boxRect(box);
    if (!r)
        return;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()) {
            const QPoint centre = mapTo(area->widget(), r->center().toPoint());
            area->ensureVisible(centre.x(), centre.y(), int(r->width() / 2) + kScrollStep / 2,
                                int(r->height() / 2) + kScrollStep / 2);
            return;
        }
    }
}

} // namespace mirvanto
