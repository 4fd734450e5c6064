#include "host/ocr/recognition_reply.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVariantList>

#include <cmath>
#include <numbers>

namespace mirvanto::host {

namespace {

// ICU's "\S+": white space is tab, line feed, form feed, carriage return and
// every Unicode space separator (\p{Z}); vertical tab and U+0085 are not.
constexpr auto kWordPattern = "[^\\t\\n\\f\\r\\p{Z}]+";

double area(const NormalizedRect& r) { return r.width * r.height; }

// The intersection of two boxes, or nothing when they do not meet. Boxes that
// only touch meet in a box of zero width or height.
std::optional<NormalizedRect> intersection(const NormalizedRect& a, const NormalizedRect& b)
{
    const double left = std::max(a.x, b.x);
    const double bottom = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double top = std::min(a.y + a.height, b.y + b.height);
    if (right < left || top < bottom)
        return std::nullopt;
    return NormalizedRect{left, bottom, right - left, top - bottom};
}

bool covers(const NormalizedRect& a, const NormalizedRect& b)
{
    const std::optional<NormalizedRect> i = intersection(a, b);
    if (!i)
        return false;
    const double bArea = area(b);
    if (!(bArea > 0))
        return false;
    return area(*i) / bArea > kCoveredShare;
}

std::optional<TextQuad> askQuad(const TextCandidate& c, qsizetype start, qsizetype length)
{
    if (!c.quadForRange)
        return std::nullopt;
    try {
        return c.quadForRange(start, length);
    } catch (...) {
        // A failed query counts as no answer: the line gets angle 0 and the
        // word an estimated box.
        return std::nullopt;
    }
}

// A lone surrogate makes every later regular-expression match on the text
// fail; replacing it keeps all UTF-16 offsets into the text valid.
QString withoutLoneSurrogates(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

// Grapheme-cluster boundaries of a text as UTF-16 offsets, from 0 to its
// length: the number of user-perceived characters before boundaries[i] is i.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    QList<qsizetype> out{0};
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos;
    while ((pos = finder.toNextBoundary()) != -1)
        out.append(pos);
    if (out.last() != text.size())
        out.append(text.size());
    return out;
}

// Characters before the cluster holding UTF-16 offset `pos` (rounded down to
// the cluster's start).
qsizetype charIndexAtOrBefore(const QList<qsizetype>& boundaries, qsizetype pos)
{
    const auto it = std::upper_bound(boundaries.cbegin(), boundaries.cend(), pos);
    return std::distance(boundaries.cbegin(), it) - 1;
}

// Characters up to the end of the cluster holding UTF-16 offset `pos - 1`
// (rounded up to a cluster's end).
qsizetype charIndexAtOrAfter(const QList<qsizetype>& boundaries, qsizetype pos)
{
    const auto it = std::lower_bound(boundaries.cbegin(), boundaries.cend(), pos);
    return std::distance(boundaries.cbegin(), it);
}

QVariantMap boxEntries(const QRectF& box)
{
    return QVariantMap{
        {QStringLiteral("x"), box.x()},
        {QStringLiteral("y"), box.y()},
        {QStringLiteral("width"), box.width()},
        {QStringLiteral("height"), box.height()},
    };
}

} // namespace

QList<TextObservation> mergePasses(const QList<TextObservation>& corrected, const QList<TextObservation>& literal)
{
    QList<TextObservation> merged = corrected;
    for (const TextObservation& b : literal) {
        // Only the corrected pass as the recogniser returned it is tried:
        // literal-pass observations never cover each other.
        const bool covered = std::any_of(corrected.cbegin(), corrected.cend(), [&](const TextObservation& a) {
            return covers(a.boundingBox, b.boundingBox);
        });
        if (!covered)
            merged.append(b);
    }
    return merged;
}

QRectF toPixelRect(const NormalizedRect& box, double width, double height)
{
    return QRectF(box.x * width, (1.0 - box.y - box.height) * height, box.width * width, box.height * height);
}

double foldQuarterTurns(double radians)
{
    if (!std::isfinite(radians))
        return 0.0;
    constexpr double quarter = std::numbers::pi / 2;
    double a = radians - std::round(radians / quarter) * quarter;
    if (a <= -quarter / 2)
        a += quarter;
    else if (a > quarter / 2)
        a -= quarter;
    return std::isfinite(a) ? a : 0.0;
}

double topEdgeAngle(const NormalizedPoint& topLeft, const NormalizedPoint& topRight, double width, double height)
{
    const double xL = topLeft.x * width;
    const double yL = (1.0 - topLeft.y) * height;
    const double xR = topRight.x * width;
    const double yR = (1.0 - topRight.y) * height;
    return foldQuarterTurns(std::atan2(yR - yL, xR - xL));
}

QVariantMap buildRecognitionReply(const QList<TextObservation>& merged, double width, double height)
{
    thread_local const QRegularExpression wordPattern(QString::fromLatin1(kWordPattern));

    QString fullText;
    QVariantList lines;
    QVariantList words;
    qint64 lineIndex = 0;

    for (const TextObservation& o : merged) {
        if (!o.topCandidate)
            continue;
        const TextCandidate& c = *o.topCandidate;
        const QString t = withoutLoneSurrogates(c.text);

        const QRectF lineBox = toPixelRect(o.boundingBox, width, height);
        double lineAngle = 0.0;
        if (!t.isEmpty()) {
            if (const std::optional<TextQuad> q = askQuad(c, 0, t.size()))
                lineAngle = topEdgeAngle(q->topLeft, q->topRight, width, height);
        }
        QVariantMap line = boxEntries(lineBox);
        line.insert(QStringLiteral("text"), t);
        line.insert(QStringLiteral("angle"), lineAngle);
        lines.append(line);

        if (!fullText.isEmpty())
            fullText.append(QLatin1Char('\n'));
        fullText.append(t);

        if (wordPattern.isValid()) {
            const QList<qsizetype> boundaries = graphemeBoundaries(t);
            // The estimate divides character offsets by the UTF-16 length:
            // the two agree only where every character is one UTF-16 unit.
            const double len = std::max(1.0, static_cast<double>(t.size()));
            auto it = wordPattern.globalMatch(t);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // A match that starts or ends inside a cluster (a combining
                // mark after a space) is widened to whole characters, so no
                // part of the word is lost.
                const qsizetype charStart = charIndexAtOrBefore(boundaries, m.capturedStart());
                const qsizetype charEnd = charIndexAtOrAfter(boundaries, m.capturedEnd());
                if (charStart < 0 || charEnd >= boundaries.size() || charEnd <= charStart)
                    continue;
                const qsizetype utf16Start = boundaries[charStart];
                const qsizetype utf16End = boundaries[charEnd];

                QRectF wordBox;
                double wordAngle = 0.0;
                if (const std::optional<TextQuad> q = askQuad(c, utf16Start, utf16End - utf16Start)) {
                    wordBox = toPixelRect(q->boundingBox, width, height);
                    wordAngle = topEdgeAngle(q->topLeft, q->topRight, width, height);
                } else {
                    wordBox =
                        QRectF(lineBox.left() + (static_cast<double>(charStart) / len) * lineBox.width(), lineBox.top(),
                               lineBox.width() * static_cast<double>(charEnd - charStart) / len, lineBox.height());
                }
                QVariantMap word = boxEntries(wordBox);
                word.insert(QStringLiteral("text"), t.mid(utf16Start, utf16End - utf16Start));
                word.insert(QStringLiteral("lineIndex"), lineIndex);
                word.insert(QStringLiteral("charStart"), static_cast<qint64>(charStart));
                word.insert(QStringLiteral("charEnd"), static_cast<qint64>(charEnd));
                word.insert(QStringLiteral("angle"), wordAngle);
                words.append(word);
            }
        }
        ++lineIndex;
    }

    return QVariantMap{
        {QString::fromLatin1(kFullTextKey), fullText},
        {QString::fromLatin1(kLinesKey), lines},
        {QString::fromLatin1(kWordsKey), words},
    };
}

} // namespace mirvanto::host
