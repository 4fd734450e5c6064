/*
 * Tests drive a PageCanvasWidget over a PageCanvasModel built from a Host's config, on a plain
 * white 85 x 110 PNG that SetUp writes into a temporary directory. Host takes the model's
 * callbacks and records them, so each test checks what the canvas reported outward as well as what
 * the model and widget hold. The fixture's show() builds the model and then the widget over it,
 * sizes the widget to ten canvas pixels per image pixel and waits until the image reports loaded.
 * Helpers turn image coordinates into canvas points, drag, wait out the double-click interval for
 * a menu, send keys and sample painted pixels.
 */
#include "app/ui/canvas/page_canvas_widget.h"

#include "support/accessible.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mirvanto;
using mirvanto::test::ui::waitUntil;

namespace {

// The page image is 85 x 110 px and the canvas 850 x 1100, so one image
// pixel is ten canvas pixels: 39 canvas pixels are 3.9 image pixels.
constexpr int kScale = 10;
// SetUp writes the page at this size, and show() checks that the decoded size matches it.
const QSize kImage(85, 110);

// `removed` is shared by three callbacks: remove appends, restore drops, and the query reads it,
// so the model's view of a removed engine box is whatever this list holds. Tests may also append
// to it directly.
struct Host {
    QList<Rect> removed;
    QStringList feedback;
    int doubleTaps = 0;
    int prev = 0;
    int next = 0;

    // pageIndex 2 is what the object name "canvas.page2" and the accessible name "Page 3" are
    // checked against. The lambdas capture `this`, so the Host must outlive any model built from
    // the config.
    PageCanvasConfig config(const QString& path)
    {
        PageCanvasConfig c;
        c.pageIndex = 2;
        c.imagePath = path;
        c.onRemoveAiRect = [this](int, const Rect& r) { removed.append(r); };
        // removeAll drops every copy of an equal rect, so one restore undoes any number of
        // removals of that rect.
        c.onRestoreAiRect = [this](int, const Rect& r) { removed.removeAll(r); };
        // The optional always holds a value here, so the model is always given an answer.
        c.isAiRectRemoved = [this](int, const Rect& r) -> std::optional<bool> { return removed.contains(r); };
        c.onDoubleTap = [this] { ++doubleTaps; };
        // No next-page callback is set, which is why PageDown is expected to be handled with
        // nothing happening.
        c.onPrevPage = [this] { ++prev; };
        return c;
    }
};

class PageCanvasWidgetTest : public ::testing::Test {
protected:
    // A white page means any pixel not covered by a box or a ring reads back as pure white in the
    // paint checks.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.path() + QStringLiteral("/page.png");
        QImage page(kImage, QImage::Format_RGB32);
        page.fill(Qt::white);
        ASSERT_TRUE(page.save(m_path));
    }

    // A shown canvas over `config`, its image decoded.
    PageCanvasWidget& show(PageCanvasConfig config)
    {
        // The model is built before the widget because the widget is given a reference to it.
        m_model = std::make_unique<PageCanvasModel>(std::move(config));
        m_widget = std::make_unique<PageCanvasWidget>(*m_model);
        // Every feedback text the widget emits lands in m_host.feedback, in order.
        m_widget->setFeedback([this](const QString& t) { m_host.feedback.append(t); });
        // At 850 x 1100 over an 85 x 110 image the fit has scale 10 and no bands, so `at()` gives
        // exact canvas points.
        m_widget->resize(kImage * kScale);
        m_widget->show();
        // EXPECT rather than ASSERT, because a function returning a reference cannot use ASSERT's
        // early return.
        EXPECT_TRUE(waitUntil([&] { return m_widget->imageLoaded(); }));
        EXPECT_EQ(m_widget->imageSize(), kImage);
        return *m_widget;
    }

    // Truncates to int: at(29.9, 29.9) is (299, 299), image 29.9, still inside a box whose right
    // edge is 30, while at(30, 20) is (300, 200), exactly on that edge.
    static QPoint at(double imageX, double imageY) { return QPoint(int(imageX * kScale), int(imageY * kScale)); }

