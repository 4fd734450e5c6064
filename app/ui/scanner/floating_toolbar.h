#pragma once

#include "app/ui/kit/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;

namespace mirvanto {

// One chip of the toolbar: its icon (or a small spinner while loading) in its
// colour above its label, elided on one line. The ground is the chip's
// colour at 25 % while active, else a faint neutral tint.
class ToolbarChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToolbarChip(const QString& objectName, QWidget* parent = nullptr);

    void setLook(const ui::Glyph& glyph, const QString& label, const QColor& colour, bool active = false,
                 bool loading = false);
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::Glyph m_glyph{0, ""};
    QColor m_colour;
    bool m_active = false;
    bool m_loading = false;
    int m_spinAngle = 0;
    QTimer m_spin;
};

// What the toolbar shows; the screen fills it from the open document on
// every refresh.
struct ToolbarState {
    bool results = false; // the results view, else the raw view
    bool drawing = false; // the current page's canvas is in drawing mode
    bool fitToScreen = false;
    bool exporting = false;
    bool executing = false; // a chat command runs on the bridge
    bool canUndo = false; // the current page's canvas exists and can undo
    int activeBoxes = 0; // over every canvas that exists
    int totalBoxes = 0;
    bool anyBoxes = false;
    std::optional<QString> lastExportPath;
};

// The row of chips under both page views: Scan, Draw/Done, Fit/Full,
// Export, Redact, Undo, the counter and Clear page. It keeps no state of its
// own; the screen applies a ToolbarState and acts on the signals.
class FloatingToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit FloatingToolbar(QWidget* parent = nullptr);

    void setState(const ToolbarState& state);
    const ToolbarState& state() const { return m_state; }

signals:
    void scanClicked();
    void drawClicked();
    void fitClicked();
    // Only while neither an export nor a chat command runs.
    void exportClicked();
    void redactClicked();
    void undoClicked();
    void clearPageClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolbarState m_state;
    ToolbarChip* m_scan;
    ToolbarChip* m_draw;
    ToolbarChip* m_fit;
    ToolbarChip* m_export;
    ToolbarChip* m_redact;
    ToolbarChip* m_undo;
    QLabel* m_counter;
    ToolbarChip* m_clear;
    QWidget* m_lastExport;
    QLabel* m_lastExportName;
};

} // namespace mirvanto
