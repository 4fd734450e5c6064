#pragma once

// Recognised pages built by hand, the way the host reports them: one line
// element per line and one word element per run of non-blank characters,
// each word with its line index, its character range in the line and a box
// on a fixed grid of character cells, so word boxes and character ranges
// agree. Coordinates are image pixels, origin top-left.

#include "app/engine/copilot_bridge.h"
#include "app/workspace/ocr_result.h"
#include "app/workspace/page_canvas_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace mirvanto::test {

// Where a line lies and how large its character cells are.
struct LineGrid {
    double left = 0;
    double top = 0;
    double charWidth = 10;
    double height = 18;
    double angle = 0; // radians, given to the line and its words
    qsizetype minChars = 0; // an empty line's box is this many cells wide
};

// Appends the line `text` to `lines` and its words to `words`; answers the
// line's index.
inline int addRecognisedLine(QList<OcrElement>& lines, QList<OcrElement>& words, const QString& text,
                             const LineGrid& grid)
{
    const int index = int(lines.size());
    OcrElement line;
    line.text = text;
    line.boundingBox = Rect{grid.left, grid.top, grid.left + std::max(grid.minChars, text.size()) * grid.charWidth,
                            grid.top + grid.height};
    line.angle = grid.angle;
    lines.append(line);
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (i == start)
            break;
        OcrElement word;
        word.text = text.mid(start, i - start);
        word.boundingBox =
            Rect{grid.left + start * grid.charWidth, grid.top, grid.left + i * grid.charWidth, grid.top + grid.height};
        word.lineIndex = index;
        word.charStart = int(start);
        word.charEnd = int(i);
        word.angle = grid.angle;
        words.append(word);
    }
    return index;
}

// A page built line by line, 20 px per line, 18 px high, from the left edge.
struct PageBuilder {
    QList<OcrElement> words;
    QList<OcrElement> lines;

    PageBuilder& line(const QString& text, double angle = 0)
    {
        addRecognisedLine(lines, words, text, LineGrid{0, 20.0 * lines.size(), 10, 18, angle});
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

// A page whose lines are placed by the test: 12 px high, from x = 50 unless told.
class PageFixture {
public:
    static constexpr double kCharWidth = 10.0;
    static constexpr double kLineHeight = 12.0;

    // Adds a line whose box starts at (x, top); returns its index.
    int line(const QString& text, double top, double x = 50.0)
    {
        return addRecognisedLine(lines, words, text, LineGrid{x, top, kCharWidth, kLineHeight});
    }

    QList<OcrElement> lines;
    QList<OcrElement> words;
};

// A page of text lines 30 px apart and 20 px high, with its full text.
struct FixturePage {
    QString text;
    QList<OcrElement> lines;
    QList<OcrElement> words;
};

inline FixturePage makePage(const QStringList& lineTexts)
{
    FixturePage page;
    page.text = lineTexts.join(QLatin1Char('\n'));
    for (const QString& t : lineTexts)
        addRecognisedLine(page.lines, page.words, t, LineGrid{0, 30.0 * page.lines.size(), 10, 20, 0, 1});
    return page;
}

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
        config.isAiRectRemoved = [this](int p, const Rect& r) -> std::optional<bool> {
            return bridge.isRectRemoved(p, r);
        };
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

} // namespace mirvanto::test
