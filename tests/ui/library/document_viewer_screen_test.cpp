/*
 * Tests a document viewer screen through a host window. Each test builds a library entry with the
 * base fixture's helpers (notRedacted, redacted, exported), opens a DocumentViewerScreen on it,
 * waits for the load to end, then acts through clicks, keys, QActions and dialogs found by object
 * name. It checks the viewer's state accessors and which widgets are visible. ViewerTest holds the
 * viewer in a QPointer, so a test can see it deleted after a pop, and counts calls of its close
 * callback. Dialogs are answered by dialog id and button id, and several tests overwrite or
 * replace files on disk to reach the error and retry paths.
 */
#include "app/ui/library/document_viewer_screen.h"

#include "app/ui/kit/theme.h"
#include "app/ui/library/library_texts.h"
#include "app/ui/library/viewer_renderer.h"
#include "support/log_capture.h"

#include "library_screens_fixture.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {

// Shared steps for the viewer tests. They act only on what the host window and the viewer expose
// by object name, so renaming an object name in the screen breaks these lookups.
class ViewerTest : public test::LibraryScreensTest {
protected:
    // A QPointer rather than a raw pointer: it turns null once the viewer is deleted, which the
    // retry test waits on after popping it from the navigator.
    QPointer<DocumentViewerScreen> viewer;
    // How many times the viewer asked to be closed. Only the callback built in open() raises it;
    // viewers built directly with an empty callback leave it at 0.
    int closed = 0;

    void open(const LibraryDocumentPtr& doc)
    {
        // The callback counts first and then pops, so a test waiting for closed == 1 knows the
        // viewer asked to close.
        viewer = new DocumentViewerScreen(library, doc, [this] {
            ++closed;
            host.navigator->pop();
        });
        host.push(viewer, doc->title);
        // Every test that calls open() starts after the first load has ended, so pageCount and
        // error() already hold their final values.
        ASSERT_TRUE(h::waitUntil([&] { return !viewer->isLoading(); }));
    }
    bool visible(const char* name) const
    {
        // A widget that is not found counts as not visible. isVisible is also false while any
        // ancestor is hidden, so this checks what is really on screen.
        auto* w = h::findWidget(viewer, QString::fromLatin1(name));
        return w && w->isVisible();
    }
    // The page line is a button: clicking it opens the go-to-page dialog (see answerGoTo). Its
    // text is 1-based, e.g. index 2 of 5 reads "Page 3 of 5".
    QString pageInfo() const { return h::find<QPushButton>(viewer, QStringLiteral("viewer.pageInfo"))->text(); }
    void waitForPage()
    {
        // First the current page's image must be in the cache, then the page area must stop
        // moving. Screenshots taken before both would catch a half-finished slide.
        ASSERT_TRUE(h::waitUntil([&] { return viewer->hasPageImage(viewer->currentPage()); }));
        // The page slide ends: the page area stops moving.
        ASSERT_TRUE(h::waitUntilStill(h::findWidget(viewer, QStringLiteral("viewer.pages"))));
    }
    // A dialog is gone once its answer was handled and it was deleted.
    static bool dialogGone(const char* id)
    {
        // Dialog widgets are named "dialog." plus their id, e.g. "dialog.goToPage". Waiting for it
        // to vanish keeps the next step from finding the old dialog.
        return h::waitUntil(
            [id] { return h::findWidget(QStringLiteral("dialog.") + QString::fromLatin1(id)) == nullptr; });
    }
    void trigger(const char* action)
    {
        // The action is looked up anywhere under the host window and triggered directly, without
        // opening the menu that holds it.
        auto* a = host.window->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr);
        a->trigger();
    }
    // Opens the go-to-page dialog from the page line, types the text, answers "go" and waits for
    // the dialog to be deleted. The caller then reads the page the viewer landed on.
    void answerGoTo(const QString& text)
    {
        ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.pageInfo")));
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("goToPage")) != nullptr; }));
        auto* field =
            h::find<QLineEdit>(h::visibleDialog(QStringLiteral("goToPage")), QStringLiteral("dialog.goToPage.field"));
        // The hint gives the valid range with an en dash: for 3 pages it reads "1–3".
        EXPECT_EQ(field->placeholderText(), QStringLiteral("1\u2013%1").arg(viewer->pageCount()));
        field->setText(text);
        ASSERT_TRUE(h::answerDialog(QStringLiteral("goToPage"), QStringLiteral("go")));
        ASSERT_TRUE(dialogGone("goToPage"));
    }
};

