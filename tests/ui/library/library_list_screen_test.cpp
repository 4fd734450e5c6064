#include "app/ui/library/library_list_screen.h"

#include "app/ui/library/document_viewer_screen.h"
#include "app/ui/library/library_texts.h"

#include "library_screens_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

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
        h::spin(30);
    }
    LibraryRow* row(const LibraryDocumentPtr& doc) const
    {
        return h::find<LibraryRow>(screen, QStringLiteral("library.row.") + doc->id);
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (auto* r : screen->findChildren<LibraryRow*>()) {
            if (r->isVisible()) {
                titles << r->document()->title;
            }
        }
        return titles;
    }
    void clearAll()
    {
        auto* action = screen->findChild<QAction*>(QStringLiteral("library.menu.clearAll"));
        ASSERT_NE(action, nullptr);
        action->trigger();
    }
    void dragLeft(QWidget* w, int distance)
    {
        const QPoint start(w->width() - 40, w->height() / 2);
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
        const QString prefix = QStringLiteral("library.row.") + c.doc->id;
        EXPECT_EQ(h::find<QLabel>(screen, prefix + QStringLiteral(".status"))->text(), QString::fromLatin1(c.status));
        EXPECT_EQ(h::find<QLabel>(screen, prefix + QStringLiteral(".pages"))->text(), QString::fromLatin1(c.pages));
        EXPECT_EQ(h::find<QLabel>(screen, prefix + QStringLiteral(".created"))->text(), formatCreatedLine(c.doc->createdAt));
        EXPECT_EQ(h::find<QLabel>(screen, prefix + QStringLiteral(".thumbnail"))->property("placeholder").toBool(),
                  c.placeholder)
            << c.status;
        EXPECT_EQ(h::find<QToolButton>(screen, prefix + QStringLiteral(".share"))->toolTip(), QStringLiteral("Share"));
    }
    // The long title is cut with an ellipsis, whole in the tooltip.
    auto* title = h::find<QLabel>(screen, QStringLiteral("library.row.") + redactedDoc->id + QStringLiteral(".title"));
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(title->toolTip(), redactedDoc->title);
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
        EXPECT_TRUE(h::find<QLabel>(dialog, QStringLiteral("dialog.deleteAll.text"))->text().startsWith(QString::fromLatin1(c.start)));
        EXPECT_EQ(dialog->focusWidget(), h::findWidget(dialog, QStringLiteral("dialog.deleteAll.cancel")));
        if (c.documents == 3) {
            h::shot(dialog, QStringLiteral("library-clear-all-dialog"));
        }
        ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("cancel")));
        h::spin(30);
        EXPECT_EQ(library.documents().size(), c.documents);
        EXPECT_EQ(rowTitles().size(), c.documents);
    }

    // "Delete all" empties the library and its folders.
    clearAll();
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("deleteAll")));
    ASSERT_TRUE(h::waitUntil([&] { return h::findWidget(screen, QStringLiteral("library.empty"))->isVisible(); }));
    EXPECT_TRUE(library.documents().isEmpty());
    EXPECT_TRUE(QDir(*library.rootPath() + QStringLiteral("/scans")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(LibraryListTest, ClearAllWhileTheScannerHasADocumentOpenOnlyExplains)
{
    auto doc = notRedacted(QStringLiteral("Open one"), 1);
    library.openDocumentId = doc->id;
    show();
    clearAll();
    ASSERT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kCloseScannerFirst); }));
    h::spin(50);
    EXPECT_EQ(h::visibleDialog(QStringLiteral("deleteAll")), nullptr);
    EXPECT_EQ(library.documents().size(), 1);

    // Once the Scanner's document is reset, it asks.
    library.openDocumentId.reset();
    clearAll();
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("cancel")));
}

