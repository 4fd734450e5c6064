#include "app/ui/library/library_list_screen.h"

#include "app/ui/library/document_viewer_screen.h"
#include "app/ui/library/library_list_view.h"
#include "app/ui/library/library_texts.h"

#include "library_screens_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {

class LibraryListTest : public test::LibraryScreensTest {
protected:
    QPointer<LibraryListScreen> screen;

    void show()
    {
        screen = new LibraryListScreen(library, host.navigator);
        host.setHome(screen);
        // Laid out and painted: row rectangles and the viewport's height are final.
        ASSERT_TRUE(h::waitUntilStill(screen));
    }
    LibraryListView* list() const { return screen->list(); }
    int row(const LibraryDocumentPtr& doc) const { return list()->listModel()->rowOf(doc->id); }
    QPoint rowPoint(const LibraryDocumentPtr& doc, QPoint inside = QPoint(120, 30)) const
    {
        return list()->rowRect(row(doc)).topLeft() + inside;
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        if (!list()->isVisible()) {
            return titles;
        }
        for (int i = 0; i < list()->listModel()->rowCount(); ++i) {
            titles << list()->listModel()->document(i)->title;
        }
        return titles;
    }
    QString rowText(const LibraryDocumentPtr& doc, int role) const
    {
        return list()->listModel()->index(row(doc)).data(role).toString();
    }
    void clearAll()
    {
        auto* action = screen->findChild<QAction*>(QStringLiteral("library.menu.clearAll"));
        ASSERT_NE(action, nullptr);
        action->trigger();
    }
    void dragLeft(const LibraryDocumentPtr& doc, int distance)
    {
        QWidget* w = list()->viewport();
        const QRect r = list()->rowRect(row(doc));
        const QPoint start(r.right() - 80, r.center().y());
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 6; ++step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(distance * step / 6, 0)),
                             w->mapToGlobal(QPointF(start - QPoint(distance * step / 6, 0))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start - QPoint(distance, 0));
    }
};

TEST_F(LibraryListTest, AnEmptyLibraryShowsTheEmptyStateWithoutMenu)
{
    show();
    EXPECT_TRUE(h::findWidget(screen, QStringLiteral("library.empty"))->isVisible());
    EXPECT_FALSE(h::findWidget(screen, QStringLiteral("library.menu"))->isVisible());
    EXPECT_FALSE(h::findWidget(screen, QStringLiteral("library.list"))->isVisible());
    host.shots(QStringLiteral("library-empty"));
}

TEST_F(LibraryListTest, RowsNewestFirstWithTheirTexts)
{
    auto exportedDoc = exported(QStringLiteral("Medical record"), 2);
    auto redactedDoc = redacted(QStringLiteral("Tax return with a very long title ").repeated(6), 3);
    auto fresh = notRedacted(QStringLiteral("Police report"), 1);
    QFile::remove(library.resolve(fresh->thumbnailPath)); // a missing thumbnail shows the placeholder
    show();
    ASSERT_EQ(rowTitles(), (QStringList{fresh->title, redactedDoc->title, exportedDoc->title}));
    EXPECT_TRUE(h::findWidget(screen, QStringLiteral("library.menu"))->isVisible());
    struct Case {
        LibraryDocumentPtr doc;
        const char* status;
        const char* pages;
        bool placeholder;
    };
    for (const Case& c : {Case{fresh, "Not redacted", "1 page", true}, Case{redactedDoc, "Redacted", "3 pages", false},
                          Case{exportedDoc, "Exported", "2 pages", false}}) {
        EXPECT_EQ(rowText(c.doc, LibraryListModel::StatusRole), QString::fromLatin1(c.status));
        EXPECT_EQ(rowText(c.doc, LibraryListModel::PagesRole), QString::fromLatin1(c.pages));
        EXPECT_EQ(rowText(c.doc, LibraryListModel::CreatedRole), formatCreatedLine(c.doc->createdAt));
        // Read off the UI thread: the image comes a moment later.
        const auto expected = c.placeholder ? LibraryThumbnails::State::placeholder : LibraryThumbnails::State::image;
        EXPECT_TRUE(h::waitUntil([&] { return list()->thumbnailState(row(c.doc)) == expected; })) << c.status;
    }
    // The long title is cut in the row, whole in the tooltip; over the share
    // button the tip says what the button does.
    EXPECT_EQ(rowText(redactedDoc, Qt::ToolTipRole), redactedDoc->title);
    const auto tipAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tipAt(list()->shareButtonRect(row(fresh)).center()), QStringLiteral("Share"));
    EXPECT_EQ(tipAt(rowPoint(redactedDoc)), redactedDoc->title);
    QToolTip::hideText();
    ASSERT_TRUE(h::waitUntilStill(list())); // the rows repainted with their thumbnails
    host.shots(QStringLiteral("library-3rows"));
}

