#pragma once

#include "app/library/library_document.h"
#include "app/ui/kit/snack_bar.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace mirvanto {

class LibraryService;

class LibraryListView;

namespace ui {
class Navigator;
} // namespace ui

// The Library tab: every stored document, newest first, with thumbnail,
// title, creation time, pages and status; open, share, delete, clear all.
// A new instance is made on every selection of the tab. The rows are painted
// by a list view from the entries (LibraryListView), so showing the tab costs
// the same for ten documents or ten thousand.
class LibraryListScreen final : public QWidget {
    Q_OBJECT
public:
    // `navigator` pushes the viewer (null: rows do not open).
    LibraryListScreen(LibraryService& library, ui::Navigator* navigator, QWidget* parent = nullptr);

    void redraw();
    LibraryListView* list() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> ensureInitialized();
    QCoro::Task<void> refresh();
    void openDocument(const LibraryDocumentPtr& document);
    QCoro::Task<void> shareDocument(LibraryDocumentPtr document, QRect anchor);
    QCoro::Task<void> deleteDocument(LibraryDocumentPtr document);
    // After a row went: the keyboard on the row that took its place (or the
    // one above it), or on the empty state, named, when none is left; a
    // reader hears where it landed.
    void landAfterDelete(int formerRow);
    ui::SnackBarMargins floatingMargins() const;
    QCoro::Task<void> clearAll();

    LibraryService& m_library;
    QPointer<ui::Navigator> m_navigator;
    QToolButton* m_menuButton = nullptr;
    QStackedWidget* m_body = nullptr;
    LibraryListView* m_list = nullptr;
};

} // namespace mirvanto