TEST_F(ViewerTest, ANotRedactedEntryShowsTheOriginalWithTheStripAndSendAsks)
{
    auto doc = notRedacted(QStringLiteral("Police report"), 2);
    // Built and pushed without open(), so the test can watch the state while the load is still
    // running.
    viewer = new DocumentViewerScreen(library, doc, {});
    // While the first load runs, the page line is on screen.
    host.push(viewer, doc->title);
    ASSERT_TRUE(viewer->isLoading());
    // While loading the page count is still 0, so the line reads "Page 1 of 0".
    EXPECT_EQ(pageInfo(), QStringLiteral("Page 1 of 0"));
    EXPECT_TRUE(visible("viewer.pageInfo"));
    ASSERT_TRUE(h::waitUntil([&] { return !viewer->isLoading(); }));
    EXPECT_FALSE(viewer->showsRedacted());
    EXPECT_TRUE(viewer->shownPath().endsWith(QStringLiteral("/original.pdf")));
    EXPECT_FALSE(visible("viewer.toggle"));
    EXPECT_TRUE(visible("viewer.originalStrip"));
    EXPECT_EQ(pageInfo(), QStringLiteral("Page 1 of 2"));

    // Send is looked up in the host window, not in the viewer.
    ASSERT_TRUE(h::click(host.window.get(), QStringLiteral("viewer.send")));
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("sendOriginal")) != nullptr; }));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("sendOriginal"), QStringLiteral("cancel")));
    ASSERT_TRUE(dialogGone("sendOriginal"));
    // A cancelled question shares nothing and sets no last-sent stamp.
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_FALSE(doc->lastSharedAt.has_value());

    // "Send Anyway": the menu; after it closes, whatever was chosen, "Last sent".
    answerShareMenu(nullptr);
    // answerShareMenu was set up before this click because the share menu only appears after the
    // question is answered.
    ASSERT_TRUE(h::click(host.window.get(), QStringLiteral("viewer.send")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("sendOriginal"), QStringLiteral("sendAnyway")));
    ASSERT_TRUE(h::waitUntil([&] { return visible("viewer.lastSent"); }));
    // The label is built from the stamp stored on the entry, so it matches formatViewerDate of
    // lastSharedAt exactly.
    EXPECT_EQ(h::find<QLabel>(viewer, QStringLiteral("viewer.lastSent"))->text(),
              QStringLiteral("Last sent ") + formatViewerDate(*doc->lastSharedAt));
    // The screenshot waits until the page is rendered and has stopped moving.
    waitForPage();
    host.shots(QStringLiteral("viewer-original-strip"));
}

TEST_F(ViewerTest, AnExportedEntryShowsTheRedactedVersionAndSendsItWithoutAsking)
{
    auto doc = exported(QStringLiteral("Medical record"), 1);
    open(doc);
    // An exported entry opens its redacted file, and the version toggle is hidden.
    EXPECT_TRUE(viewer->showsRedacted());
    EXPECT_TRUE(viewer->shownPath().endsWith(QStringLiteral("/redacted.pdf")));
    EXPECT_FALSE(visible("viewer.toggle"));
    EXPECT_FALSE(visible("viewer.originalStrip"));
    // One page: no arrows, no strip of thumbnails.
    EXPECT_FALSE(visible("viewer.prev"));
    EXPECT_FALSE(visible("viewer.next"));
    EXPECT_FALSE(visible("viewer.thumbs"));

    answerShareMenu("shareMenu.open");
    ASSERT_TRUE(h::click(host.window.get(), QStringLiteral("viewer.send")));
    ASSERT_TRUE(h::waitUntil([&] { return doc->lastSharedAt.has_value(); }));
    // The share menu opens at the centre of the Send button, with no question first.
    EXPECT_TRUE(menuOpenedAt(centreOf(h::find<QWidget>(host.window.get(), QStringLiteral("viewer.send")))));
    EXPECT_EQ(h::visibleDialog(QStringLiteral("sendOriginal")), nullptr);
    ASSERT_EQ(shared.size(), 1);
    EXPECT_TRUE(shared[0].endsWith(QStringLiteral("/redacted.pdf")));
}