    // The midpoint move gives the widget a move event between press and release, so a live drag
    // rect exists before the release.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(m_widget.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(m_widget.get(), (from + to) / 2);
        QTest::mouseMove(m_widget.get(), to);
        QTest::mouseRelease(m_widget.get(), Qt::LeftButton, {}, to);
    }

    // Clicks and waits out the double-click interval for the menu.
    QMenu* clickForMenu(QPoint p)
    {
        // A single click opens its menu only after the double-click interval, so the wait allows
        // that interval plus two seconds of slack.
        QTest::mouseClick(m_widget.get(), Qt::LeftButton, {}, p);
        waitUntil([&] { return m_widget->openMenu() != nullptr; }, QApplication::doubleClickInterval() + 2000);
        return m_widget->openMenu();
    }

    // The event is sent by hand so that autorepeat can be set and the accepted flag read back:
    // false means the widget passed the key on.
    bool sendKey(int key, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, QString(), autoRepeat);
        QApplication::sendEvent(m_widget.get(), &press);
        return press.isAccepted();
    }

    // Grabs a fresh render of the widget and reads the pixel at the canvas point for that image
    // coordinate.
    QColor pixelAt(double imageX, double imageY) const
    {
        return m_widget->grab().toImage().pixelColor(at(imageX, imageY));
    }

    // Members are destroyed in reverse order: the widget, then the model, then the Host whose
    // callbacks the model holds.
    QTemporaryDir m_dir;
    QString m_path;
    Host m_host;
    std::unique_ptr<PageCanvasModel> m_model;
    std::unique_ptr<PageCanvasWidget> m_widget;
};

} // namespace

TEST_F(PageCanvasWidgetTest, NamedAfterItsPage)
{
    show(m_host.config(m_path));
    EXPECT_EQ(m_widget->objectName(), QStringLiteral("canvas.page2"));
    EXPECT_EQ(m_widget->focusPolicy(), Qt::StrongFocus);
}

// The canvas is at scale 10, so 39 canvas pixels are 3.9 image pixels, under the four-pixel
// minimum, and 40 are exactly 4, which is accepted.
TEST_F(PageCanvasWidgetTest, DragsBelowFourImagePixelsAreRejected)
{
    show(m_host.config(m_path));
    // Drawing mode must be on, or a drag is not taken as a new box.
    m_model->toggleDrawing();
    test::LogCapture log;
    drag(at(10, 10), at(10, 10) + QPoint(39, 80)); // 3.9 x 8 image px
    EXPECT_TRUE(m_model->manualRects().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Manual rect rejected (too small or unmapped)")));

    drag(at(10, 10), at(10, 10) + QPoint(40, 40)); // exactly 4 x 4
    ASSERT_EQ(m_model->manualRects().size(), 1);
    EXPECT_EQ(m_model->manualRects()[0], Rect::fromLTRB(10, 10, 14, 14));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Manual rect #1: 10,10 → 14,14 (4x4px)"))) << log.joined().toStdString();
    EXPECT_TRUE(m_model->canUndo());
    // Once released, the live drag rect is cleared, whether the box was kept or not.
    EXPECT_FALSE(m_widget->dragRect());
}

TEST_F(PageCanvasWidgetTest, DragPastTheEdgeIsClampedToTheImage)
{
    show(m_host.config(m_path));
    m_model->toggleDrawing();
    // The end point (1050, 1400) maps to image (105, 140), which is clamped to the page corner
    // (85, 110).
    drag(at(80, 100), QPoint(kImage.width() * kScale + 200, kImage.height() * kScale + 300));
    ASSERT_EQ(m_model->manualRects().size(), 1);
    EXPECT_EQ(m_model->manualRects()[0], Rect::fromLTRB(80, 100, 85, 110));
}

// Mid-drag, a second finger cancels the box, and it stays cancelled through both releases. A later
// one-finger drag still draws a box, so the cancel does not stick.
TEST_F(PageCanvasWidgetTest, ASecondFingerAbandonsTheBox)
{
    show(m_host.config(m_path));
    m_model->toggleDrawing();
    QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(m_widget.get(), screen).press(0, at(10, 10));
    QTest::touchEvent(m_widget.get(), screen).move(0, at(30, 30));
    ASSERT_TRUE(m_widget->dragRect());
    QTest::touchEvent(m_widget.get(), screen).move(0, at(35, 35)).press(1, at(50, 50));
    EXPECT_FALSE(m_widget->dragRect());
    QTest::touchEvent(m_widget.get(), screen).move(0, at(40, 40)).release(1, at(50, 50));
    QTest::touchEvent(m_widget.get(), screen).release(0, at(40, 40));
    EXPECT_TRUE(m_model->manualRects().isEmpty()); // lifting the finger does not bring it back

    QTest::touchEvent(m_widget.get(), screen).press(0, at(10, 10));
    QTest::touchEvent(m_widget.get(), screen).move(0, at(30, 30));
    QTest::touchEvent(m_widget.get(), screen).release(0, at(30, 30));
    EXPECT_EQ(m_model->manualRects().size(), 1); // one finger still draws
}

// Boxes are half-open: x = 30 and y = 30 lie just outside [10, 30), so clicks there open no menu.
// The wait past the double-click interval makes sure no delayed menu appears.
TEST_F(PageCanvasWidgetTest, ClickOnTheRightEdgeMissesAndInsideOffersTheBox)
{
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)};
    c.aiLabels = QStringList{QStringLiteral("SSN")};
    show(std::move(c));
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, {}, at(30, 20));
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(m_widget->openMenu());
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, {}, at(20, 30));
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(m_widget->openMenu());

    QMenu* menu = clickForMenu(at(29.9, 29.9));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* entry = menu->actions().first();
    EXPECT_EQ(entry->text(), QStringLiteral("Remove \"SSN\""));
    EXPECT_EQ(entry->objectName(), QStringLiteral("canvas.menu.remove"));
    // Each menu entry must be at least 48 pixels high.
    EXPECT_GE(menu->actionGeometry(entry).height(), 48);
    entry->trigger();
    EXPECT_EQ(m_host.removed, QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)});
    EXPECT_EQ(m_host.feedback, QStringList{QStringLiteral("Removed \"SSN\"")});
    // Removing through the menu adds exactly one undo step.
    EXPECT_EQ(m_model->undoStack().size(), 1);

    menu->close();
    // The query callback now reports the box removed, so the same box offers Restore.
    QMenu* again = clickForMenu(at(20, 20));
    ASSERT_TRUE(again && !again->actions().isEmpty());
    EXPECT_EQ(again->actions().first()->text(), QStringLiteral("Restore \"SSN\""));
    EXPECT_EQ(again->actions().first()->objectName(), QStringLiteral("canvas.menu.restore"));
}

