// The logic half on fake observations: merge of the two passes, boxes,
// angles, fullText and the word split.

#include "host/ocr/recognition_reply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace mirvanto::host;

namespace {

constexpr double kW = 1000;
constexpr double kH = 2000;

// An observation whose candidate answers no range query (every word box is
// estimated, every angle 0).
TextObservation line(const QString& text, NormalizedRect box = {0.1, 0.5, 0.5, 0.05})
{
    // With the default box {0.1, 0.5, 0.5, 0.05}, the pixel line sits at x 100, y (1 - 0.5 - 0.05)
    // * 2000 = 900, width 500, height 100.
    return TextObservation{box, TextCandidate{text, {}}};
}

// The text doubles as a label, so a merged list can be read back as a list of tags.
TextObservation tagged(const char* tag, NormalizedRect box) { return line(QString::fromLatin1(tag), box); }

// Reads the observations back in order as their top candidate's text. A candidateless observation
// shows as "-", so a test can tell one that was kept from one that was dropped.
QStringList textsOf(const QList<TextObservation>& obs)
{
    QStringList out;
    for (const TextObservation& o : obs)
        out.append(o.topCandidate ? o.topCandidate->text : QStringLiteral("-"));
    return out;
}

QVariantList wordsOf(const QVariantMap& reply) { return reply.value(QStringLiteral("words")).toList(); }

QVariantList linesOf(const QVariantMap& reply) { return reply.value(QStringLiteral("lines")).toList(); }

// A missing key yields an invalid QVariant, which converts to 0 here, to 0 in integer() and to an
// empty string in str().
double num(const QVariant& map, const char* key) { return map.toMap().value(QString::fromLatin1(key)).toDouble(); }

qint64 integer(const QVariant& map, const char* key)
{
    return map.toMap().value(QString::fromLatin1(key)).toLongLong();
}

QString str(const QVariant& map, const char* key) { return map.toMap().value(QString::fromLatin1(key)).toString(); }

TEST(MergePasses, LiteralObservationsAreDroppedOnlyWhenMoreThanHalfCovered)
{
    // Box a covers 0.4 x 0.1 = 0.04 of the page. The literal boxes in the first cases are the same
    // size, so half of either is 0.02: a shift to x 0.2 shares exactly 0.02 and is kept, while x
    // 0.19 shares 0.021 and is dropped.
    const NormalizedRect a{0.0, 0.0, 0.4, 0.1};
    const struct {
        const char* name;
        QList<TextObservation> corrected;
        QList<TextObservation> literal;
        QStringList expected;
    } cases[] = {
        {"no corrected pass: every literal observation becomes a line",
         {},
         {tagged("b1", a), tagged("b2", a)},
         {"b1", "b2"}},
        {"exactly half covered is kept", {tagged("a", a)}, {tagged("b", {0.2, 0.0, 0.4, 0.1})}, {"a", "b"}},
        {"more than half covered is dropped", {tagged("a", a)}, {tagged("b", {0.19, 0.0, 0.4, 0.1})}, {"a"}},
        {"zero area is always kept", {tagged("a", a)}, {tagged("b", {0.1, 0.05, 0.0, 0.0})}, {"a", "b"}},
        {"touching boxes share nothing", {tagged("a", a)}, {tagged("b", {0.4, 0.0, 0.3, 0.1})}, {"a", "b"}},
        {"disjoint boxes are kept", {tagged("a", a)}, {tagged("b", {0.5, 0.5, 0.1, 0.1})}, {"a", "b"}},
        {"literal observations never cover each other",
         {tagged("a", {0.8, 0.8, 0.1, 0.1})},
         {tagged("b1", {0.1, 0.1, 0.3, 0.1}), tagged("b2", {0.1, 0.1, 0.3, 0.1})},
         {"a", "b1", "b2"}},
        {"any corrected observation may cover, not only the first",
         {tagged("a1", {0.8, 0.8, 0.1, 0.1}), tagged("a2", a)},
         {tagged("b", {0.05, 0.0, 0.3, 0.1})},
         {"a1", "a2"}},
        {"corrected order first, then uncovered literal order, unsorted",
         {tagged("a2", {0.5, 0.5, 0.1, 0.1}), tagged("a1", a)},
         {tagged("b2", {0.7, 0.0, 0.1, 0.1}), tagged("bx", a), tagged("b1", {0.6, 0.9, 0.1, 0.05})},
         {"a2", "a1", "b2", "b1"}},
    };
    // The expected lists read as the corrected observations in their given order, then the literal
    // ones that survive, each pass left in its input order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textsOf(mergePasses(c.corrected, c.literal)), c.expected);
    }
}

