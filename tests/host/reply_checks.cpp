/*
 * Turns a recognition reply, a QVariantMap with "fullText", "lines" and "words" entries, into
 * plain test values and measures them. wordsOf and linesOf unpack the lists, and boxOf reads a
 * rectangle from any entry. findWord and readAs pick out one recognised word. turnedBox and
 * uncoveredInk compare a reply box with the rendered pixels of a drawn word.
 * wordsOutsideTheirLines and differingWords reduce a reply to counts and texts for assertions.
 */
#include "reply_checks.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirvanto::test {

QRectF boxOf(const QVariantMap& m)
{
    // A missing key reads as 0, so an entry without geometry gives an empty rectangle at the
    // origin.
    return QRectF(m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
                  m.value(QStringLiteral("width")).toDouble(), m.value(QStringLiteral("height")).toDouble());
}

QList<Word> wordsOf(const QVariantMap& reply)
{
    QList<Word> out;
    for (const QVariant& v : reply.value(QStringLiteral("words")).toList()) {
        const QVariantMap m = v.toMap();
        // Absent index or offset keys convert to 0, not to the -1 defaults of Word.
        out.append(Word{m.value(QStringLiteral("text")).toString(), boxOf(m),
                        m.value(QStringLiteral("angle")).toDouble(), m.value(QStringLiteral("lineIndex")).toInt(),
                        m.value(QStringLiteral("charStart")).toInt(), m.value(QStringLiteral("charEnd")).toInt()});
    }
    return out;
}

QList<QVariantMap> linesOf(const QVariantMap& reply)
{
    QList<QVariantMap> out;
    for (const QVariant& v : reply.value(QStringLiteral("lines")).toList())
        out.append(v.toMap());
    return out;
}

QString fullTextOf(const QVariantMap& reply) { return reply.value(QStringLiteral("fullText")).toString(); }

const Word* findWord(const QList<Word>& words, const QString& text)
{
    // Returns the first word with exactly this text, in reply order; later duplicates are never
    // found.
    for (const Word& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

const Word* readAs(const QList<Word>& words, const DrawnWord& drawn)
{
    const Word* best = nullptr;
    double bestDistance = 0;
    for (const Word& w : words) {
        // Text is compared without case, so "Invoice" read as "INVOICE" still matches.
        if (w.text.compare(drawn.text, Qt::CaseInsensitive) != 0)
            continue;
        const QPointF d = w.box.center() - drawn.bounds().center();
        const double distance = std::hypot(d.x(), d.y());
        // A strict < keeps the earlier word when two candidates lie at the same distance.
        if (!best || distance < bestDistance) {
            best = &w;
            bestDistance = distance;
        }
    }
    return best;
}

QPolygonF turnedBox(const QRectF& box, double angle, double slack)
{
    // Translate, rotate, translate back turns the box about its own centre. For example, a 10 by
    // 40 box grown by 2 becomes 14 by 44, and turned by pi/2 it covers a 44 by 14 footprint around
    // the same centre.
    const QRectF grown = box.adjusted(-slack, -slack, slack, slack);
    QTransform t;
    t.translate(grown.center().x(), grown.center().y());
    t.rotateRadians(angle);
    t.translate(-grown.center().x(), -grown.center().y());
    return t.map(QPolygonF(grown));
}

int uncoveredInk(const QImage& image, const DrawnWord& drawn, const QPolygonF& cover)
{
    // Only pixels within 3 px of the drawn word's rounded bounds are scanned, clipped to the
    // image.
    const QRect region = drawn.bounds().toAlignedRect().adjusted(-3, -3, 3, 3).intersected(image.rect());
    const QRectF near = drawn.outline.boundingRect().adjusted(-3, -3, 3, 3);
    int missed = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        // Byte x of the row is taken as pixel x, so the image must have one byte per pixel; below
        // 128 counts as ink.
        const uchar* row = image.constScanLine(y);
        for (int x = region.left(); x <= region.right(); ++x) {
            if (row[x] >= 128)
                continue;
            const QPointF centre(x + 0.5, y + 0.5);
            // Ink of a neighbouring word inside the scanned rectangle is skipped unless it also
            // lies near this word's outline.
            if (!near.contains(centre))
                continue;
            if (!cover.containsPoint(centre, Qt::OddEvenFill))
                ++missed;
        }
    }
    return missed;
}

QStringList wordsOutsideTheirLines(const QVariantMap& reply)
{
    QStringList out;
    const QList<QVariantMap> lines = linesOf(reply);
    for (const Word& w : wordsOf(reply)) {
        // An index outside the lines list is reported at once, before any line is read.
        if (w.lineIndex < 0 || w.lineIndex >= lines.size()) {
            out.append(w.text);
            continue;
        }
        const QVariantMap& line = lines[w.lineIndex];
        const bool inside = containsWithSlack(boxOf(line), w.box, 1e-6);
        const bool offsets =
            line.value(QStringLiteral("text")).toString().mid(w.charStart, w.charEnd - w.charStart) == w.text;
        if (!inside || !offsets)
            out.append(w.text);
    }
    return out;
}

// Counts words dropped from the longer list by the longest common subsequence. For example, a = A
// B C and b = A C D share A C, so 3 - 2 = 1.
int differingWords(const QStringList& a, const QStringList& b)
{
    // Longest common subsequence, one row at a time.
    std::vector<int> previous(b.size() + 1, 0);
    std::vector<int> current(b.size() + 1, 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    // After the final swap, previous holds the last row; with a empty it stays all zeros and
    // common is 0.
    const int common = previous[b.size()];
    return static_cast<int>(std::max(a.size(), b.size())) - common;
}

QStringList wordTexts(const QVariantMap& reply)
{
    QStringList out;
    for (const Word& w : wordsOf(reply))
        out.append(w.text);
    return out;
}

} // namespace mirvanto::test
