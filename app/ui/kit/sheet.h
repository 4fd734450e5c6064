#pragma once

// A modal bottom sheet over the whole window: a dimmed backdrop and a panel
// docked at the bottom with rounded top corners.
//
//   SheetOptions opts;  opts.heightFraction = 0.85;  opts.dismissible = false;
//   auto* sheet = SheetOverlay::open(hostWidget, content, opts);
//   connect(sheet, &SheetOverlay::finished, this, [](bool dismissed) { ... });
//   // or, in a coroutine:  const bool dismissed = co_await qCoro(sheet, &SheetOverlay::finished);
//   sheet->close();                     // closes it from inside (finished(false))
//
// A tap on the backdrop or Escape closes it with finished(true) only when the
// sheet is dismissible (Escape also closes one with escapeCloses); a sheet
// that Escape closes offers a screen reader the same as its "Close" action,
// since one who works by actions alone has no Escape key. It opens
// with the keyboard on its first control (ui::setInitialFocus marks another);
// while it is open, Tab and Shift+Tab walk the sheet's own controls only; the
// widget that had the keyboard gets it back when the sheet closes. The sheet
// deletes itself (and its content) after finished. Its objectName is
// "sheet"; give the content its own name.

#include <QPointer>
#include <QWidget>

namespace mirvanto::ui {

struct SheetOptions {
    // Fixed height as a fraction of the window's height; 0 = the content's own
    // height, capped at maxHeightFraction.
    double heightFraction = 0.0;
    double maxHeightFraction = 0.75;
    bool dismissible = true;
    // Escape closes a sheet that may not be dismissed as its own close
    // control does (finished(false)); a dismissible one is dismissed by it.
    bool escapeCloses = false;
    bool dragHandle = true;
};

class SheetOverlay final : public QWidget {
    Q_OBJECT
public:
    // Shows `content` in a new sheet over the window of `host`.
    static SheetOverlay* open(QWidget* host, QWidget* content, SheetOptions options = {});

    QWidget* content() const { return m_content; }
    QWidget* panel() const { return m_panel; }
    bool isDismissible() const { return m_options.dismissible; }

    // Closes the sheet as finished by its content (not dismissed).
    void close() { finish(false); }
    // What a backdrop tap or Escape does: closes only a dismissible sheet.
    void requestDismiss();
    // Whether Escape closes the sheet, and closing it as Escape does (a
    // screen reader's action on the sheet does the same).
    bool closesOnEscape() const { return m_options.dismissible || m_options.escapeCloses; }
    void closeAsEscape();

    // The sheet that is open over `w`'s window, or null.
    static SheetOverlay* current(QWidget* w);

signals:
    // Emitted once; the sheet deletes itself afterwards.
    void finished(bool dismissed);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SheetOverlay(QWidget* window, QWidget* content, SheetOptions options);
    void relayout();
    void finish(bool dismissed);

    SheetOptions m_options;
    QWidget* m_panel = nullptr;
    QPointer<QWidget> m_content;
    // The widget that had the keyboard before the sheet took it: it gets it
    // back when the sheet closes (the canvas keeps its undo key).
    QPointer<QWidget> m_returnFocus;
    bool m_finished = false;
};

} // namespace mirvanto::ui