TEST_F(LibraryListTest, ClearAllAsksWithTheCountAndCancelKeepsEverything)
{
    struct Case {
        int documents;
        const char* start;
    };
    for (const Case c : {Case{1, "Delete all 1 document? "}, Case{3, "Delete all 3 documents? "}}) {
        while (library.documents().size() < c.documents) {
            notRedacted(QStringLiteral("Doc %1").arg(library.documents().size()), 1);
        }
        show();
        clearAll();
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteAll")) != nullptr; }));
        QDialog* dialog = h::visibleDialog(QStringLiteral("deleteAll"));
        EXPECT_TRUE(h::find<QLabel>(dialog, QStringLiteral("dialog.deleteAll.text"))
                        ->text()
                        .startsWith(QString::fromLatin1(c.start)));
        EXPECT_EQ(dialog->focusWidget(), h::findWidget(dialog, QStringLiteral("dialog.deleteAll.cancel")));
        if (c.documents == 3) {
            h::shot(dialog, QStringLiteral("library-clear-all-dialog"));
        }
        ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("cancel")));
        ASSERT_TRUE(h::waitUntil(
            [] { return h::findWidget(QStringLiteral("dialog.deleteAll")) == nullptr; })); // answered and gone
        EXPECT_EQ(library.documents().size(), c.documents);
        EXPECT_EQ(rowTitles().size(), c.documents);
    }

    // "Delete all" empties the library and its folders.
    clearAll();
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("deleteAll")));
    ASSERT_TRUE(h::waitUntil([&] { return h::findWidget(screen, QStringLiteral("library.empty"))->isVisible(); }));
    EXPECT_TRUE(library.documents().isEmpty());
    EXPECT_TRUE(
        QDir(*library.rootPath() + QStringLiteral("/scans")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(LibraryListTest, ClearAllWhileTheScannerHasADocumentOpenOnlyExplains)
{
    auto doc = notRedacted(QStringLiteral("Open one"), 1);
    library.openDocumentId = doc->id;
    show();
    clearAll();
    ASSERT_TRUE(
        h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kCloseScannerFirst); }));
    h::spin(50); // no question may follow the explanation: only a fixed time shows none comes
    EXPECT_EQ(h::visibleDialog(QStringLiteral("deleteAll")), nullptr);
    EXPECT_EQ(library.documents().size(), 1);

    // Once the Scanner's document is reset, it asks.
    library.openDocumentId.reset();
    clearAll();
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("cancel")));
}

// Deleting the entry the Scanner has open would leave its later export
// reaching no entry, and that file in the documents folder for good: it is
// refused as clearing is, before anything is asked; other rows still go.
TEST_F(LibraryListTest, DeletingTheScannersOpenDocumentOnlyExplains)
{
    auto other = notRedacted(QStringLiteral("Other"), 1);
    auto open = notRedacted(QStringLiteral("Open one"), 1);
    library.openDocumentId = open->id;
    show();
    list()->setFocus();
    list()->setCurrentIndex(list()->listModel()->index(row(open)));
    h::pressKey(list(), Qt::Key_Delete);
    ASSERT_TRUE(h::waitUntil(
        [&] { return h::snackText(host.window.get()) == QString::fromLatin1(kCloseScannerBeforeDelete); }));
    h::spin(50); // no question may follow the explanation: only a fixed time shows none comes
    EXPECT_EQ(h::visibleDialog(QStringLiteral("deleteDocument")), nullptr);
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Open one"), QStringLiteral("Other")}));

    list()->setCurrentIndex(list()->listModel()->index(row(other)));
    h::pressKey(list(), Qt::Key_Delete);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Open one")}; }));
}

