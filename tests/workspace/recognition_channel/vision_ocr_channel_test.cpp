/*
 * Tests VisionOcrChannel::parseReply, which turns a method-channel reply into an OcrResult of full
 * text, words and lines, and the whole path from OcrService through the channel registry to the
 * host's VisionOcrPlugin. The parse tests pin which entries are required, which fall back to
 * defaults when absent or null, and which wrong types throw OcrReplyFormatException for the whole
 * reply. The end-to-end fixture registers the plugin on the shared registry in SetUp and clears
 * the handler in TearDown. So each test starts with a host present, and one test removes it to get
 * MissingPluginException.
 */
#include "app/workspace/vision_ocr_channel.h"

#include "host/ocr/vision_ocr_plugin.h"
#include "support/page_images.h"
#include "toolkit/method_channel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

using mirvanto::OcrElement;
using mirvanto::OcrException;
using mirvanto::OcrReplyFormatException;
using mirvanto::OcrResult;
using mirvanto::OcrService;
using mirvanto::Rect;
using mirvanto::VisionOcrChannel;

namespace {

// Runs one recognition to its end. An exception is carried out of the
// coroutine by hand: QCoro's waitFor never returns when the awaited task
// throws.
OcrResult recognise(const QString& path)
{
    // Filled by the catch inside the coroutine and rethrown after waitFor, so callers see the
    // exception type the call threw.
    std::exception_ptr failure;
    OcrResult result;
    auto run = [&]() -> QCoro::Task<> {
        try {
            // A fresh service per call; result is assigned only when extraction finishes without
            // throwing.
            result = co_await OcrService().extractText(path);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run());
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// A complete word entry whose character range 6 to 11 picks "Smith" out of lineMap's text "John
// Smith", whose double space puts S at index 6; only the box varies.
QVariantMap wordMap(double x, double y, double w, double h)
{
    return QVariantMap{{"text", QStringLiteral("Smith")},
                       {"x", x},
                       {"y", y},
                       {"width", w},
                       {"height", h},
                       {"lineIndex", qint64(0)},
                       {"charStart", qint64(6)},
                       {"charEnd", qint64(11)},
                       {"angle", 0.25}};
}

// The matching line entry, with none of the word-only index or range fields.
QVariantMap lineMap()
{
    return QVariantMap{{"text", QStringLiteral("John  Smith")},
                       {"x", 1.5},
                       {"y", 2.5},
                       {"width", 100.0},
                       {"height", 10.0},
                       {"angle", 0.0}};
}

TEST(VisionOcrChannelParse, ReadsWordsAndLinesInReplyOrder)
{
    // The second word keeps the character range of "Smith" but says "John", and it is still read
    // as given.
    QVariantMap second = wordMap(50, 20, 5, 5);
    second["text"] = QStringLiteral("John");
    const QVariantMap reply{{"fullText", QStringLiteral("John  Smith")},
                            {"lines", QVariantList{lineMap()}},
                            {"words", QVariantList{wordMap(10, 20, 30, 5), second}}};
    const OcrResult r = VisionOcrChannel::parseReply(reply);
    EXPECT_EQ(r.fullText, QStringLiteral("John  Smith"));
    ASSERT_EQ(r.words.size(), 2);
    EXPECT_EQ(r.words[0].text, QStringLiteral("Smith"));
    // x 10, y 20, width 30 and height 5 become left 10, top 20, right 10 + 30 = 40 and bottom 20 +
    // 5 = 25.
    EXPECT_EQ(r.words[0].boundingBox, Rect::fromLTRB(10, 20, 40, 25));
    EXPECT_EQ(r.words[0].lineIndex, 0);
    EXPECT_EQ(r.words[0].charStart, 6);
    EXPECT_EQ(r.words[0].charEnd, 11);
    EXPECT_EQ(r.words[0].angle, 0.25);
    EXPECT_EQ(r.words[1].text, QStringLiteral("John"));
    ASSERT_EQ(r.lines.size(), 1);
    // Right is 1.5 + 100 = 101.5 and bottom 2.5 + 10 = 12.5.
    EXPECT_EQ(r.lines[0].boundingBox, Rect::fromLTRB(1.5, 2.5, 101.5, 12.5));
}

// An absent key and a null value are both expected to give the empty default.
TEST(VisionOcrChannelParse, MissingPartsGetTheirDefaults)
{
    const struct {
        const char* name;
        QVariantMap reply;
    } cases[] = {
        {"empty map", {}},
        {"null entries", {{"fullText", QVariant()}, {"words", QVariant()}, {"lines", QVariant()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OcrResult r = VisionOcrChannel::parseReply(c.reply);
        EXPECT_EQ(r.fullText, QString());
        EXPECT_TRUE(r.words.isEmpty());
        EXPECT_TRUE(r.lines.isEmpty());
    }
}

TEST(VisionOcrChannelParse, WholeNumbersAndAbsentOptionalEntries)
{
    // Coordinates given as qint64 are accepted and read as doubles; lineIndex, character range and
    // angle are all absent.
    QVariantMap word{{"text", QStringLiteral("x")},
                     {"x", qint64(10)},
                     {"y", qint64(20)},
                     {"width", qint64(30)},
                     {"height", qint64(5)}};
    QVariantMap line = lineMap();
    line.remove("angle");
    // A line map that carries word entries still gives a line without them.
    line["lineIndex"] = qint64(3);
    line["charStart"] = qint64(0);
    line["charEnd"] = qint64(4);
    // A null lineIndex and a null angle count as absent, unlike a null coordinate, which the
    // malformed cases reject.
    QVariantMap nullIndex = word;
    nullIndex["lineIndex"] = QVariant();
    nullIndex["angle"] = QVariant();
    const OcrResult r = VisionOcrChannel::parseReply(
        QVariantMap{{"words", QVariantList{word, nullIndex}}, {"lines", QVariantList{line}}});
    ASSERT_EQ(r.words.size(), 2);
    EXPECT_EQ(r.words[0].boundingBox, Rect::fromLTRB(10.0, 20.0, 40.0, 25.0));
    EXPECT_EQ(r.words[0].angle, 0.0);
    EXPECT_FALSE(r.words[0].lineIndex.has_value());
    EXPECT_FALSE(r.words[1].lineIndex.has_value());
    EXPECT_EQ(r.words[1].angle, 0.0);
    ASSERT_EQ(r.lines.size(), 1);
    // The line keeps no index or range even though its map carries those entries.
    EXPECT_FALSE(r.lines[0].lineIndex.has_value());
    EXPECT_FALSE(r.lines[0].charStart.has_value());
    EXPECT_FALSE(r.lines[0].charEnd.has_value());
    EXPECT_EQ(r.lines[0].angle, 0.0);
}

TEST(VisionOcrChannelParse, MalformedRepliesFailTheWholeCall)
{
    // Alters only the second word after a well-formed first one, so each failure shows one bad
    // entry fails the whole parse.
    const auto withWord = [](std::function<void(QVariantMap&)> change) {
        QVariantMap w = wordMap(10, 20, 30, 5);
        change(w);
        return QVariantMap{{"fullText", QStringLiteral("a")},
                           {"lines", QVariantList{lineMap()}},
                           {"words", QVariantList{wordMap(1, 1, 1, 1), w}}};
    };
    // Each row breaks one thing: the reply's own type, a top-level entry's type, an entry's shape,
    // a required field, or an optional field of the wrong type. A whole-valued double such as 1.0
    // is not accepted as lineIndex.
    const struct {
        const char* name;
        QVariant reply;
    } cases[] = {
        {"reply not a map", QVariantList{}},
        {"reply a string", QStringLiteral("text")},
        {"fullText not a string", QVariantMap{{"fullText", qint64(3)}}},
        {"words not a list", QVariantMap{{"words", QVariantMap{}}}},
        {"lines not a list", QVariantMap{{"lines", QStringLiteral("x")}}},
        {"entry not a map", QVariantMap{{"lines", QVariantList{QStringLiteral("line")}}}},
        {"word without width", withWord([](QVariantMap& w) { w.remove("width"); })},
        {"text absent", withWord([](QVariantMap& w) { w.remove("text"); })},
        {"text not a string", withWord([](QVariantMap& w) { w["text"] = qint64(5); })},
        {"coordinate a string", withWord([](QVariantMap& w) { w["x"] = QStringLiteral("10"); })},
        {"coordinate null", withWord([](QVariantMap& w) { w["y"] = QVariant(); })},
        {"lineIndex not an integer", withWord([](QVariantMap& w) { w["lineIndex"] = 1.0; })},
        {"charEnd a string", withWord([](QVariantMap& w) { w["charEnd"] = QStringLiteral("4"); })},
        {"angle not a number", withWord([](QVariantMap& w) { w["angle"] = QStringLiteral("0"); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(VisionOcrChannel::parseReply(c.reply), OcrReplyFormatException);
    }
}

// A null reply throws an OcrException whose message() and what() both give the bare text with
// nothing added.
TEST(VisionOcrChannelParse, NullReplyIsAnOcrExceptionWithTheBareMessage)
{
    try {
        VisionOcrChannel::parseReply(QVariant());
        FAIL() << "no exception";
    } catch (const OcrException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Vision OCR returned null"));
        EXPECT_STREQ(e.what(), "Vision OCR returned null");
    }
}

// The application's client against the real plugin on the process's channel
// registry, as the host wires them.
class VisionOcrChannelEndToEnd : public ::testing::Test {
protected:
    // Registers on the process-wide registry instance, which is why TearDown must undo it.
    void SetUp() override { mirvanto::host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance()); }
    void TearDown() override
    {
        // Setting an empty handler unregisters the channel, so later tests in the process do not
        // reach this plugin.
        toolkit::ChannelRegistry::instance().setMethodCallHandler(QString::fromLatin1(mirvanto::kVisionOcrChannelName),
                                                                  {});
    }
};

TEST_F(VisionOcrChannelEndToEnd, RecognisesADrawnPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    mirvanto::test::TextPage page;
    // The two strings are drawn at 300,400 and 300,520 in the saved page image, which the position
    // checks below rely on.
    page.add({QStringLiteral("Patient Name: Maria Gonzalez"), {300, 400}});
    page.add({QStringLiteral("Phone: 555-867-5309"), {300, 520}});
    const QString path = page.save(dir.path(), QStringLiteral("mirvanto_page_1.jpg"), 100);
    ASSERT_FALSE(path.isEmpty());

    const OcrResult r = recognise(path);
    EXPECT_EQ(r.fullText, QStringLiteral("Patient Name: Maria Gonzalez\nPhone: 555-867-5309"));
    ASSERT_EQ(r.lines.size(), 2);
    QStringList texts;
    // Every word must point at a line, its character range must cut its own text out of that
    // line's text, and its box must lie inside the line horizontally.
    for (const OcrElement& w : r.words) {
        texts.append(w.text);
        ASSERT_TRUE(w.lineIndex.has_value());
        const OcrElement& line = r.lines[*w.lineIndex];
        EXPECT_EQ(line.text.mid(*w.charStart, *w.charEnd - *w.charStart), w.text);
        EXPECT_GE(w.boundingBox.left, line.boundingBox.left);
        EXPECT_LE(w.boundingBox.right, line.boundingBox.right);
        EXPECT_FALSE(w.boundingBox.isEmpty());
    }
    // Words come back in reading order, split at spaces, with punctuation kept on the word.
    EXPECT_EQ(texts, (QStringList{"Patient", "Name:", "Maria", "Gonzalez", "Phone:", "555-867-5309"}));
    // Boxes are in the pixels of the file sent: the value was drawn at x 300.
    EXPECT_NEAR(r.lines[0].boundingBox.left, 300, 10);
    // Tolerances of 10 and 20 pixels let the fitted box differ from the drawing position.
    EXPECT_NEAR(r.lines[0].boundingBox.bottom, 400, 20);
}

TEST_F(VisionOcrChannelEndToEnd, HostErrorsPassThroughUnchanged)
{
    // A path that cannot exist, so the plugin fails to load the image.
    const QString path = QStringLiteral("/nonexistent/mirvanto_page_9.jpg");
    try {
        recognise(path);
        FAIL() << "no exception";
    } catch (const toolkit::PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("IMAGE_LOAD"));
        EXPECT_EQ(e.message(), QStringLiteral("Failed to load image at ") + path);
        EXPECT_TRUE(e.details().isNull());
    }
}

TEST_F(VisionOcrChannelEndToEnd, MissingHostIsAMissingImplementation)
{
    // With the handler cleared, the call has no receiver on the channel.
    toolkit::ChannelRegistry::instance().setMethodCallHandler(QString::fromLatin1(mirvanto::kVisionOcrChannelName), {});
    EXPECT_THROW(recognise(QStringLiteral("/tmp/x.png")), toolkit::MissingPluginException);
}

} // namespace