// A layout that moves the page between the click and the end of the
// double-click interval (a busy machine applies it late) does not change
// which box the click was on.
TEST_F(PageCanvasWidgetTest, TheMenuIsForTheBoxUnderThePointerAtTheClick)
{
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(40, 60, 80, 100)};
    c.aiLabels = QStringList{QStringLiteral("SSN")};
    show(std::move(c));
    // The click at canvas (600, 800) is image (60, 80) at scale 10. After the resize the scale is
    // 5, and the same point would be image (120, 160).
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, {}, at(60, 80));
    // Half as large: the point clicked now shows image pixel (120, 160), off the page.
    m_widget->resize(kImage * kScale / 2);
    ASSERT_TRUE(waitUntil([&] { return m_widget->openMenu() != nullptr; }, QApplication::doubleClickInterval() + 2000));
    EXPECT_EQ(m_widget->openMenu()->actions().first()->text(), QStringLiteral("Remove \"SSN\""));
}

// At (25, 25) the click is inside both engine boxes and the drawn one: the later engine box wins.
// At (55, 55) only the drawn box, from 0 to 60, contains the point.
TEST_F(PageCanvasWidgetTest, OverlapOffersTheLaterBoxAndEngineBeforeDrawn)
{
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 40, 40), Rect::fromLTRB(20, 20, 50, 50)};
    c.aiLabels = QStringList{QStringLiteral("first"), QStringLiteral("second")};
    show(std::move(c));
    m_model->addDrawnBox(Rect::fromLTRB(0, 0, 60, 60));
    QMenu* menu = clickForMenu(at(25, 25));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Remove \"second\""));
    menu->close();
    QMenu* drawn = clickForMenu(at(55, 55));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->actions().first()->text(), QStringLiteral("Remove drawn box"));
    drawn->actions().first()->trigger();
    EXPECT_EQ(m_host.feedback.last(), QStringLiteral("Removed drawn box"));
    // removedManual holds drawn-box indices: the first drawn box is index 0.
    EXPECT_TRUE(m_model->removedManual().contains(0));
    drawn->close();
    QMenu* restore = clickForMenu(at(55, 55));
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->actions().first()->text(), QStringLiteral("Restore drawn box"));
    restore->actions().first()->trigger();
    EXPECT_EQ(m_host.feedback.last(), QStringLiteral("Restored drawn box"));
}

// Each case rebuilds the canvas with show(), so the box list, drawing mode and doubleTaps count
// start fresh.
TEST_F(PageCanvasWidgetTest, DoubleClickAnywhereCallsItsActionDrawingOrNot)
{
    struct Case {
        bool drawing;
        QPoint where;
    };
    const Case cases[] = {
        {false, at(20, 20)}, // on a box: no menu either
        {false, at(60, 90)}, // beside the boxes
        {true, at(20, 20)},
        {true, at(60, 90)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "drawing " << k.drawing << " at " << k.where.x() << "," << k.where.y());
        m_host.doubleTaps = 0;
        PageCanvasConfig c = m_host.config(m_path);
        c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)};
        show(std::move(c));
        if (k.drawing)
            m_model->toggleDrawing();
        QTest::mouseDClick(m_widget.get(), Qt::LeftButton, {}, k.where);
        // The wait runs past the interval so that any menu the first click of the pair might open
        // later would be seen.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        EXPECT_EQ(m_host.doubleTaps, 1);
        EXPECT_FALSE(m_widget->openMenu());
        EXPECT_TRUE(m_model->manualRects().isEmpty()) << "a double click draws no box";
        EXPECT_EQ(m_model->isDrawing(), k.drawing) << "the toolbar's Done ends the drawing";
    }
}