TEST_F(LibraryListTest, ADragToTheLeftAsksAndOnlyDeleteRemovesTheRow)
{
    auto keep = notRedacted(QStringLiteral("Keep"), 1);
    auto doc = notRedacted(QStringLiteral("Drag me"), 1);
    const QString folder = *library.rootPath() + QStringLiteral("/scans/") + doc->id;
    show();
    dragLeft(row(doc), 40); // too short: nothing is asked
    h::spin(50);
    EXPECT_EQ(h::visibleDialog(QStringLiteral("deleteDocument")), nullptr);

    dragLeft(row(doc), 300);
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteDocument")) != nullptr; }));
    EXPECT_EQ(h::find<QLabel>(h::visibleDialog(QStringLiteral("deleteDocument")), QStringLiteral("dialog.deleteDocument.text"))->text(),
              QStringLiteral("Delete \"Drag me\" and all associated files?\nThis cannot be undone."));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("cancel")));
    ASSERT_TRUE(h::waitUntil([&] { return row(doc) && row(doc)->offset() == 0; })); // slid back
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Drag me"), QStringLiteral("Keep")}));

    // The Delete key on the selected row asks the same.
    row(doc)->setFocus();
    h::pressKey(row(doc), Qt::Key_Delete);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteDocument"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Keep")}; }));
    EXPECT_FALSE(QFileInfo::exists(folder));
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
        const QString button = QStringLiteral("library.row.") + c.doc->id + QStringLiteral(".share");
        const QPoint at = centreOf(h::find<QWidget>(screen, button));
        ASSERT_TRUE(h::click(screen, button));
        ASSERT_TRUE(h::waitUntil([&] { return c.doc->lastSharedAt.has_value(); })) << c.file;
        EXPECT_TRUE(menuOpenedAt(at)) << c.file;
        EXPECT_EQ(h::visibleDialog(QStringLiteral("sendOriginal")), nullptr);
        ASSERT_EQ(shared.size(), 1);
        EXPECT_EQ(QFileInfo(shared[0]).fileName(), QString::fromLatin1(c.file));
    }

    // A stored file that is gone: "File not found." and no share.
    QFile::remove(library.resolve(original->originalFilePath));
    original->lastSharedAt.reset();
    ASSERT_TRUE(h::click(screen, QStringLiteral("library.row.") + original->id + QStringLiteral(".share")));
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
    for (const auto& [stored, target] : {std::pair(doc->thumbnailPath, picture), std::pair(doc->originalFilePath, other)}) {
        const QString at = library.resolve(stored);
        ASSERT_TRUE(QFile::remove(at));
        ASSERT_TRUE(QFile::link(target, at));
    }
    show();
    auto* thumbnail = h::find<QLabel>(screen, row(doc)->objectName() + QStringLiteral(".thumbnail"));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(thumbnail->property("placeholder").toBool());

    shared.clear();
    ASSERT_TRUE(h::click(screen, QStringLiteral("library.row.") + doc->id + QStringLiteral(".share")));
    ASSERT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(kFileNotFound); }));
    EXPECT_EQ(h::find<QMenu>(QStringLiteral("shareMenu")), nullptr);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_FALSE(doc->lastSharedAt.has_value());
}

TEST_F(LibraryListTest, AClickOpensTheViewerAndTheListFollowsWhatChangedThere)
{
    auto doc = notRedacted(QStringLiteral("Tax"), 1);
    show();
    QTest::mouseClick(row(doc), Qt::LeftButton, Qt::NoModifier, QPoint(120, 20));
    ASSERT_TRUE(h::waitUntil([&] { return host.navigator->topPage() != nullptr; }));
    auto* viewer = qobject_cast<DocumentViewerScreen*>(host.navigator->topPage());
    ASSERT_NE(viewer, nullptr);
    test::await(library.rename(doc->id, QStringLiteral("Tax 2025")));
    host.navigator->pop();
    ASSERT_TRUE(h::waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Tax 2025")}; }));

    // F5 reads nothing again: a folder added on disk does not appear.
    test::writeTestPdf(*library.rootPath() + QStringLiteral("/scans/0000018d00000001-00000001/original.pdf"), 1);
    h::pressKey(screen, Qt::Key_F5);
    h::spin(50);
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Tax 2025")});
}

} // namespace
