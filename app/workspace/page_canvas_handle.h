#pragma once

#include "app/utils/ordered_string_set.h"
#include "app/utils/rect.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirvanto {

// What the detection engine may do to the canvas of a page that is on
// screen. Boxes are in page-image pixels (origin top-left, y downward);
// angles in radians.
class PageCanvasHandle {
public:
    virtual ~PageCanvasHandle() = default;

    // Appends unseen boxes as active engine boxes and re-activates equal
    // inactive ones the user did not remove; returns added + re-activated.
    // The category is the tally category of the whole batch.
    virtual int addAdHocRects(const QList<Rect>& rects, const QStringList& labels, const QList<double>& angles,
                              const QString& category) = 0;
    // Each returns the number of engine boxes whose active flag changed and
    // adds their labels to outLabels.
    virtual int toggleRectsByText(const QString& query, bool enabled, OrderedStringSet& outLabels) = 0;
    virtual int toggleRectsByPattern(const QRegularExpression& pattern, bool enabled, OrderedStringSet& outLabels) = 0;
    virtual int toggleRectsByLabelAdjacency(const QString& text, bool enabled, OrderedStringSet& outLabels) = 0;
    // Switches the engine boxes equal to the given rectangles on or off; the
    // same count and labels as the toggles.
    virtual int setRectsEnabled(const QList<Rect>& rects, bool enabled, OrderedStringSet& outLabels) = 0;

    // Active engine boxes the user has not removed, in index order.
    virtual QList<Rect> activeAiRects() const = 0;
    // Every drawn box, removed ones included, in drawing order.
    virtual QList<Rect> manualRects() const = 0;
    // The drawn boxes the user kept (what export burns), in drawing order.
    virtual QList<Rect> activeManualRects() const = 0;
};

// The per-page key through which the workspace and the engine reach a page's
// canvas, and only while it is mounted (on screen). A canvas mounts itself
// when it is shown and must unmount before it is destroyed.
class PageCanvasKey final {
public:
    PageCanvasHandle* currentState() const { return m_state; }
    void mount(PageCanvasHandle* state) { m_state = state; }
    void unmount(const PageCanvasHandle* state)
    {
        if (m_state == state)
            m_state = nullptr;
    }

private:
    PageCanvasHandle* m_state = nullptr;
};

using PageCanvasKeyPtr = std::shared_ptr<PageCanvasKey>;

} // namespace mirvanto