// A scroll area is built here instead of show(): the area takes the widget as its child and owns
// it. The model is declared first, so it outlives the area.
TEST_F(PageCanvasWidgetTest, KeysUndoRedoPagesAndScroll)
{
    auto model = std::make_unique<PageCanvasModel>(m_host.config(m_path));
    QScrollArea area;
    area.resize(900, 500);
    auto* widget = new PageCanvasWidget(*model);
    // The minimum size keeps the canvas at 850 x 1100 inside a 500-high viewport, so the vertical
    // scroll bar has a range.
    widget->setMinimumSize(kImage * kScale);
    area.setWidget(widget);
    area.show();
    ASSERT_TRUE(waitUntil([&] { return widget->imageLoaded(); }));
    const auto key = [&](int k, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(), repeat);
        QApplication::sendEvent(widget, &press);
        return press.isAccepted();
    };

    // Undo and redo are accepted even with an empty history. Meta+Shift+Z counts as a redo key as
    // well as Ctrl+Shift+Z.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier)); // empty history: handled, nothing done
    EXPECT_TRUE(key(Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier));
    model->addDrawnBox(Rect::fromLTRB(1, 1, 9, 9));
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_TRUE(model->manualRects().isEmpty());
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(model->manualRects().size(), 1);

    QScrollBar* bar = area.verticalScrollBar();
    // Each arrow key moves the bar 80: two Downs give 160 and one Up gives 80. The maximum must
    // exceed 160 so that the second step is not clamped.
    ASSERT_GT(bar->maximum(), 160);
    EXPECT_TRUE(key(Qt::Key_Up)); // at the top it stays there
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(bar->value(), 160);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(bar->value(), 80);

    // Ctrl+Left and PageUp both call onPrevPage, which is why the count is 2.
    EXPECT_TRUE(key(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_PageUp));
    EXPECT_EQ(m_host.prev, 2);
    EXPECT_TRUE(key(Qt::Key_PageDown)); // no next page: handled, nothing happens
    // An autorepeated Ctrl+Z and an unbound letter are both left unaccepted.
    EXPECT_FALSE(key(Qt::Key_Z, Qt::ControlModifier, true)); // a repeat is passed on
    EXPECT_FALSE(key(Qt::Key_A));
}

TEST_F(PageCanvasWidgetTest, UpAndDownArePassedOnOutsideAScrolledView)
{
    show(m_host.config(m_path));
    // With no scroll area above it, the arrow keys have nothing to scroll, so the key is left
    // unaccepted.
    EXPECT_FALSE(sendKey(Qt::Key_Down));
}

// The second engine box is marked removed by writing to the Host list directly, because the model
// asks that list. The third box is rotated 0.3, and its centre is still covered.
TEST_F(PageCanvasWidgetTest, PaintsActiveBoxesBlackAndRemovedOnesAsOutlines)
{
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects =
        QList<Rect>{Rect::fromLTRB(10, 10, 30, 30), Rect::fromLTRB(40, 10, 60, 30), Rect::fromLTRB(10, 50, 30, 70)};
    c.aiLabels = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    c.aiAngles = QList<double>{0.0, 0.0, 0.3};
    show(std::move(c));
    // The paint checks read the Host list through isAiRectRemoved at paint time, so no model call
    // is needed.
    m_host.removed.append(Rect::fromLTRB(40, 10, 60, 30));
    m_model->addDrawnBox(Rect::fromLTRB(40, 50, 60, 70));
    m_model->addDrawnBox(Rect::fromLTRB(10, 80, 30, 100));
    m_model->removeDrawnBox(1);
    m_widget->update();

    EXPECT_EQ(pixelAt(20, 20), QColor(0x0A, 0x0A, 0x0B)) << "active engine box";
    EXPECT_EQ(pixelAt(50, 20), QColor(Qt::white)) << "removed engine box shows the page";
    EXPECT_EQ(pixelAt(20, 60), QColor(0x0A, 0x0A, 0x0B)) << "rotated box about its centre";
    EXPECT_EQ(pixelAt(50, 60), QColor(0x0A, 0x0A, 0x0B)) << "drawn box";
    EXPECT_EQ(pixelAt(20, 90), QColor(Qt::white)) << "removed drawn box shows the page";
    // The badge matches the engine boxes alone: two of the three are active.
    EXPECT_EQ(m_widget->badgeText(), QStringLiteral("2/3 redactions"));
}

