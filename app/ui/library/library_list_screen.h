#pragma once

#include "app/models/library_document.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace mirvanto {

class LibraryService;

namespace ui {
class ElidedLabel;
class Navigator;
} // namespace ui

// One row of the list. A click opens the document; a drag to the left
// uncovers a red delete band and, released far enough, asks to delete; the
// row always slides back (it disappears only when the list is redrawn after
// a deletion).
class LibraryRow final : public QWidget {
    Q_OBJECT
public:
    LibraryRow(LibraryService& library, LibraryDocumentPtr document, QWidget* parent = nullptr);

    const LibraryDocumentPtr& document() const { return m_document; }
    // The horizontal offset of the row's face while dragged (0 at rest).
    int offset() const { return m_offset; }

signals:
    void openRequested();
    void shareRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setOffset(int offset);

    LibraryDocumentPtr m_document;
    QWidget* m_face = nullptr;
    ui::ElidedLabel* m_title = nullptr;
    int m_offset = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_dragging = false;
    QVariantAnimation m_snapBack;
};

// The Library tab: every stored document, newest first, with thumbnail,
// title, creation time, pages and status; open, share, delete, clear all.
// A new instance is made on every selection of the tab.
class LibraryListScreen final : public QWidget {
    Q_OBJECT
public:
    // `navigator` pushes the viewer (null: rows do not open).
    LibraryListScreen(LibraryService& library, ui::Navigator* navigator, QWidget* parent = nullptr);

    void redraw();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> ensureInitialized();
    QCoro::Task<void> refresh();
    void openDocument(const LibraryDocumentPtr& document);
    QCoro::Task<void> shareDocument(LibraryDocumentPtr document, QPointer<QWidget> anchor);
    QCoro::Task<void> deleteDocument(LibraryDocumentPtr document);
    QCoro::Task<void> clearAll();

    LibraryService& m_library;
    QPointer<ui::Navigator> m_navigator;
    QToolButton* m_menuButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace mirvanto
