#pragma once

#include "app/services/ocr_result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirvanto::testing {

// A recognised page built by hand: each line is split into words on spaces;
// every character is kCharWidth pixels wide and every line kLineHeight high,
// so word boxes and character ranges agree the way recognition reports them.
class PageFixture {
public:
    static constexpr double kCharWidth = 10.0;
    static constexpr double kLineHeight = 12.0;

    // Adds a line whose box starts at (x, top); returns its index.
    int line(const QString& text, double top, double x = 50.0)
    {
        const int index = int(lines.size());
        OcrElement l;
        l.text = text;
        l.boundingBox = Rect{x, top, x + text.size() * kCharWidth, top + kLineHeight};
        lines.append(l);
        qsizetype start = 0;
        while (start < text.size()) {
            if (text.at(start) == u' ') {
                ++start;
                continue;
            }
            qsizetype end = text.indexOf(u' ', start);
            if (end < 0)
                end = text.size();
            OcrElement w;
            w.text = text.mid(start, end - start);
            w.boundingBox = Rect{x + start * kCharWidth, top, x + end * kCharWidth, top + kLineHeight};
            w.lineIndex = index;
            w.charStart = int(start);
            w.charEnd = int(end);
            words.append(w);
            start = end;
        }
        return index;
    }

    QList<OcrElement> lines;
    QList<OcrElement> words;
};

} // namespace mirvanto::testing