TEST_F(ViewerTest, SwitchingVersionsAsksOnlyForTheOriginalAndKeepsThePage)
{
    auto doc = redacted(QStringLiteral("Tax return"), 5);
    open(doc);
    EXPECT_TRUE(visible("viewer.toggle"));
    EXPECT_FALSE(visible("viewer.originalStrip"));
    // goToPage takes a 0-based index: 2 shows as "Page 3 of 5".
    viewer->goToPage(2);
    EXPECT_EQ(pageInfo(), QStringLiteral("Page 3 of 5"));
    waitForPage();
    host.shots(QStringLiteral("viewer-redacted"));

    // Moving to the original always asks first; Cancel keeps both the redacted file and the page.
    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.toggle.original")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("viewOriginal"), QStringLiteral("cancel")));
    ASSERT_TRUE(dialogGone("viewOriginal"));
    EXPECT_TRUE(viewer->showsRedacted());
    EXPECT_TRUE(viewer->shownPath().endsWith(QStringLiteral("/redacted.pdf")));

    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.toggle.original")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("viewOriginal"), QStringLiteral("viewOriginal")));
    ASSERT_TRUE(h::waitUntil(
        [&] { return !viewer->isLoading() && viewer->shownPath().endsWith(QStringLiteral("/original.pdf")); }));
    EXPECT_TRUE(visible("viewer.originalStrip"));
    // The page index survives the switch: still 2, i.e. page 3.
    EXPECT_EQ(viewer->currentPage(), 2);

    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.toggle.redacted")));
    // Back to the redacted version without a question: a question would hold
    // the switch until answered.
    ASSERT_TRUE(h::waitUntil(
        [&] { return !viewer->isLoading() && viewer->shownPath().endsWith(QStringLiteral("/redacted.pdf")); }));
    EXPECT_EQ(h::visibleDialog(QStringLiteral("viewOriginal")), nullptr);
    EXPECT_EQ(viewer->currentPage(), 2);
    EXPECT_FALSE(visible("viewer.originalStrip"));
}

// A render still running when the other version loads must not fill the new
// load's caches: the two files here differ in page size, so a stale image
// would show as the wrong size.
TEST_F(ViewerTest, ARenderOfThePreviousLoadNeverFillsTheNewOne)
{
    // The redacted file is A4 here and the original is Letter. At 2x, A4 would give about 1190 x
    // 1683, so a stale image would fail the size check below.
    auto doc = redacted(QStringLiteral("Sizes"), 3, QPageSize(QPageSize::A4));
    open(doc);
    // Page index 1 starts a render of the redacted page, which may still be running when the
    // switch to the original happens.
    viewer->goToPage(1);
    // Straight to the original while the redacted page may still render.
    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.toggle.original")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("viewOriginal"), QStringLiteral("viewOriginal")));
    ASSERT_TRUE(h::waitUntil(
        [&] { return !viewer->isLoading() && viewer->shownPath().endsWith(QStringLiteral("/original.pdf")); }));
    waitForPage();
    // pageImage gives null when the page is not cached, hence the check before reading its size.
    const QImage* page = viewer->pageImage(1);
    ASSERT_NE(page, nullptr);
    // Letter at 2x its points: 1224 x 1584, truncated.
    EXPECT_EQ(page->size(), QSize(1224, 1584));
    // Rendered onto white: the page's corner below the marker band is white.
    EXPECT_EQ(page->pixelColor(page->width() - 5, page->height() - 5), QColor(Qt::white));
}

// Each of the 20 pages is shown and rendered in turn. The cache may then hold at most
// kViewerCachedPages + 1 pages: it keeps the last one (index 19) and has dropped the first.
TEST_F(ViewerTest, PagingThroughALongDocumentKeepsOnlyThePagesNearTheCurrentOne)
{
    auto doc = notRedacted(QStringLiteral("Long"), 20);
    open(doc);
    for (int page = 0; page < 20; ++page) {
        viewer->goToPage(page);
        ASSERT_TRUE(h::waitUntil([&] { return viewer->hasPageImage(page); })) << page;
    }
    int cached = 0;
    for (int page = 0; page < 20; ++page) {
        cached += viewer->hasPageImage(page) ? 1 : 0;
    }
    // The + 1 leaves room for one page beyond kViewerCachedPages; with kViewerCachedPages of 5, up
    // to 6 of the 20 pages may still hold images.
    EXPECT_LE(cached, kViewerCachedPages + 1);
    EXPECT_TRUE(viewer->hasPageImage(19));
    EXPECT_FALSE(viewer->hasPageImage(0));
    // A dropped page is rendered again when it is shown again.
    h::pressKey(viewer, Qt::Key_Home);
    // Home goes to index 0, whose image was dropped, so it has to be rendered again.
    ASSERT_TRUE(h::waitUntil([&] { return viewer->hasPageImage(0); }));
}