// After a delete the keyboard lands on the row that took the deleted one's
// place, or on the named empty state after the last one: never on a control
// nobody can name.
TEST_F(LibraryListTest, AfterADeleteTheKeyboardLandsOnANamedPlace)
{
    auto older = notRedacted(QStringLiteral("Older"), 1);
    auto newer = notRedacted(QStringLiteral("Newer"), 1);
    show();
    const auto focusName = [&] {
        QWidget* focus = host.window->focusWidget();
        QAccessibleInterface* iface = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
        return iface && focus->isVisible() ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    list()->setFocus();
    list()->setCurrentIndex(list()->listModel()->index(row(newer)));
    h::pressKey(list(), Qt::Key_Delete);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Older")}; }));
    ASSERT_TRUE(h::waitUntil([&] { return host.window->focusWidget() == list(); })) << focusName().toStdString();
    EXPECT_EQ(list()->currentIndex().row(), row(older));

    h::pressKey(list(), Qt::Key_Delete);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return focusName() == QString::fromLatin1(kLibraryEmptyTitle); }))
        << focusName().toStdString();
    // A delete in the viewer lands the same way once the viewer closed.
    auto last = notRedacted(QStringLiteral("Last"), 1);
    screen->redraw();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(last));
    ASSERT_TRUE(h::waitUntil([&] { return qobject_cast<DocumentViewerScreen*>(host.navigator->topPage()) != nullptr; }));
    auto* viewer = qobject_cast<DocumentViewerScreen*>(host.navigator->topPage());
    ASSERT_TRUE(h::waitUntil([&] { return !viewer->isLoading(); }));
    auto* remove = host.window->findChild<QAction*>(QStringLiteral("viewer.menu.delete"));
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return host.navigator->topPage() == nullptr; }));
    ASSERT_TRUE(h::waitUntil([&] { return focusName() == QString::fromLatin1(kLibraryEmptyTitle); }))
        << focusName().toStdString();
}

TEST_F(LibraryListTest, ADragToTheLeftAsksAndOnlyDeleteRemovesTheRow)
{
    auto keep = notRedacted(QStringLiteral("Keep"), 1);
    auto doc = notRedacted(QStringLiteral("Drag me"), 1);
    const QString folder = *library.rootPath() + QStringLiteral("/scans/") + doc->id;
    show();
    dragLeft(doc, 40); // too short: nothing is asked
    ASSERT_TRUE(h::waitUntil([&] { return list()->dragOffset(row(doc)) == 0; })); // slid back, the gesture is over
    EXPECT_EQ(h::visibleDialog(QStringLiteral("deleteDocument")), nullptr);

    dragLeft(doc, 300);
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteDocument")) != nullptr; }));
    EXPECT_EQ(h::find<QLabel>(h::visibleDialog(QStringLiteral("deleteDocument")),
                              QStringLiteral("dialog.deleteDocument.text"))
                  ->text(),
              QStringLiteral("Delete \"Drag me\" and all associated files?\nThis cannot be undone."));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("cancel")));
    ASSERT_TRUE(h::waitUntil([&] { return list()->dragOffset(row(doc)) == 0; })); // slid back
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Drag me"), QStringLiteral("Keep")}));

    // The Delete key on the current row asks the same.
    list()->setFocus();
    list()->setCurrentIndex(list()->listModel()->index(row(doc)));
    h::pressKey(list(), Qt::Key_Delete);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Keep")}; }));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A delete whose index could not be written showed nothing, and the
// document came back at the next start.
TEST_F(LibraryListTest, ADeleteThatCannotBeStoredSaysSoAndKeepsTheRow)
{
    auto doc = notRedacted(QStringLiteral("Stays"), 1);
    ASSERT_TRUE(QDir().mkpath(*library.rootPath() + QStringLiteral("/index.json.tmp")));
    show();
    list()->setFocus();
    list()->setCurrentIndex(list()->listModel()->index(row(doc)));
    h::pressKey(list(), Qt::Key_Delete);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(
        h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kDeleteFailedMessage); }));
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Stays")});

    clearAll();
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("deleteAll")));
    ASSERT_TRUE(
        h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kDeleteAllFailedMessage); }));
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Stays")});
}