TEST(MergePasses, ObservationWithoutCandidateStillCovers)
{
    // This observation has no text, yet it fully covers the literal box of the same size. The
    // merge keeps only it, shown as "-", and drops "b".
    TextObservation silent{{0.0, 0.0, 0.4, 0.1}, std::nullopt};
    EXPECT_EQ(textsOf(mergePasses({silent}, {tagged("b", {0.0, 0.0, 0.4, 0.1})})), (QStringList{"-"}));
}

TEST(ReplyBoxes, NormalisedLowerLeftBoxesBecomeTopLeftPixelBoxes)
{
    // Normalised y is the lower edge measured upward, so the pixel top is (1 - y - height) * kH =
    // (1 - 0.2 - 0.25) * 2000 = 1100. Widths scale by kW and heights by kH: 0.5 * 1000 = 500 and
    // 0.25 * 2000 = 500.
    const QRectF r = toPixelRect({0.1, 0.2, 0.5, 0.25}, kW, kH);
    EXPECT_DOUBLE_EQ(r.left(), 100);
    EXPECT_DOUBLE_EQ(r.top(), (1 - 0.2 - 0.25) * kH); // 1100
    EXPECT_DOUBLE_EQ(r.width(), 500);
    EXPECT_DOUBLE_EQ(r.height(), 500);

    // The line entry of a full reply carries the same pixel box that toPixelRect gives.
    const QVariantMap reply = buildRecognitionReply({line(QStringLiteral("Total"), {0.1, 0.2, 0.5, 0.25})}, kW, kH);
    const QVariant l = linesOf(reply).value(0);
    EXPECT_DOUBLE_EQ(num(l, "x"), 100);
    EXPECT_DOUBLE_EQ(num(l, "y"), 1100);
    EXPECT_DOUBLE_EQ(num(l, "width"), 500);
    EXPECT_DOUBLE_EQ(num(l, "height"), 500);
}

TEST(ReplyAngles, SlopeOfTheTopEdgeOnThePixelGrid)
{
    // Expected values are traced on the pixel grid. A right end lower by 0.025 is 0.025 * 2000 =
    // 50 px over 0.5 * 1000 = 500 px, so atan2(50, 500). The quarter-turn case runs 0.4 * 2000 =
    // 800 px along the edge and drifts 0.05 * 1000 = 50 px, so after folding it is atan2(50, 800).
    const double pi = std::numbers::pi;
    const struct {
        const char* name;
        NormalizedPoint left;
        NormalizedPoint right;
        double expected;
    } cases[] = {
        {"level", {0.1, 0.5}, {0.6, 0.5}, 0.0},
        // y is upward in normalised space: a smaller y is lower on the image.
        {"falling to the right is positive", {0.1, 0.5}, {0.6, 0.5 - 0.025}, std::atan2(50.0, 500.0)},
        {"rising to the right is negative", {0.1, 0.5}, {0.6, 0.5 + 0.025}, -std::atan2(50.0, 500.0)},
        {"text set vertically folds to level", {0.5, 0.2}, {0.5, 0.6}, 0.0},
        {"upside-down text folds to level", {0.6, 0.5}, {0.1, 0.5}, 0.0},
        {"a quarter turn plus a tilt keeps the tilt", {0.5, 0.6}, {0.5 - 0.05, 0.2}, std::atan2(50.0, 800.0)},
        {"no slope measurable", {0.3, 0.3}, {0.3, 0.3}, 0.0},
        {"not finite", {std::nan(""), 0.3}, {0.4, 0.3}, 0.0},
        {"infinite", {0.1, 0.3}, {std::numeric_limits<double>::infinity(), 0.3}, 0.0},
    };
    // Besides each expected value, every result, including those from a zero-length edge or
    // non-finite points, must lie in the half-open range (-pi/4, pi/4].
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double a = topEdgeAngle(c.left, c.right, kW, kH);
        EXPECT_NEAR(a, c.expected, 1e-12);
        EXPECT_GT(a, -pi / 4);
        EXPECT_LE(a, pi / 4);
    }
}