TEST_F(ViewerTest, KeysPageThroughAndStopAtTheEnds)
{
    // Three pages, indices 0 to 2, so the keys can be shown to stop at both ends.
    auto doc = notRedacted(QStringLiteral("Keys"), 3);
    open(doc);
    struct Step {
        Qt::Key key;
        int expected;
    };
    // Traced: End goes to 2; Right, Down and PageDown stay at 2; Left goes to 1; Home goes to 0;
    // Up and PageUp stay at 0; PageDown goes to 1.
    for (const Step s : {Step{Qt::Key_End, 2}, Step{Qt::Key_Right, 2}, Step{Qt::Key_Down, 2}, Step{Qt::Key_PageDown, 2},
                         Step{Qt::Key_Left, 1}, Step{Qt::Key_Home, 0}, Step{Qt::Key_Up, 0}, Step{Qt::Key_PageUp, 0},
                         Step{Qt::Key_PageDown, 1}}) {
        h::pressKey(viewer, s.key);
        EXPECT_EQ(viewer->currentPage(), s.expected) << s.key;
    }
    EXPECT_TRUE(visible("viewer.prev"));
    EXPECT_TRUE(visible("viewer.next"));
    EXPECT_TRUE(visible("viewer.thumbs"));
    // From index 1, Next goes to 2, and at the last page Next is hidden.
    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.next")));
    EXPECT_EQ(viewer->currentPage(), 2);
    EXPECT_FALSE(visible("viewer.next"));
    // Thumbnail names are 1-based: "viewer.thumb.1" goes to index 0, and there Prev is hidden.
    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.thumb.1")));
    EXPECT_EQ(viewer->currentPage(), 0);
    EXPECT_FALSE(visible("viewer.prev"));
}

// The screen takes the keyboard (its keys turn the pages), and says so: a
// ring round the page area while it has it, and its title and page line to
// a screen reader.
TEST_F(ViewerTest, TheScreenOpensWithTheKeyboardAndARingRoundItsPages)
{
    auto doc = notRedacted(QStringLiteral("Ring"), 2);
    // The window is made active first, otherwise the viewer could not get the keyboard focus when
    // it opens.
    host.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.window.get()));
    open(doc);
    waitForPage();
    EXPECT_EQ(host.window->focusWidget(), viewer.data());
    EXPECT_EQ(viewer->accessibleName(), QStringLiteral("Ring"));
    // The description follows the page line, so a screen reader reads the current page.
    EXPECT_EQ(viewer->accessibleDescription(), QStringLiteral("Page 1 of 2"));
    auto* ring = h::findWidget(viewer, QStringLiteral("viewer.focusRing"));
    auto* area = h::findWidget(viewer, QStringLiteral("viewer.body"));
    ASSERT_TRUE(ring && area);
    EXPECT_TRUE(ring->isVisible());
    // The ring's geometry, in its parent's coordinates, equals the area's own rect, which starts
    // at 0,0: the ring covers the whole page area.
    EXPECT_EQ(ring->geometry(), area->rect()) << "round the whole page area";
    // Drawn over the page shown, not under it: its left edge halfway down.
    const QImage shot = viewer->grab().toImage();
    // The point is 2 px in from the area's left edge, halfway down, in viewer coordinates. It is
    // scaled because the grab is in device pixels: at ratio 2, (2, 300) reads pixel (4, 600).
    const QPoint edge = area->mapTo(viewer, QPoint(2, area->height() / 2));
    EXPECT_EQ(shot.pixelColor(edge * shot.devicePixelRatio()).rgb(), ui::color::indigo.rgb());
    host.shots(QStringLiteral("viewer-keyboard"));
    h::pressKey(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->accessibleDescription(), QStringLiteral("Page 2 of 2"));

    // Moving the focus on to Send hides the ring, and Backtab back to the viewer shows it again.
    h::find<QWidget>(host.window.get(), QStringLiteral("viewer.send"))->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring->isVisible()) << "the keyboard went on to Send";
    viewer->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(ring->isVisible());
}