// The row's Share from the keyboard, as its button gives it to the pointer:
// the Menu key and Shift+F10 open the row's menu with Share current, and
// Return on it shares.
TEST_F(LibraryListTest, TheKeyboardReachesARowsShare)
{
    auto doc = exported(QStringLiteral("Exported"), 1);
    show();
    list()->setFocus();
    list()->setCurrentIndex(list()->listModel()->index(row(doc)));
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Menu, Qt::NoModifier},
                                                             {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& [key, mods] : keys) {
        SCOPED_TRACE(key);
        shared.clear();
        h::pressKey(list(), key, mods);
        QMenu* menu = nullptr;
        ASSERT_TRUE(h::waitUntil([&] {
            menu = nullptr;
            for (QMenu* m : list()->findChildren<QMenu*>(QStringLiteral("library.row.menu")))
                menu = m->isVisible() ? m : menu;
            return menu != nullptr;
        }));
        ASSERT_TRUE(menu->activeAction());
        EXPECT_EQ(menu->activeAction()->objectName(), QStringLiteral("library.row.share"));
        answerShareMenu("shareMenu.showInFolder");
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(h::waitUntil([&] { return !shared.isEmpty(); }));
        EXPECT_TRUE(shared.first().endsWith(QStringLiteral("redacted.pdf"))) << shared.first().toStdString();
    }
}

TEST_F(LibraryListTest, ShareSendsTheStoredFileWithoutAQuestionAndMarksIt)
{
    auto original = notRedacted(QStringLiteral("Original only"), 1);
    auto done = exported(QStringLiteral("Exported"), 1);
    show();
    struct Case {
        LibraryDocumentPtr doc;
        const char* file;
    };
    for (const Case& c : {Case{original, "original.pdf"}, Case{done, "redacted.pdf"}}) {
        shared.clear();
        answerShareMenu("shareMenu.showInFolder");
        const QRect button = list()->shareButtonRect(row(c.doc));
        const QPoint at = list()->viewport()->mapToGlobal(button.center());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
        ASSERT_TRUE(h::waitUntil([&] { return c.doc->lastSharedAt.has_value(); })) << c.file;
        EXPECT_TRUE(menuOpenedAt(at)) << c.file;
        EXPECT_EQ(h::visibleDialog(QStringLiteral("sendOriginal")), nullptr);
        ASSERT_EQ(shared.size(), 1);
        EXPECT_EQ(QFileInfo(shared[0]).fileName(), QString::fromLatin1(c.file));
    }

    // A stored file that is gone: "File not found." and no share.
    QFile::remove(library.resolve(original->originalFilePath));
    original->lastSharedAt.reset();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list()->shareButtonRect(row(original)).center());
    ASSERT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kFileNotFound); }));
    EXPECT_FALSE(original->lastSharedAt.has_value());
}

// The list read thumbnails and shared files by path and so followed a link
// put in their place, which the library service never does.
TEST_F(LibraryListTest, ALinkInPlaceOfAStoredFileIsNeitherShownNorShared)
{
    auto doc = notRedacted(QStringLiteral("Linked"), 1);
    ASSERT_TRUE(QFile::exists(library.resolve(doc->thumbnailPath)));
    // Something outside the library that the links point at.
    const QString picture = dir.filePath(QStringLiteral("elsewhere/picture.jpg"));
    QDir().mkpath(QFileInfo(picture).path());
    QImage image(56, 72, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture, "jpeg"));
    const QString other = source(QStringLiteral("elsewhere.pdf"), 1);
    for (const auto& [stored, target] :
         {std::pair(doc->thumbnailPath, picture), std::pair(doc->originalFilePath, other)}) {
        const QString at = library.resolve(stored);
        ASSERT_TRUE(QFile::remove(at));
        ASSERT_TRUE(QFile::link(target, at));
    }
    show();
    EXPECT_TRUE(
        h::waitUntil([&] { return list()->thumbnailState(row(doc)) == LibraryThumbnails::State::placeholder; }));

    shared.clear();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->shareButtonRect(row(doc)).center());
    ASSERT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kFileNotFound); }));
    EXPECT_EQ(h::find<QMenu>(QStringLiteral("shareMenu")), nullptr);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_FALSE(doc->lastSharedAt.has_value());
}

TEST_F(LibraryListTest, AClickOpensTheViewerAndTheListFollowsWhatChangedThere)
{
    auto doc = notRedacted(QStringLiteral("Tax"), 1);
    show();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(doc));
    ASSERT_TRUE(h::waitUntil([&] { return host.navigator->topPage() != nullptr; }));
    auto* viewer = qobject_cast<DocumentViewerScreen*>(host.navigator->topPage());
    ASSERT_NE(viewer, nullptr);
    test::await(library.rename(doc->id, QStringLiteral("Tax 2025")));
    host.navigator->pop();
    ASSERT_TRUE(h::waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Tax 2025")}; }));

    // F5 reads nothing again: a folder added on disk does not appear.
    test::writeTestPdf(*library.rootPath() + QStringLiteral("/scans/0000018d00000001-00000001/original.pdf"), 1);
    h::pressKey(screen, Qt::Key_F5);
    h::spin(50); // a read that must not start: only a fixed time shows no row comes
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Tax 2025")});
}