// The canvas takes the keyboard after an import and a scan: while it has
// it, a ring inside the page's edge shows so.
TEST_F(PageCanvasWidgetTest, ARingInsideThePageEdgeShowsTheKeyboardIsHere)
{
    // The window must be active before setFocus can give the widget focus, hence the wait.
    show(m_host.config(m_path));
    m_widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_widget.get()));
    // Samples one pixel in from the left edge, halfway down, where the white page meets the
    // widget's edge.
    const auto edge = [&] { return m_widget->grab().toImage().pixelColor(1, m_widget->height() / 2); };
    m_widget->clearFocus();
    EXPECT_EQ(edge(), QColor(Qt::white)) << "without the keyboard the page reaches its edge";
    m_widget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(m_widget->hasFocus());
    EXPECT_EQ(edge(), QColor(0x63, 0x66, 0xF1));
    m_widget->clearFocus();
    EXPECT_EQ(edge(), QColor(Qt::white));
}

// show() takes a copy, so `c` can be changed afterwards and passed to updateConfig.
TEST_F(PageCanvasWidgetTest, BadgeCountsAndDrawingMode)
{
    PageCanvasConfig c = m_host.config(m_path);
    show(c);
    EXPECT_TRUE(m_widget->badgeText().isEmpty());
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)};
    m_model->updateConfig(c);
    EXPECT_EQ(m_widget->badgeText(), QStringLiteral("1/1 redactions"));
    m_model->toggleDrawing();
    // While drawing, the badge shows the mode instead of the counts.
    EXPECT_EQ(m_widget->badgeText(), QStringLiteral("REDACTING"));
    // Clicks draw, not open menus, while drawing.
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, {}, at(20, 20));
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(m_widget->openMenu());
}

// Built by hand rather than through show(), which would expect the image to load. The log line is
// the only sign that decoding failed, so the test waits for it.
TEST_F(PageCanvasWidgetTest, AnUnreadableImageLeavesNoBoxLayer)
{
    const QString broken = m_dir.path() + QStringLiteral("/broken.png");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    PageCanvasConfig c = m_host.config(broken);
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)};
    test::LogCapture log;
    m_model = std::make_unique<PageCanvasModel>(c);
    m_widget = std::make_unique<PageCanvasWidget>(*m_model);
    m_widget->resize(kImage * kScale);
    m_widget->show();
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Failed to load image dimensions: ")); }));
    EXPECT_FALSE(m_widget->imageLoaded());
    // With no decoded size, the mapping is invalid, so no box can be placed or hit.
    EXPECT_FALSE(m_widget->mapping().isValid());

    // A new path decodes again.
    c.imagePath = m_path;
    // updateConfig with a new path triggers a fresh decode.
    m_model->updateConfig(c);
    EXPECT_TRUE(waitUntil([&] { return m_widget->imageLoaded(); }));
}