TEST_F(ViewerTest, ZoomLocksTheDragButNotTheKeys)
{
    auto doc = notRedacted(QStringLiteral("Zoom"), 3);
    open(doc);
    auto* pages = h::findWidget(viewer, QStringLiteral("viewer.pages"));
    ASSERT_NE(pages, nullptr);
    // Press, then a move sent by hand with the left button held in its button state, then release.
    // A negative dx drags to the left.
    auto drag = [&](int dx) {
        const QPoint start(pages->width() / 2, pages->height() / 2);
        QTest::mousePress(pages, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                         pages->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(pages, &move);
        QTest::mouseRelease(pages, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
    };
    // A Ctrl-held wheel event at the centre of the page area. 120 is one notch, so 240 is two
    // notches in.
    auto wheel = [&](int delta) {
        const QPointF at(pages->width() / 2.0, pages->height() / 2.0);
        QWheelEvent event(at, pages->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(pages, &event);
    };
    // With no zoom, a 200 px drag to the left turns from index 0 to 1.
    drag(-200); // unzoomed, a drag to the left turns the page
    EXPECT_EQ(viewer->currentPage(), 1);
    wheel(240);
    EXPECT_TRUE(viewer->isZoomed());
    drag(-200); // zoomed, the same drag pans
    EXPECT_EQ(viewer->currentPage(), 1);
    // Page keys still turn pages while zoomed; only the drag is taken for panning.
    h::pressKey(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->currentPage(), 2);
    // Zoomed all the way out again: the next gesture end unlocks the drag.
    wheel(-2400);
    EXPECT_FALSE(viewer->isZoomed());
}

TEST_F(ViewerTest, PinchAndCtrlKeysZoomLikeTheWheel)
{
    auto doc = notRedacted(QStringLiteral("Pinch"), 2);
    open(doc);
    auto* pages = h::findWidget(viewer, QStringLiteral("viewer.pages"));
    ASSERT_NE(pages, nullptr);
    // Each zoom step scales the zoom by 1 + value: 1 × 1.5 × 1.2 = 1.8. A later 5.0 would give 1.8
    // × 6 = 10.8, which is capped at 4.
    auto pinch = [&](Qt::NativeGestureType type, double value) {
        const QPointF at(pages->width() / 2.0, pages->height() / 2.0);
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, pages->mapToGlobal(at),
                                  value, QPointF());
        QApplication::sendEvent(pages, &event);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.5);
    pinch(Qt::ZoomNativeGesture, 0.2);
    EXPECT_NEAR(viewer->zoomOf(0), 1.8, 1e-9);
    // The zoom factor changes during the pinch, but whether the view counts as zoomed is only
    // decided at EndNativeGesture.
    EXPECT_FALSE(viewer->isZoomed()) << "decided when the fingers lift";
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_TRUE(viewer->isZoomed());
    pinch(Qt::ZoomNativeGesture, 5.0);
    EXPECT_DOUBLE_EQ(viewer->zoomOf(0), 4.0) << "at most 4x";

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double zoom;
    };
    // Traced from 1.0: Ctrl+Shift+Plus gives 1.15, Ctrl+= gives 1.3225, Ctrl+Minus gives 1.15,
    // Plus without Ctrl does nothing, Ctrl+Minus gives 1.0, and a further Ctrl+Minus stays at 1.0.
    const Step steps[] = {
        {Qt::Key_0, Qt::ControlModifier, 1.0},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1.15},
        {Qt::Key_Equal, Qt::ControlModifier, 1.15 * 1.15},
        {Qt::Key_Minus, Qt::ControlModifier, 1.15},
        {Qt::Key_Plus, Qt::NoModifier, 1.15}, // without Ctrl, no zoom
        {Qt::Key_Minus, Qt::ControlModifier, 1.0},
        {Qt::Key_Minus, Qt::ControlModifier, 1.0}, // not below 1x
    };
    for (const Step& step : steps) {
        h::pressKey(viewer, step.key, step.modifiers);
        EXPECT_NEAR(viewer->zoomOf(0), step.zoom, 1e-9) << step.key;
    }
    // Ctrl+Plus without Shift zooms as well.
    h::pressKey(viewer, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(viewer->isZoomed());
    h::pressKey(viewer, Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(viewer->isZoomed()) << "Ctrl+0 frees the drag again";
    EXPECT_EQ(viewer->currentPage(), 0) << "zoom keys never turn the page";
}

// A page or thumbnail whose render failed is tried again on a later paint
// (here: the file was being replaced), a few times at most.
TEST_F(ViewerTest, AFailedRenderIsTriedAgainOnALaterPaintAFewTimesAtMost)
{
    // Both cases use new entries with different titles, so the second case does not reuse the
    // first case's files.
    for (bool mended : {true, false}) {
        SCOPED_TRACE(mended ? "the file comes back" : "the file stays broken");
        auto doc = notRedacted(mended ? QStringLiteral("Mended") : QStringLiteral("Broken"), 2);
        auto other = notRedacted(mended ? QStringLiteral("OtherA") : QStringLiteral("OtherB"), 1);
        // Loaded while hidden: nothing is painted, so nothing is rendered yet.
        viewer = new DocumentViewerScreen(library, doc, {});
        ASSERT_TRUE(h::waitUntil([&] { return !viewer->isLoading(); }));
        ASSERT_EQ(viewer->pageCount(), 2);
        // The renderer's worker moves to another file, and the shown one is
        // broken when the viewer's first render reopens it.
        // (Waited for through the loop: waitForFinished would run the job on
        // this thread, not on the renderer's.)
        QFuture<ViewerPdfInfo> moved = ViewerRenderer::open(*library.rootPath(), other->originalFilePath);
        // Only once the renderer has moved to the other file will the viewer's first render open
        // the shown file again, and so read the broken bytes.
        ASSERT_TRUE(h::waitUntil([&] { return moved.isFinished(); }));
        QFile file(library.resolve(doc->originalFilePath));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The good bytes are kept so the mended case can write them back.
        const QByteArray good = file.readAll();
        file.resize(0);
        file.write("being replaced");
        file.close();

        // The log capture starts before the push, so the first failure is counted.
        test::LogCapture log;
        const QString failed = QStringLiteral("DocumentViewer: page 1 render failed: ");
        host.push(viewer, doc->title);
        // The log gives the page 1-based ("page 1"), while pageFailed takes the index 0.
        ASSERT_TRUE(h::waitUntil([&] { return log.count(failed) >= 1; }));
        EXPECT_TRUE(viewer->pageFailed(0));
        if (mended) {
            // Writing back the good bytes lets a later paint retry and render the page and both
            // thumbnails.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(good);
            file.close();
            EXPECT_TRUE(h::waitUntil([&] { return viewer->hasPageImage(0); }));
            EXPECT_TRUE(h::waitUntil([&] { return viewer->hasThumbImage(0) && viewer->hasThumbImage(1); }));
            EXPECT_FALSE(viewer->pageFailed(0));
        } else {
            // With the file left broken, the page is tried 3 times in all; the fixed wait then
            // shows no fourth try comes.
            ASSERT_TRUE(h::waitUntil([&] { return log.count(failed) >= 3; }));
            h::spin(1500); // nothing may come: only a fixed time (several retry delays) shows no fourth attempt
            EXPECT_EQ(log.count(failed), 3);
            EXPECT_TRUE(viewer->pageFailed(0));
            EXPECT_FALSE(viewer->hasThumbImage(0));
        }
        host.navigator->pop();
        // The QPointer turns null once the popped viewer is deleted, so the next case starts with
        // no viewer left over.
        ASSERT_TRUE(h::waitUntil([&] { return viewer.isNull(); })); // the popped viewer is deleted
    }
}

TEST_F(ViewerTest, TheMenusDeleteIsRed)
{
    auto doc = notRedacted(QStringLiteral("Red"), 1);
    open(doc);
    // The popup is found by object name and shown by hand at a fixed spot, so its grab can be
    // checked.
    auto* menu = host.window->findChild<QMenu*>(QStringLiteral("viewer.menu.popup"));
    ASSERT_NE(menu, nullptr);
    menu->popup(host.window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(h::waitUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(h::waitUntilStill(menu)); // painted, and any popup effect over
    const QImage image = menu->grab().toImage();
    // Counts strongly red pixels in an entry's row, skipping its first 40 px: (200, 60, 60)
    // counts, (200, 120, 60) does not.
    auto redPixels = [&](const char* action) {
        const QRect row = menu->actionGeometry(menu->findChild<QAction*>(QString::fromLatin1(action)));
        int red = 0;
        // The text only: the entry's icon (red too) sits at its left end.
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left() + 40; x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
            }
        }
        return red;
    };
    // Delete's text has to draw more than 10 red pixels; Rename's none.
    EXPECT_GT(redPixels("viewer.menu.delete"), 10);
    EXPECT_EQ(redPixels("viewer.menu.rename"), 0);
    h::shot(menu, QStringLiteral("viewer-menu"));
    // Hidden, so the popup does not stay open past the test.
    menu->hide();
}

TEST_F(ViewerTest, GoToPageTakesOnlyAWholeNumberInRange)
{
    auto doc = notRedacted(QStringLiteral("Jump"), 3);
    open(doc);
    // Below the range, above it (3 pages), not a number, negative, not whole, and empty: each one
    // leaves the viewer on index 0.
    for (const auto* text : {"0", "99", "abc", "-1", "2.5", ""}) {
        answerGoTo(QString::fromLatin1(text));
        EXPECT_EQ(viewer->currentPage(), 0) << text;
    }
    // "3" is the last page, index 2.
    answerGoTo(QStringLiteral("3"));
    EXPECT_EQ(viewer->currentPage(), 2);
    EXPECT_EQ(pageInfo(), QStringLiteral("Page 3 of 3"));
}

TEST_F(ViewerTest, RenameTrimsAndIgnoresAnEmptyTitle)
{
    auto doc = notRedacted(QStringLiteral("Scan"), 1);
    open(doc);
    // Blanks only trim to nothing and are ignored; "  Tax  " is saved trimmed as "Tax".
    for (const auto* text : {"   ", "  Tax  "}) {
        trigger("viewer.menu.rename");
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("rename")) != nullptr; }));
        h::find<QLineEdit>(h::visibleDialog(QStringLiteral("rename")), QStringLiteral("dialog.rename.field"))
            ->setText(QString::fromLatin1(text));
        ASSERT_TRUE(h::answerDialog(QStringLiteral("rename"), QStringLiteral("save")));
        ASSERT_TRUE(dialogGone("rename"));
    }
    // The title shows once the index is saved, on the library's file thread.
    EXPECT_TRUE(h::waitUntil([&] {
        // The title label shows the new title in its tooltip once the index has been saved.
        return h::find<QLabel>(host.window.get(), QStringLiteral("viewer.titleText"))->toolTip()
            == QStringLiteral("Tax");
    }));
    EXPECT_EQ(doc->title, QStringLiteral("Tax"));
    // Stored: a new service over the same folder reads it back.
    LibraryService reread(dir.filePath(QStringLiteral("support")));
    test::await(reread.init());
    EXPECT_EQ(reread.documents().value(0)->title, QStringLiteral("Tax"));
}

