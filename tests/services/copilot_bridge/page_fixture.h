#pragma once

#include "app/models/page_canvas_model.h"
#include "app/services/copilot_bridge/copilot_bridge.h"

#include <QRegularExpression>

#include <memory>
#include <vector>

namespace mirvanto::testing {

// Builds one page of recognised words the way the host reports them: lines
// split into words on white space, each word with its line index, its
// character range in the line and a box on a fixed grid (10 px per
// character, 20 px per line).
struct PageBuilder {
    QList<OcrElement> words;
    QList<OcrElement> lines;

    PageBuilder& line(const QString& text, double angle = 0)
    {
        const int index = int(lines.size());
        const double top = 20.0 * index;
        OcrElement l;
        l.text = text;
        l.boundingBox = Rect::fromLTWH(0, top, 10.0 * text.size(), 18);
        l.angle = angle;
        lines.append(l);
        static const QRegularExpression nonSpace(QStringLiteral("\\S+"));
        auto it = nonSpace.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            OcrElement w;
            w.text = m.captured(0);
            w.boundingBox = Rect::fromLTWH(10.0 * m.capturedStart(), top, 10.0 * m.capturedLength(), 18);
            w.lineIndex = index;
            w.charStart = int(m.capturedStart());
            w.charEnd = int(m.capturedEnd());
            w.angle = angle;
            words.append(w);
        }
        return *this;
    }

    QString fullText() const
    {
        QStringList texts;
        for (const OcrElement& l : lines)
            texts << l.text;
        return texts.join(u'\n');
    }

    const OcrElement& word(const QString& text) const
    {
        for (const OcrElement& w : words) {
            if (w.text == text)
                return w;
        }
        static const OcrElement none;
        return none;
    }
};

// An open document: the bridge, one canvas key per page, and the canvases of
// the pages currently on screen, wired to the bridge's box callbacks the way
// the workspace wires them.
class OpenDocument {
public:
    explicit OpenDocument(int pageCount)
    {
        for (int i = 0; i < pageCount; ++i)
            keys.append(std::make_shared<PageCanvasKey>());
        canvases.resize(pageCount);
        bridge.setCanvasKeys(keys);
    }

    void setPages(const QList<PageBuilder>& pages)
    {
        QStringList texts;
        QList<QList<OcrElement>> words;
        QList<QList<OcrElement>> lines;
        for (const PageBuilder& p : pages) {
            texts << p.fullText();
            words << p.words;
            lines << p.lines;
        }
        bridge.setCanvasKeys(keys);
        bridge.setPageTexts(texts);
        bridge.setPageOcrElements(words);
        bridge.setPageOcrLines(lines);
    }

    // The workspace builds the page: its pending boxes go to a new canvas
    // (or, for a page whose canvas lives on, to its configuration).
    PageCanvasModel& show(int page)
    {
        const PagePendingRects pending = bridge.consumePendingRects(page);
        PageCanvasConfig config;
        config.pageIndex = page;
        config.aiRects = pending.rects;
        config.aiLabels = pending.labels;
        config.aiAngles = pending.angles;
        config.onRemoveAiRect = [this](int p, const Rect& r) { bridge.removeRect(p, r); };
        config.onRestoreAiRect = [this](int p, const Rect& r) { bridge.restoreRect(p, r); };
        config.isAiRectRemoved = [this](int p, const Rect& r) -> std::optional<bool> { return bridge.isRectRemoved(p, r); };
        if (!canvases[page])
            canvases[page] = std::make_unique<PageCanvasModel>(config);
        else
            canvases[page]->updateConfig(config);
        keys[page]->mount(canvases[page].get());
        return *canvases[page];
    }

    // The page scrolls out of view: a canvas that holds boxes is kept alive
    // (and stays reachable); any other is disposed.
    void hide(int page)
    {
        if (!canvases[page] || canvases[page]->wantsKeepAlive())
            return;
        keys[page]->unmount(canvases[page].get());
        canvases[page].reset();
    }

    CopilotBridge bridge;
    QList<PageCanvasKeyPtr> keys;
    std::vector<std::unique_ptr<PageCanvasModel>> canvases;
};

} // namespace mirvanto::testing