TEST(ReplyAngles, FoldingKeepsTheHalfOpenRange)
{
    // Folding adds or subtracts quarter turns until the angle lands in (-pi/4, pi/4]. Because the
    // lower bound is open, -pi/4 comes out as pi/4, and a half turn comes out as 0. A NaN input
    // gives exactly 0.
    const double pi = std::numbers::pi;
    EXPECT_NEAR(foldQuarterTurns(pi / 4), pi / 4, 1e-12);
    EXPECT_NEAR(foldQuarterTurns(-pi / 4), pi / 4, 1e-12);
    EXPECT_NEAR(foldQuarterTurns(pi / 2 + 0.1), 0.1, 1e-12);
    EXPECT_NEAR(foldQuarterTurns(-pi / 2 - 0.1), -0.1, 1e-12);
    EXPECT_NEAR(foldQuarterTurns(pi), 0.0, 1e-12);
    EXPECT_EQ(foldQuarterTurns(std::nan("")), 0.0);
}

TEST(ReplyFullText, LinesJoinedWithoutALeadingLineFeed)
{
    const struct {
        QStringList lines;
        QString expected;
    } cases[] = {
        {{"", "Total", "", "Due"}, "Total\n\nDue"},
        {{"Total"}, "Total"},
        {{"", ""}, ""},
        {{"a", "b"}, "a\nb"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        QList<TextObservation> obs;
        for (const QString& t : c.lines)
            obs.append(line(t));
        const QVariantMap reply = buildRecognitionReply(obs, kW, kH);
        EXPECT_EQ(reply.value(QStringLiteral("fullText")).toString(), c.expected)
            << c.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(linesOf(reply).size(), c.lines.size());
    }
}

TEST(ReplyLines, ObservationWithoutCandidateLeavesNoGapInLineIndices)
{
    // The candidateless middle observation adds no words and no text to fullText. The line after
    // it is numbered 1, not 2, in the words' lineIndex.
    const QList<TextObservation> obs = {line(QStringLiteral("first")),
                                        TextObservation{{0.1, 0.1, 0.2, 0.1}, std::nullopt},
                                        line(QStringLiteral("second word"))};
    const QVariantMap reply = buildRecognitionReply(obs, kW, kH);
    EXPECT_EQ(reply.value(QStringLiteral("fullText")).toString(), QStringLiteral("first\nsecond word"));
    const QVariantList words = wordsOf(reply);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(integer(words[0], "lineIndex"), 0);
    EXPECT_EQ(integer(words[1], "lineIndex"), 1);
    EXPECT_EQ(integer(words[2], "lineIndex"), 1);
}

struct WordSplitCase {
    const char* name;
    QString text;
    QStringList words;
    QList<QPair<int, int>> offsets; // charStart, charEnd in user-perceived characters
};

TEST(ReplyWords, SplitOnIcuWhiteSpaceWithOffsetsInCharacters)
{
    // One user-perceived character made of two UTF-16 units. The following word therefore starts
    // at character 2, not at unit 3.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
    const QString eAcute = QStringLiteral("e") + QChar(0x0301); // e + combining acute
    // Five UTF-16 units joined into one character, so "x" runs from character 2 to 3.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"); // man ZWJ woman
    const WordSplitCase cases[] = {
        {"two spaces", "John  Smith", {"John", "Smith"}, {{0, 4}, {6, 11}}},
        {"emoji before a word", emoji + QStringLiteral(" Name"), {emoji, "Name"}, {{0, 1}, {2, 6}}},
        {"combining mark",
         QStringLiteral("Caf") + eAcute + QStringLiteral(" Noir"),
         {QStringLiteral("Caf") + eAcute, "Noir"},
         {{0, 4}, {5, 9}}},
        {"joined emoji is one character", family + QStringLiteral(" x"), {family, "x"}, {{0, 1}, {2, 3}}},
        {"no-break space and ideographic space split",
         QStringLiteral("a") + QChar(0x00A0) + QStringLiteral("b") + QChar(0x3000) + QStringLiteral("c"),
         {"a", "b", "c"},
         {{0, 1}, {2, 3}, {4, 5}}},
        {"tab and form feed split", QStringLiteral("a\tb\fc"), {"a", "b", "c"}, {{0, 1}, {2, 3}, {4, 5}}},
        // ICU's white space, unlike ECMAScript's, leaves these inside a word.
        {"vertical tab does not split", QStringLiteral("a\vb"), {QStringLiteral("a\vb")}, {{0, 3}}},
        {"byte-order mark does not split",
         QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b"),
         {QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b")},
         {{0, 3}}},
        {"leading and trailing spaces", QStringLiteral("  x  "), {"x"}, {{2, 3}}},
        {"only spaces", QStringLiteral("   "), {}, {}},
        {"empty", QString(), {}, {}},
    };
    // Each case is a single line, so every word comes from it. charEnd is exclusive: "John" spans
    // 0 to 4.
    for (const WordSplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantList words = wordsOf(buildRecognitionReply({line(c.text)}, kW, kH));
        ASSERT_EQ(words.size(), c.words.size());
        for (int i = 0; i < words.size(); ++i) {
            EXPECT_EQ(str(words[i], "text"), c.words[i]);
            EXPECT_EQ(integer(words[i], "charStart"), c.offsets[i].first);
            EXPECT_EQ(integer(words[i], "charEnd"), c.offsets[i].second);
        }
    }
}

TEST(ReplyWords, CombiningMarkAfterASpaceStaysWithItsWord)
{
    // " \u0301x": the space and the mark form one character; the word is
    // widened to whole characters instead of being lost or cut.
    const QString text = QStringLiteral("a ") + QChar(0x0301) + QStringLiteral("x");
    // "a" takes 0 to 1. The space and the mark form character 1, so the second word is widened to
    // characters 1 to 3 and its text still ends in "x".
    const QVariantList words = wordsOf(buildRecognitionReply({line(text)}, kW, kH));
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(integer(words[1], "charStart"), 1);
    EXPECT_EQ(integer(words[1], "charEnd"), 3);
    EXPECT_TRUE(str(words[1], "text").endsWith(QStringLiteral("x")));
}

TEST(ReplyWords, EstimatedBoxDividesCharacterOffsetsByUtf16Length)
{
    // Line box: x 100, y 1100, width 500, height 100 (pixels).
    const NormalizedRect box{0.1, 0.4, 0.5, 0.05};
    const struct {
        const char* name;
        QString text;
        int word;
        double x;
        double width;
    } cases[] = {
        // "John  Smith": 11 units; Smith starts at 6 and is 5 long.
        {"one unit per character", QStringLiteral("John  Smith"), 1, 100 + 6.0 / 11 * 500, 500 * 5.0 / 11},
        // An emoji of two units: the word starts at character 2, but the
        // divisor is the UTF-16 length 7, so the estimate sits left of a
        // count in characters.
        {"emoji shifts the estimate", QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" Name"), 1,
         100 + 2.0 / 7 * 500, 500 * 4.0 / 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No range query is answered, so each word box is estimated inside the line box. x is 100
        // + start / utf16Length * 500 and width is 500 * length / utf16Length. y stays the line's
        // (1 - 0.4 - 0.05) * 2000 = 1100, height stays 100, and the angle is 0.
        const QVariantMap reply = buildRecognitionReply({line(c.text, box)}, kW, kH);
        const QVariant w = wordsOf(reply).value(c.word);
        EXPECT_NEAR(num(w, "x"), c.x, 1e-9);
        EXPECT_NEAR(num(w, "width"), c.width, 1e-9);
        EXPECT_NEAR(num(w, "y"), 1100, 1e-9);
        EXPECT_NEAR(num(w, "height"), 100, 1e-9);
        EXPECT_EQ(num(w, "angle"), 0.0);
        EXPECT_GE(num(w, "x"), 100);
        EXPECT_LE(num(w, "x") + num(w, "width"), 600 + 1e-9);
    }
}

TEST(ReplyWords, QuadrilateralsGiveBoxesAndAnglesAndFailuresFallBackToEstimates)
{
    // Records every range asked, in order. The expected order shows the whole line (0, 11) asked
    // first, for the line's angle, then each word by its UTF-16 start and length.
    QList<QPair<qsizetype, qsizetype>> asked;
    // Answers the whole line and "Smith" with a slope falling to the right;
    // throws for "John".
    const RangeQuadQuery query = [&asked](qsizetype start, qsizetype length) -> std::optional<TextQuad> {
        asked.append({start, length});
        if (start == 0 && length == 4)
            throw std::runtime_error("no box for this range");
        if (start == 6 && length == 5)
            return TextQuad{{0.4, 0.5}, {0.6, 0.5 - 0.01}, {0.4, 0.47, 0.2, 0.03}};
        // Every other range, here the whole line, gets a top edge falling 50 px over 500 px. That
        // is the line angle atan2(50, 500) checked below.
        return TextQuad{{0.1, 0.5}, {0.6, 0.5 - 0.025}, {0.1, 0.45, 0.5, 0.05}};
    };
    const TextObservation o{{0.1, 0.45, 0.5, 0.05}, TextCandidate{QStringLiteral("John  Smith"), query}};
    const QVariantMap reply = buildRecognitionReply({o}, kW, kH);

    EXPECT_EQ(asked, (QList<QPair<qsizetype, qsizetype>>{{0, 11}, {0, 4}, {6, 5}}));
    EXPECT_NEAR(num(linesOf(reply).value(0), "angle"), std::atan2(50.0, 500.0), 1e-12);

    const QVariantList words = wordsOf(reply);
    ASSERT_EQ(words.size(), 2);
    // John: the query failed, so the box is estimated and level.
    EXPECT_NEAR(num(words[0], "x"), 100, 1e-9);
    EXPECT_NEAR(num(words[0], "width"), 500 * 4.0 / 11, 1e-9);
    EXPECT_EQ(num(words[0], "angle"), 0.0);
    // Smith: the quadrilateral's own box and slope.
    EXPECT_NEAR(num(words[1], "x"), 400, 1e-9);
    EXPECT_NEAR(num(words[1], "y"), (1 - 0.47 - 0.03) * kH, 1e-9);
    EXPECT_NEAR(num(words[1], "width"), 200, 1e-9);
    EXPECT_NEAR(num(words[1], "height"), 60, 1e-9);
    EXPECT_NEAR(num(words[1], "angle"), std::atan2(20.0, 200.0), 1e-12);
}

TEST(ReplyWords, EmptyLineTextAsksNoQuadrilateral)
{
    // Counts every range query, which should stay at zero for an empty line.
    int asked = 0;
    const RangeQuadQuery query = [&asked](qsizetype, qsizetype) -> std::optional<TextQuad> {
        ++asked;
        return std::nullopt;
    };
    const QVariantMap reply =
        buildRecognitionReply({TextObservation{{0.1, 0.1, 0.1, 0.1}, TextCandidate{QString(), query}}}, kW, kH);
    // Not even the whole-line range is asked for empty text, so the line angle stays at its level
    // 0.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(num(linesOf(reply).value(0), "angle"), 0.0);
}

TEST(ReplyWords, LoneSurrogateNeverReachesTheReply)
{
    // A lone high surrogate after "Ann". The line text keeps its length, so the surrogate is
    // replaced by a single non-surrogate unit and every later offset is unchanged. "Lee" still
    // comes out as the second word.
    const QString text = QStringLiteral("Ann") + QChar(0xD800) + QStringLiteral(" Lee");
    const QVariantMap reply = buildRecognitionReply({line(text)}, kW, kH);
    const QString lineText = str(linesOf(reply).value(0), "text");
    EXPECT_EQ(lineText.size(), text.size());
    for (const QChar c : lineText)
        EXPECT_FALSE(c.isSurrogate());
    const QVariantList words = wordsOf(reply);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(str(words[1], "text"), QStringLiteral("Lee"));
}

} // namespace