TEST_F(ViewerTest, DeleteAsksThenClosesTheViewer)
{
    auto doc = notRedacted(QStringLiteral("Gone"), 1);
    open(doc);
    trigger("viewer.menu.delete");
    // Cancel deletes nothing and leaves the viewer open.
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("cancel")));
    ASSERT_TRUE(dialogGone("deleteDocument"));
    EXPECT_EQ(closed, 0);
    trigger("viewer.menu.delete");
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    // Deleting calls the close callback and empties the library.
    ASSERT_TRUE(h::waitUntil([&] { return closed == 1; }));
    EXPECT_TRUE(library.documents().isEmpty());
}

TEST_F(ViewerTest, DeletingTheScannersOpenDocumentOnlyExplains)
{
    auto doc = notRedacted(QStringLiteral("Open in the Scanner"), 1);
    // The entry is marked as the one open in the Scanner, so Delete only shows a snack bar
    // message.
    library.openDocumentId = doc->id;
    open(doc);
    trigger("viewer.menu.delete");
    ASSERT_TRUE(h::waitUntil(
        [&] { return h::snackText(host.window.get()) == QString::fromLatin1(kCloseScannerBeforeDelete); }));
    h::spin(50); // no question may follow the explanation: only a fixed time shows none comes
    EXPECT_EQ(h::visibleDialog(QStringLiteral("deleteDocument")), nullptr);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(library.documents().size(), 1);

    // Once the Scanner's document is reset, it asks.
    library.openDocumentId.reset();
    trigger("viewer.menu.delete");
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return closed == 1; }));
}