// Assistive technology sees every row as a list item named by its title,
// with a press that opens it and a "Share" button that shares it.
TEST_F(LibraryListTest, EveryRowIsReachableAndPressableThroughAccessibility)
{
    auto first = notRedacted(QStringLiteral("Lease"), 1);
    auto second = redacted(QStringLiteral("Pay slip"), 2);
    show();
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list());
    ASSERT_NE(listIface, nullptr);
    EXPECT_EQ(listIface->role(), QAccessible::List);
    ASSERT_EQ(listIface->childCount(), 2);
    struct Case {
        int index;
        LibraryDocumentPtr doc;
        const char* status;
    };
    for (const Case& c : {Case{0, second, "Redacted"}, Case{1, first, "Not redacted"}}) {
        QAccessibleInterface* rowIface = listIface->child(c.index);
        ASSERT_NE(rowIface, nullptr);
        EXPECT_EQ(rowIface->role(), QAccessible::ListItem);
        EXPECT_EQ(rowIface->text(QAccessible::Name), c.doc->title);
        EXPECT_TRUE(rowIface->text(QAccessible::Description).contains(QString::fromLatin1(c.status)));
        EXPECT_EQ(rowIface->parent(), listIface);
        EXPECT_EQ(listIface->indexOfChild(rowIface), c.index);
        EXPECT_EQ(listIface->child(c.index), rowIface) << "the same interface each time";
        EXPECT_TRUE(rowIface->rect().intersects(list()->window()->geometry()));
        EXPECT_EQ(listIface->childAt(rowIface->rect().center().x(), rowIface->rect().center().y()), rowIface);
        ASSERT_EQ(rowIface->childCount(), 1);
        QAccessibleInterface* share = rowIface->child(0);
        EXPECT_EQ(share->role(), QAccessible::Button);
        EXPECT_EQ(share->text(QAccessible::Name), QStringLiteral("Share"));
    }

    // Press on the share button shares, press on the row opens the viewer.
    answerShareMenu("shareMenu.open");
    QAccessibleInterface* firstRow = listIface->child(1);
    ASSERT_NE(firstRow->actionInterface(), nullptr);
    firstRow->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(h::waitUntil([&] { return first->lastSharedAt.has_value(); }));
    ASSERT_TRUE(h::waitUntil([&] { return list()->isVisible(); }));
    EXPECT_TRUE(firstRow->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    firstRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(
        h::waitUntil([&] { return qobject_cast<DocumentViewerScreen*>(host.navigator->topPage()) != nullptr; }));
}

// Thumbnails are read for the rows painted, not for the whole library, and
// a redraw with the same rows keeps the list where the user scrolled it.
TEST_F(LibraryListTest, ThumbnailsAreReadForTheRowsInViewAndARedrawKeepsThePlace)
{
    constexpr int kDocuments = 40;
    for (int i = 0; i < kDocuments; ++i) {
        notRedacted(QStringLiteral("Doc %1").arg(i), 1);
    }
    show();
    const int inView = list()->viewport()->height() / list()->rowRect(0).height() + 2;
    ASSERT_LT(inView, kDocuments / 2);
    ASSERT_TRUE(h::waitUntil([&] { return list()->thumbnailState(0) == LibraryThumbnails::State::image; }));
    h::spin(100); // reads of rows out of view must not come: only a fixed time shows none lands
    EXPECT_LE(list()->thumbnails().cachedCount(), inView);

    list()->scrollToBottom();
    const int last = kDocuments - 1;
    ASSERT_TRUE(h::waitUntil([&] {
        list()->viewport()->repaint();
        return list()->thumbnailState(last) == LibraryThumbnails::State::image;
    }));
    EXPECT_LT(list()->thumbnails().cachedCount(), kDocuments);
    h::shot(host.window.get(), QStringLiteral("library-scrolled-to-end"));

    const int scrolled = list()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    screen->redraw();
    ASSERT_TRUE(h::waitUntilStill(list())); // the redrawn rows laid out and painted
    EXPECT_EQ(list()->verticalScrollBar()->value(), scrolled);
}

} // namespace
