/*
 * Turns the host's text-recognition reply into an OcrResult. extractText sends the image path over
 * the named method channel, awaits the reply and passes it to parseReply, which checks each
 * field's type before copying it. A null or missing reply raises OcrException, while any other
 * shape mismatch raises OcrReplyFormatException. Lines and words both go through parseElement, and
 * only words read the line and character indices.
 */
#include "app/workspace/vision_ocr_channel.h"

#include "toolkit/method_channel.h"

#include <QDebug>
#include <QVariantMap>

namespace mirvanto {

namespace {

constexpr auto kNullReplyMessage = "Vision OCR returned null";

// Only Int, LongLong and Double count as numbers, so a reply value of another numeric meta-type
// (an unsigned one, say) is rejected.
bool isNumber(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

bool isInteger(const QVariant& v) { return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int; }

double numberAt(const QVariantMap& m, const char* key)
{
    const QVariant v = m.value(QLatin1String(key));
    if (!isNumber(v))
        throw OcrReplyFormatException(
            QStringLiteral("recognition reply: \"%1\" is not a number").arg(QLatin1String(key)));
    return v.toDouble();
}

// A missing or null key gives nullopt. A Double such as 3.0 is rejected even when it holds a whole
// number, because only integer meta-types pass.
std::optional<int> optionalIntAt(const QVariantMap& m, const char* key)
{
    const QVariant v = m.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (!isInteger(v))
        throw OcrReplyFormatException(
            QStringLiteral("recognition reply: \"%1\" is not an integer").arg(QLatin1String(key)));
    const qint64 i = v.toLongLong();
    // The value is read as 64 bits first, so an index beyond int's range throws instead of
    // wrapping when narrowed.
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
        throw OcrReplyFormatException(
            QStringLiteral("recognition reply: \"%1\" is out of range").arg(QLatin1String(key)));
    return static_cast<int>(i);
}

// A missing or null list is read as empty, so a reply with no "words" yields zero words rather
// than an error.
QVariantList listAt(const QVariantMap& reply, const char* key)
{
    const QVariant v = reply.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() != QMetaType::QVariantList)
        throw OcrReplyFormatException(
            QStringLiteral("recognition reply: \"%1\" is not a list").arg(QLatin1String(key)));
    return v.toList();
}

OcrElement parseElement(const QVariant& entry, bool isWord)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        throw OcrReplyFormatException(QStringLiteral("recognition reply: an entry is not a map"));
    const QVariantMap m = entry.toMap();
    const QVariant text = m.value(QStringLiteral("text"));
    if (text.typeId() != QMetaType::QString)
        throw OcrReplyFormatException(QStringLiteral("recognition reply: \"text\" is not a string"));
    OcrElement e;
    e.text = text.toString();
    const double x = numberAt(m, "x");
    const double y = numberAt(m, "y");
    const double w = numberAt(m, "width");
    const double h = numberAt(m, "height");
    e.boundingBox = Rect::fromLTWH(x, y, w, h);
    // Line entries skip these keys even when the host sends them; only words carry their line and
    // character offsets.
    if (isWord) {
        e.lineIndex = optionalIntAt(m, "lineIndex");
        e.charStart = optionalIntAt(m, "charStart");
        e.charEnd = optionalIntAt(m, "charEnd");
    }
    const QVariant angle = m.value(QStringLiteral("angle"));
    if (angle.isValid() && !angle.isNull()) {
        if (!isNumber(angle))
            throw OcrReplyFormatException(QStringLiteral("recognition reply: \"angle\" is not a number"));
        e.angle = angle.toDouble();
    }
    return e;
}

} // namespace

// Lines are parsed before words, so a malformed line entry is reported even when the words are
// also malformed. A reply without "fullText" leaves the result's default text.
OcrResult VisionOcrChannel::parseReply(const QVariant& reply)
{
    if (!reply.isValid() || reply.isNull())
        throw OcrException(QString::fromLatin1(kNullReplyMessage));
    if (reply.typeId() != QMetaType::QVariantMap)
        throw OcrReplyFormatException(QStringLiteral("recognition reply is not a map"));
    const QVariantMap map = reply.toMap();
    OcrResult result;
    const QVariant fullText = map.value(QStringLiteral("fullText"));
    if (fullText.isValid() && !fullText.isNull()) {
        if (fullText.typeId() != QMetaType::QString)
            throw OcrReplyFormatException(QStringLiteral("recognition reply: \"fullText\" is not a string"));
        result.fullText = fullText.toString();
    }
    const QVariantList rawWords = listAt(map, "words");
    const QVariantList rawLines = listAt(map, "lines");
    result.lines.reserve(rawLines.size());
    for (const QVariant& l : rawLines)
        result.lines.append(parseElement(l, false));
    result.words.reserve(rawWords.size());
    for (const QVariant& w : rawWords)
        result.words.append(parseElement(w, true));
    return result;
}

// imagePath is taken by value so the coroutine frame owns its own copy across the co_await.
QCoro::Task<OcrResult> VisionOcrChannel::extractText(QString imagePath) const
{
    const toolkit::MethodChannel channel(QString::fromLatin1(kVisionOcrChannelName));
    QVariantMap args;
    args.insert(QString::fromLatin1("imagePath"), imagePath);
    const QString method = QString::fromLatin1(kExtractTextMethod);
    auto invoking = channel.invokeMethod(method, args);
    const QVariant reply = co_await invoking;
    OcrResult result = parseReply(reply);
    // QStringLiteral inside a coroutine body trips GCC 12 ("array used as initializer").
    qDebug().noquote()
        << QString::fromLatin1("Vision OCR: %1 lines, %2 words.").arg(result.lines.size()).arg(result.words.size());
    co_return result;
}

} // namespace mirvanto