// A person who cannot see the page hears what is covered: each box by its
// text and category, checked while black, and the count, kept current as
// boxes change; a box's press opens its menu as a tap does.
TEST_F(PageCanvasWidgetTest, AScreenReaderHearsEachBoxAndTheCount)
{
    PageCanvasConfig config = m_host.config(m_path);
    config.aiRects =
        QList<Rect>{Rect::fromLTWH(10, 10, 20, 5), Rect::fromLTWH(10, 30, 20, 5), Rect::fromLTWH(10, 50, 20, 5)};
    config.aiLabels = QStringList{QStringLiteral("123-45-6789"), QStringLiteral("Jonathan")};
    show(std::move(config));
    const QStringList categories{QStringLiteral("SSN"), QStringLiteral("Name")};
    m_widget->setCategoryOf([&](const Rect& r) { return categories.value(int(m_model->aiRects().indexOf(r))); });
    m_model->addDrawnBox(Rect::fromLTWH(40, 80, 30, 10));

    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(m_widget.get());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->role(), QAccessible::Canvas);
    EXPECT_EQ(canvas->text(QAccessible::Name), QStringLiteral("Page 3"));
    EXPECT_EQ(canvas->text(QAccessible::Description), QStringLiteral("4 black boxes"));
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < canvas->childCount(); ++i)
            out << canvas->child(i)->text(QAccessible::Name) + (canvas->child(i)->state().checked ? "" : " (off)");
        return out;
    };
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("\"123-45-6789\", SSN"), QStringLiteral("\"Jonathan\", Name"),
                           QStringLiteral("Item"), QStringLiteral("Drawn box")}));
    for (int i = 0; i < canvas->childCount(); ++i) {
        QAccessibleInterface* box = canvas->child(i);
        EXPECT_EQ(box->parent(), canvas);
        EXPECT_EQ(canvas->indexOfChild(box), i);
        // Each child's screen rect lies inside the widget's global rect, and childAt at its centre
        // finds that same child.
        EXPECT_TRUE(m_widget->rect().translated(m_widget->mapToGlobal(QPoint())).contains(box->rect()));
        EXPECT_EQ(canvas->childAt(box->rect().center().x(), box->rect().center().y()), box);
    }

    // Its press opens the menu a tap opens; its entry removes the box.
    QAccessibleInterface* jonathan = canvas->child(1);
    ASSERT_TRUE(test::a11y::act(jonathan));
    ASSERT_TRUE(waitUntil([&] { return m_widget->openMenu() != nullptr; }));
    QAccessibleInterface* entry =
        test::a11y::find(QAccessible::queryAccessibleInterface(m_widget->openMenu()), QAccessible::MenuItem,
                         [](const QString& n) { return n == QStringLiteral("Remove \"Jonathan\""); });
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(test::a11y::act(entry));
    ASSERT_TRUE(waitUntil([&] { return m_host.removed.size() == 1; }));
    EXPECT_EQ(m_widget->openMenu(), nullptr) << "the pressed entry closes its menu, as a click does";
    EXPECT_EQ(m_host.feedback, QStringList{QStringLiteral("Removed \"Jonathan\"")});
    EXPECT_FALSE(jonathan->state().checked);
    EXPECT_EQ(jonathan->text(QAccessible::Description), QStringLiteral("Switched off"));
    // The description counts active boxes and switched-off ones separately: 3 and 1 here.
    EXPECT_EQ(canvas->text(QAccessible::Description), QStringLiteral("3 black boxes, 1 switched off"));

    // A command switches one off; the drawn box goes with Clear page.
    OrderedStringSet labels;
    // This disables the first engine box through the model, and clearAll then drops the drawn box:
    // three children remain, two of them off.
    m_model->setRectsEnabled({m_model->aiRects().at(0)}, false, labels);
    m_model->clearAll();
    EXPECT_EQ(canvas->childCount(), 3);
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("\"123-45-6789\", SSN (off)"), QStringLiteral("\"Jonathan\", Name (off)"),
                           QStringLiteral("Item")}));
    // With a single active box, the description uses the singular "box".
    EXPECT_EQ(canvas->text(QAccessible::Description), QStringLiteral("1 black box, 2 switched off"));

    // While drawing, a press does what a tap does then: nothing.
    m_model->toggleDrawing();
    // While drawing, an accessible press does nothing and reports failure.
    EXPECT_FALSE(test::a11y::act(canvas->child(2)));
    m_model->disableAllAiRects();
    EXPECT_EQ(canvas->text(QAccessible::Description), QStringLiteral("No black boxes, 3 switched off"));
}

// Keyboard review of single boxes: Tab and Shift+Tab go from box to box in
// reading order (top to bottom, a line at a time, left to right), round the
// page; the boxes are numbered otherwise (engine boxes, then drawn ones).
TEST_F(PageCanvasWidgetTest, TabGoesFromBoxToBoxInReadingOrderRoundThePage)
{
    // Boxes 0 and 2 overlap vertically, tops 60 and 61, so they share a line, and box 2 comes
    // first because its left edge is 10. The first line holds box 1 (left 10) and drawn box 3
    // (left 40). Hence 1, 3, 2, 0, then round to 1 again.
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(50, 60, 70, 66), Rect::fromLTRB(10, 10, 30, 16),
                            Rect::fromLTRB(10, 61, 30, 66)};
    show(std::move(c));
    m_model->addDrawnBox(Rect::fromLTRB(40, 11, 60, 16)); // box 3, on the first line
    EXPECT_FALSE(m_widget->focusedBox());

    QList<int> forward;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(sendKey(Qt::Key_Tab));
        forward.append(m_widget->focusedBox().value_or(-1));
    }
    EXPECT_EQ(forward, (QList<int>{1, 3, 2, 0, 1}));
    QList<int> backward;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(sendKey(Qt::Key_Backtab, Qt::ShiftModifier));
        backward.append(m_widget->focusedBox().value_or(-1));
    }
    // Going backwards from box 1 wraps to the last box in reading order, 0, then goes to 2.
    EXPECT_EQ(backward, (QList<int>{0, 2}));

    // Escape goes back to the page; Shift+Tab from there starts at the end.
    EXPECT_TRUE(sendKey(Qt::Key_Escape));
    EXPECT_FALSE(m_widget->focusedBox());
    EXPECT_TRUE(sendKey(Qt::Key_Backtab, Qt::ShiftModifier));
    // From no box, Shift+Tab starts at the last box in reading order, which is box 0.
    EXPECT_EQ(m_widget->focusedBox(), 0);

    // While drawing there is no box to choose: Tab is the focus chain's again.
    EXPECT_TRUE(sendKey(Qt::Key_Escape));
    m_model->toggleDrawing();
    // Its return value is ignored here: only the point that no box gets chosen is checked.
    sendKey(Qt::Key_Tab);
    EXPECT_FALSE(m_widget->focusedBox());
}