TEST_F(ViewerTest, ADeleteThatCannotBeStoredSaysSoAndTheViewerStays)
{
    auto doc = notRedacted(QStringLiteral("Stays"), 1);
    // A directory named index.json.tmp in the library root means no file of that name can be
    // created there.
    ASSERT_TRUE(QDir().mkpath(*library.rootPath() + QStringLiteral("/index.json.tmp")));
    open(doc);
    trigger("viewer.menu.delete");
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(
        h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kDeleteFailedMessage); }));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(library.documents().size(), 1);
}

TEST_F(ViewerTest, MissingOrBrokenFilesShowTheirMessage)
{
    auto missing = notRedacted(QStringLiteral("Missing"), 1);
    // Without the file on disk, the error is kPdfNotFound.
    QFile::remove(library.resolve(missing->originalFilePath));
    open(missing);
    EXPECT_EQ(viewer->error(), QString::fromLatin1(kPdfNotFound));
    EXPECT_TRUE(visible("viewer.error"));
    // Popped before the second entry is opened.
    host.navigator->pop();

    auto broken = notRedacted(QStringLiteral("Broken"), 1);
    QFile file(library.resolve(broken->originalFilePath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A file that exists but holds no PDF gives a different error, kPdfNotOpened, and hides the
    // page line.
    file.write("not a pdf at all");
    file.close();
    open(broken);
    EXPECT_EQ(viewer->error(), QString::fromLatin1(kPdfNotOpened));
    EXPECT_TRUE(visible("viewer.error"));
    EXPECT_FALSE(visible("viewer.pageInfo")) << "no \"Page 1 of 0\" under the error";
    host.shots(QStringLiteral("viewer-error"));
}

TEST_F(ViewerTest, AVersionThatFailsToOpenShowsTheErrorNotAPageLine)
{
    auto doc = redacted(QStringLiteral("Half"), 3);
    open(doc);
    // On page 3 of the redacted version, the original is broken before the switch to it.
    viewer->goToPage(2);
    EXPECT_EQ(pageInfo(), QStringLiteral("Page 3 of 3"));
    QFile file(library.resolve(doc->originalFilePath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a pdf at all");
    file.close();
    ASSERT_TRUE(h::click(viewer, QStringLiteral("viewer.toggle.original")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("viewOriginal"), QStringLiteral("viewOriginal")));
    // The error replaces the page line and the thumbnails, even though a page was shown before.
    ASSERT_TRUE(h::waitUntil([&] { return !viewer->isLoading() && viewer->error().has_value(); }));
    EXPECT_TRUE(visible("viewer.error"));
    EXPECT_FALSE(visible("viewer.pageInfo"));
    EXPECT_FALSE(visible("viewer.thumbs"));
}

// The viewer opened and sent the stored file by path, following a link put
// in its place to a file outside the library.
TEST_F(ViewerTest, ALinkInPlaceOfTheStoredFileIsNeitherShownNorSent)
{
    auto doc = exported(QStringLiteral("Linked"), 1);
    const QString redacted = library.resolve(*doc->redactedFilePath);
    ASSERT_TRUE(QFile::remove(redacted));
    // The redacted file is replaced with a link to a 3-page PDF outside the library root. The
    // viewer shows 0 pages and kPdfNotOpened.
    ASSERT_TRUE(QFile::link(source(QStringLiteral("elsewhere.pdf"), 3), redacted));
    open(doc);
    EXPECT_EQ(viewer->pageCount(), 0);
    EXPECT_EQ(viewer->error(), QString::fromLatin1(kPdfNotOpened));

    // Cleared so that only shares made by this click count.
    shared.clear();
    ASSERT_TRUE(h::click(host.window.get(), QStringLiteral("viewer.send")));
    // Send shows kFileNotFound and opens no share menu.
    ASSERT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kFileNotFound); }));
    EXPECT_EQ(h::find<QMenu>(QStringLiteral("shareMenu")), nullptr);
    EXPECT_TRUE(shared.isEmpty());
}

} // namespace
