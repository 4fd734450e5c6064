#pragma once

#include "app/library/library_document.h"
#include "app/ui/library/library_thumbnails.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QVariantAnimation>

namespace mirvanto {

class LibraryService;

// The library's entries as rows, in the service's order. It holds the
// service's own entry objects, so a row always shows the entry as it is now.
class LibraryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DocumentRole = Qt::UserRole + 1, CreatedRole, PagesRole, StatusRole };

    explicit LibraryListModel(QObject* parent = nullptr);

    // A fresh snapshot of the library. The same entries in the same order
    // only repaint (the view keeps its place); anything else resets.
    void setDocuments(QList<LibraryDocumentPtr> documents);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    LibraryDocumentPtr document(int row) const;
    // -1 when no row holds that id.
    int rowOf(const QString& id) const;

private:
    QList<LibraryDocumentPtr> m_documents;
    QHash<QString, int> m_rows;
};

// The Library tab's list: one painted row per entry (thumbnail, title,
// creation line, pages, status chip and a share button), so a library of
// thousands of documents costs what the rows in view cost. A click opens
// the row's document, a click on its share button shares it, and a drag to
// the left uncovers a red delete band and, released far enough, asks to
// delete; the row always slides back (it disappears only when the list is
// redrawn after a deletion). Return, Enter or Space open the current row,
// Delete asks to delete it, the menu key offers Share and Delete.
class LibraryListView final : public QListView {
    Q_OBJECT
public:
    LibraryListView(LibraryService& library, QWidget* parent = nullptr);

    LibraryListModel* listModel() const { return m_model; }
    LibraryThumbnails& thumbnails() { return m_thumbnails; }

    // In viewport coordinates.
    QRect rowRect(int row) const;
    QRect shareButtonRect(int row) const;
    QRect thumbnailRect(int row) const;
    // The horizontal offset of a dragged row's face (0 at rest).
    int dragOffset(int row) const;
    // What the row's thumbnail area shows now (asks for it when not read).
    LibraryThumbnails::State thumbnailState(int row);

    // What a tap on the row, on its share button, and the confirmed swipe
    // do; also reached through the accessibility interface of a row.
    void openRow(int row);
    void shareRow(int row);
    void deleteRow(int row);

signals:
    void openRequested(LibraryDocumentPtr document);
    // `anchor` is the share button, in viewport coordinates.
    void shareRequested(LibraryDocumentPtr document, QRect anchor);
    void deleteRequested(LibraryDocumentPtr document);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The row's Share/Delete menu at `where` (global); from the keyboard its
    // first entry is the current one.
    void openRowMenu(int row, QPoint where, bool fromKeyboard);
    friend class LibraryRowDelegate;
    QString thumbnailKey(const LibraryDocument& document) const;
    QString thumbnailRoot() const;
    void setDragOffset(int offset);

    LibraryService& m_library;
    LibraryListModel* m_model = nullptr;
    LibraryThumbnails m_thumbnails;
    // Press and drag of the row under the pointer.
    int m_pressRow = -1;
    QPoint m_pressAt;
    bool m_dragging = false;
    int m_dragRow = -1;
    int m_dragOffset = 0;
    int m_hoverShareRow = -1;
    QVariantAnimation m_snapBack;
};

} // namespace mirvanto