// Ctrl+Tab leaves a page whose Tab goes round its boxes; a page without
// boxes passes Tab on.
TEST_F(PageCanvasWidgetTest, CtrlTabLeavesThePageAndAnEmptyPagePassesTabOn)
{
    // Both canvases and the button are children of the window, which owns and deletes them.
    // emptyModel is declared before the window, so it outlives its canvas.
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 16)};
    m_model = std::make_unique<PageCanvasModel>(std::move(c));
    PageCanvasModel emptyModel(m_host.config(m_path));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* canvas = new PageCanvasWidget(*m_model, &window);
    auto* empty = new PageCanvasWidget(emptyModel, &window);
    auto* after = new QPushButton(QStringLiteral("After"), &window);
    layout->addWidget(canvas);
    layout->addWidget(empty);
    layout->addWidget(after);
    window.resize(400, 900);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitUntil([&] { return canvas->imageLoaded() && empty->imageLoaded(); }));
    canvas->setFocus(Qt::TabFocusReason);
    // On a page with boxes, Tab stays on the canvas and picks the first box in reading order.
    QTest::keyClick(canvas, Qt::Key_Tab);
    EXPECT_TRUE(canvas->hasFocus());
    EXPECT_EQ(canvas->focusedBox(), 0);
    QTest::keyClick(canvas, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(empty->hasFocus());
    EXPECT_FALSE(canvas->focusedBox()) << "the keyboard left the page and its box";
    // A canvas with no boxes lets Tab take the normal focus chain to the next widget.
    QTest::keyClick(empty, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    // Shift+Tab from the button reaches the empty canvas, and Ctrl+Shift+Tab leaves that canvas
    // for the one before it.
    QTest::keyClick(empty, Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(canvas->hasFocus()) << "Ctrl+Shift+Tab goes back to the previous control";
}

// Return, Enter, Space, the Menu key and Shift+F10 offer the focused box's
// Remove/Restore, as a click on it does, its entry current; the choice does
// what the click's does: the bridge hears it, undo takes it back.
TEST_F(PageCanvasWidgetTest, KeysOfferTheFocusedBoxsChoiceAsAClickDoes)
{
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)};
    c.aiLabels = QStringList{QStringLiteral("SSN")};
    show(std::move(c));
    m_model->addDrawnBox(Rect::fromLTRB(10, 50, 30, 60));

    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
        const char* what;
    };
    const Key keys[] = {{Qt::Key_Return, {}, "Return"},
                        {Qt::Key_Enter, Qt::KeypadModifier, "Enter"},
                        {Qt::Key_Space, {}, "Space"},
                        {Qt::Key_Menu, {}, "Menu"},
                        {Qt::Key_F10, Qt::ShiftModifier, "Shift+F10"}};
    // Tab picks box 0, the engine box at the top, before each key is tried.
    sendKey(Qt::Key_Tab);
    ASSERT_EQ(m_widget->focusedBox(), 0);
    for (const Key& k : keys) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(sendKey(k.key, k.mods));
        QMenu* menu = m_widget->openMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->activeAction());
        EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("Remove \"SSN\""));
        // The menu is closed each time, so every key opens a fresh one with its own current entry.
        menu->close();
    }
    EXPECT_FALSE(sendKey(Qt::Key_F10)) << "F10 alone is not the menu key";

    // Return picks the entry.
    sendKey(Qt::Key_Return);
    ASSERT_TRUE(m_widget->openMenu());
    // Return inside the menu triggers the current entry, just as a click on it does.
    QTest::keyClick(m_widget->openMenu(), Qt::Key_Return);
    EXPECT_EQ(m_host.removed, QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)});
    EXPECT_EQ(m_host.feedback, QStringList{QStringLiteral("Removed \"SSN\"")});
    EXPECT_EQ(m_widget->focusedBox(), 0) << "the keyboard stays on the box";
    sendKey(Qt::Key_Space);
    ASSERT_TRUE(m_widget->openMenu());
    EXPECT_EQ(m_widget->openMenu()->activeAction()->text(), QStringLiteral("Restore \"SSN\""));
    m_widget->openMenu()->close();
    // Undo calls the model's restore callback, so the Host list is cleared as well.
    sendKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(m_host.removed.isEmpty()) << "undo restores the box in the bridge too";

    // The drawn box's menu, reached by Tab.
    sendKey(Qt::Key_Tab);
    // Focused-box numbers run through the engine boxes first, so the drawn box is 1 here, though
    // it is drawn index 0.
    ASSERT_EQ(m_widget->focusedBox(), 1);
    sendKey(Qt::Key_Menu);
    ASSERT_TRUE(m_widget->openMenu());
    EXPECT_EQ(m_widget->openMenu()->activeAction()->text(), QStringLiteral("Remove drawn box"));
    QTest::keyClick(m_widget->openMenu(), Qt::Key_Return);
    EXPECT_TRUE(m_model->removedManual().contains(0));
    EXPECT_EQ(m_host.feedback.last(), QStringLiteral("Removed drawn box"));
}

