#pragma once

// Reading a recognition reply in tests, and the checks every real page must
// pass: words inside their lines, word boxes over the drawn ink.

#include "support/page_images.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QVariantMap>

namespace mirvanto::test {

struct Word {
    QString text;
    QRectF box;
    double angle = 0;
    int lineIndex = -1;
    int charStart = -1;
    int charEnd = -1;
};

QRectF boxOf(const QVariantMap& m);
QList<Word> wordsOf(const QVariantMap& reply);
QList<QVariantMap> linesOf(const QVariantMap& reply);
QString fullTextOf(const QVariantMap& reply);

const Word* findWord(const QList<Word>& words, const QString& text);

// The recognised word for a drawn one: the same text (Tesseract capitalises
// a word of a tilted line now and then), nearest to where it was drawn.
const Word* readAs(const QList<Word>& words, const DrawnWord& drawn);

// The box as export burns it: grown by `slack` on every side and turned by
// its angle about its centre.
QPolygonF turnedBox(const QRectF& box, double angle, double slack);

// Dark pixels of a drawn word that `cover` leaves out.
int uncoveredInk(const QImage& image, const DrawnWord& drawn, const QPolygonF& cover);

// Words of the reply whose box does not lie inside its line's box, or whose
// offsets do not give its text back from the line (ASCII pages). Texts, for
// the failure message.
QStringList wordsOutsideTheirLines(const QVariantMap& reply);

// How many words of `b` differ from `a`, in order: words of either that the
// longest common run of both leaves out, counted on the longer side.
int differingWords(const QStringList& a, const QStringList& b);

QStringList wordTexts(const QVariantMap& reply);

} // namespace mirvanto::test
