#pragma once

// One snack bar host per window; snack bars queue and show one at a time.
//
//   SnackBarHost::of(this)->show("Document saved.");
//   SnackBarOptions o; o.text = kAiDisclaimer; o.duration = 5000ms;
//   o.floating = true; o.margins = {16, 16, 80}; o.radius = 12;
//   SnackBarHost::of(this)->show(o);
//   o.clearOthers = true;   // drops the queue and the one showing first
//
// The shell creates the host (ShellContext::snackBars); SnackBarHost::of()
// finds it from any widget of the window, creating one when a window (a
// test's bare widget) has none. The bar's objectName is "snackBar";
// currentText() is what it shows now (empty when nothing). While a sheet is
// open, the bar shows above the sheet's panel instead of over its content.

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;

namespace mirvanto::ui {

class SheetOverlay;

struct SnackBarMargins {
    int left = 16;
    int right = 16;
    int bottom = 16;
};

struct SnackBarOptions {
    QString text;
    std::chrono::milliseconds duration{4000};
    // Floating: a rounded bar inside the margins. Otherwise full width at the bottom.
    bool floating = false;
    SnackBarMargins margins;
    int radius = 4;
    // Background; null means the default dark surface.
    std::optional<QColor> color;
    bool clearOthers = false;
    bool dismissOnClick = true;
};

class SnackBarHost final : public QWidget {
    Q_OBJECT
public:
    explicit SnackBarHost(QWidget* window);

    void show(const QString& text);
    void show(SnackBarOptions options);

    // The text now shown, or empty.
    QString currentText() const;
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    // Hides the current bar and shows the next one queued.
    void dismissCurrent();
    // Drops the queue and the current bar.
    void clearAll();

    static SnackBarHost* of(QWidget* w);

    // A bar along the window's bottom (the shell's tabs) that a full-width
    // snack bar sits above while it is shown, instead of covering it.
    void keepAbove(QWidget* bottomBar);

signals:
    void shown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showNext();
    void relayout();

    QQueue<SnackBarOptions> m_queue;
    std::optional<SnackBarOptions> m_current;
    QWidget* m_bar = nullptr;
    QLabel* m_label = nullptr;
    QTimer m_timer;
    QPointer<QWidget> m_bottomBar;
    // The open sheet the bar keeps above, watched while the bar shows.
    QPointer<SheetOverlay> m_sheet;
};

} // namespace mirvanto::ui
