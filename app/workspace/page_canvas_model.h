#pragma once

#include "app/utils/rect.h"
#include "app/workspace/page_canvas_handle.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirvanto {

// The configuration a page canvas is built with; the workspace builds a fresh
// one on every page build. Boxes are in page-image pixels.
struct PageCanvasConfig {
    int pageIndex = 0; // only ever passed back through the three box callbacks
    QString imagePath;
    std::optional<QList<Rect>> aiRects; // the page's pending engine boxes
    std::optional<QStringList> aiLabels;
    std::optional<QList<double>> aiAngles; // radians, 0 = level

    std::function<void(int page, const Rect&)> onRemoveAiRect;
    std::function<void(int page, const Rect&)> onRestoreAiRect;
    // No answer (nullopt) counts as not removed.
    std::function<std::optional<bool>(int page, const Rect&)> isAiRectRemoved;
    // After every change that enters the history, and after every undo and redo.
    std::function<void()> onChanged;
    std::function<void()> onNextPage;
    std::function<void()> onPrevPage;
    std::function<void()> onDoubleTap;
};

// The boxes of one page canvas, without any widget: engine boxes (label,
// angle, active flag; whether the user removed one is asked of the host
// through the callbacks), drawn boxes with their removed set, and the
// undo/redo history. A canvas widget wraps it and repaints on repaintNeeded().
class PageCanvasModel final : public QObject, public PageCanvasHandle {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageCanvasModel)

public:
    enum class UndoType { drawManual, removeAi, removeManual, restoreAi, restoreManual };
    struct UndoAction {
        UndoType type = UndoType::drawManual;
        Rect rect;
        std::optional<int> index; // drawn box index for removeManual / restoreManual
        friend bool operator==(const UndoAction&, const UndoAction&) = default;
    };

    explicit PageCanvasModel(PageCanvasConfig config, QObject* parent = nullptr);

    const PageCanvasConfig& config() const { return m_config; }
    // The workspace rebuilt the page with a new configuration.
    void updateConfig(PageCanvasConfig config);

    // Engine operations.
    int addAdHocRects(const QList<Rect>& rects, const QStringList& labels, const QList<double>& angles,
                      const QString& category) override;
    int toggleRectsByText(const QString& query, bool enabled, OrderedStringSet& outLabels) override;
    int toggleRectsByPattern(const QRegularExpression& pattern, bool enabled, OrderedStringSet& outLabels) override;
    int toggleRectsByLabelAdjacency(const QString& text, bool enabled, OrderedStringSet& outLabels) override;
    int setRectsEnabled(const QList<Rect>& rects, bool enabled, OrderedStringSet& outLabels) override;
    QList<Rect> activeAiRects() const override;
    QList<Rect> manualRects() const override { return m_manualRects; }

    // Workspace operations.
    QList<Rect> activeManualRects() const override;
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    void undo();
    void redo();
    void disableAllAiRects();
    void clearAll();
    bool isDrawing() const { return m_isDrawing; }
    void toggleDrawing();

    // User actions of the canvas widget; each enters the history.
    void addDrawnBox(const Rect& rect);
    void removeAiBox(int index);
    void restoreAiBox(int index);
    void removeDrawnBox(int index);
    void restoreDrawnBox(int index);

    // Engine boxes, parallel lists (a shorter list reads as "", 0, inactive).
    const QList<Rect>& aiRects() const { return m_aiRects; }
    const QStringList& aiLabels() const { return m_aiLabels; }
    const QList<double>& aiAngles() const { return m_aiAngles; }
    const QList<bool>& aiActive() const { return m_aiActive; }
    const QSet<int>& removedManual() const { return m_removedManual; }
    bool isAiBoxRemoved(int index) const;
    const QList<UndoAction>& undoStack() const { return m_undoStack; }
    const QList<UndoAction>& redoStack() const { return m_redoStack; }

    // The canvas holds boxes, so its page view should keep it alive when the
    // page scrolls out of view.
    bool wantsKeepAlive() const { return !m_manualRects.isEmpty() || !m_aiRects.isEmpty(); }

signals:
    void repaintNeeded();
    void imagePathChanged(const QString& path);
    void keepAliveChanged(bool keepAlive);

private:
    void initAiRects();
    void pushUndo(const UndoAction& action);
    void applyAction(const UndoAction& action, bool forwards);
    void reevaluateKeepAlive();
    bool askRemoved(const Rect& rect) const;

    PageCanvasConfig m_config;
    QList<Rect> m_manualRects;
    QSet<int> m_removedManual;
    QList<UndoAction> m_undoStack;
    QList<UndoAction> m_redoStack;
    QList<bool> m_aiActive;
    QList<Rect> m_aiRects;
    QStringList m_aiLabels;
    QList<double> m_aiAngles;
    bool m_isDrawing = false;
    bool m_keepAlive = false;
};

} // namespace mirvanto