// Delete removes the focused box as the menu's Remove does, and leaves a
// removed one removed; without a focused box it is passed on.
TEST_F(PageCanvasWidgetTest, DeleteRemovesTheFocusedBox)
{
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)};
    c.aiLabels = QStringList{QStringLiteral("Jonathan")};
    show(std::move(c));
    m_model->addDrawnBox(Rect::fromLTRB(10, 50, 30, 60));
    // With no focused box, Delete is left unaccepted and nothing is removed.
    EXPECT_FALSE(sendKey(Qt::Key_Delete));
    EXPECT_TRUE(m_host.removed.isEmpty());

    sendKey(Qt::Key_Tab);
    EXPECT_TRUE(sendKey(Qt::Key_Delete));
    EXPECT_EQ(m_host.removed, QList<Rect>{Rect::fromLTRB(10, 10, 30, 30)});
    EXPECT_EQ(m_host.feedback, QStringList{QStringLiteral("Removed \"Jonathan\"")});
    // A second Delete on a removed box is still accepted, but it calls no callback and adds no
    // feedback or undo step.
    EXPECT_TRUE(sendKey(Qt::Key_Delete));
    EXPECT_EQ(m_host.removed.size(), 1);
    EXPECT_EQ(m_host.feedback.size(), 1) << "a removed box is not removed again";
    EXPECT_EQ(m_model->undoStack().size(), 2); // the drawn box, then its removal

    sendKey(Qt::Key_Tab);
    EXPECT_TRUE(sendKey(Qt::Key_Delete));
    EXPECT_TRUE(m_model->removedManual().contains(0));
    EXPECT_EQ(m_host.feedback.last(), QStringLiteral("Removed drawn box"));
}

// The box the keyboard is on has a ring round it, drawn only while the canvas
// has the keyboard, and is the canvas's focused child for a reader (the
// desktop review test hears it announced).
TEST_F(PageCanvasWidgetTest, TheFocusedBoxHasARingAndIsToldToAReader)
{
    // Box 0's top is y = 20. The categories are picked by top edge rather than by index.
    PageCanvasConfig c = m_host.config(m_path);
    c.aiRects = QList<Rect>{Rect::fromLTRB(20, 20, 40, 30), Rect::fromLTRB(20, 60, 40, 70)};
    c.aiLabels = QStringList{QStringLiteral("123-45-6789"), QStringLiteral("Jonathan")};
    show(std::move(c));
    m_widget->setCategoryOf([&](const Rect& r) { return r.top == 20 ? QStringLiteral("SSN") : QStringLiteral("Name"); });
    m_widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_widget.get()));
    // A Tab focus reason on its own chooses no box: the first ring check still reads white.
    m_widget->setFocus(Qt::TabFocusReason);

    // pixelAt(30, 19.7) is canvas (300, 197), three pixels above box 0's top edge at 200, where
    // the ring is drawn.
    const auto ring = [&] { return pixelAt(30, 19.7); }; // just above box 0's top edge
    const auto otherRing = [&] { return pixelAt(30, 59.7); };
    EXPECT_EQ(ring(), QColor(Qt::white));
    sendKey(Qt::Key_Tab);
    EXPECT_EQ(ring(), QColor(0x63, 0x66, 0xF1));
    EXPECT_EQ(otherRing(), QColor(Qt::white));
    sendKey(Qt::Key_Tab);
    EXPECT_EQ(ring(), QColor(Qt::white));
    EXPECT_EQ(otherRing(), QColor(0x63, 0x66, 0xF1));

    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(m_widget.get());
    ASSERT_TRUE(canvas && canvas->focusChild());
    // The reader's focus child follows the focused box, which is now the second box, and only that
    // child reports focused.
    EXPECT_EQ(canvas->focusChild(), canvas->child(1));
    EXPECT_TRUE(canvas->child(1)->state().focused);
    EXPECT_EQ(canvas->child(1)->text(QAccessible::Name), QStringLiteral("\"Jonathan\", Name"));
    // Tab stays on a page with boxes: the reader is told how to leave it.
    EXPECT_TRUE(canvas->text(QAccessible::Help).contains(QStringLiteral("Ctrl+Tab")));
    EXPECT_FALSE(canvas->child(0)->state().focused);

    // Clearing focus removes the ring, though no box was deselected first.
    m_widget->clearFocus();
    EXPECT_EQ(otherRing(), QColor(Qt::white)) << "no ring without the keyboard";
}
