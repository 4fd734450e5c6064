#pragma once

// Builds recognised pages from plain text lines, as the recogniser would
// report them: one line element per line and one word element per run of
// non-blank characters, with boxes on a fixed grid (10 px per character,
// lines 30 px apart and 20 px high) so that words of one line share a row.

#include "app/services/ocr_result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirvanto::test {

struct FixturePage {
    QString text;
    QList<OcrElement> words;
    QList<OcrElement> lines;
};

inline FixturePage makePage(const QStringList& lineTexts)
{
    constexpr double kCharWidth = 10;
    constexpr double kLinePitch = 30;
    constexpr double kLineHeight = 20;
    FixturePage page;
    page.text = lineTexts.join(QLatin1Char('\n'));
    for (int li = 0; li < lineTexts.size(); ++li) {
        const QString& t = lineTexts.at(li);
        const double top = li * kLinePitch;
        OcrElement line;
        line.text = t;
        line.boundingBox = Rect{0, top, std::max<double>(1, t.size()) * kCharWidth, top + kLineHeight};
        page.lines.append(line);
        int i = 0;
        while (i < t.size()) {
            while (i < t.size() && t.at(i).isSpace())
                ++i;
            const int start = i;
            while (i < t.size() && !t.at(i).isSpace())
                ++i;
            if (i == start)
                break;
            OcrElement word;
            word.text = t.mid(start, i - start);
            word.boundingBox = Rect{start * kCharWidth, top, i * kCharWidth, top + kLineHeight};
            word.lineIndex = li;
            word.charStart = start;
            word.charEnd = i;
            page.words.append(word);
        }
    }
    return page;
}

} // namespace mirvanto::test
