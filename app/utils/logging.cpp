/*
 * Declares the content logging category and escapes text from outside so that each text stays on
 * one log line, showing every unsafe character as a visible escape.
 */
#include "app/utils/logging.h"

// The category's default threshold is QtWarningMsg, so its debug and info messages are dropped
// unless logging rules enable them.
Q_LOGGING_CATEGORY(lcContent, "mirvanto.content", QtWarningMsg)

namespace mirvanto {

namespace {

// The set covers C0 controls, DEL with the C1 controls, the line and paragraph separators, the
// bidirectional embeddings, overrides and isolates, and the directional marks U+200E, U+200F and
// U+061C.
bool mustEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

} // namespace

QString escapedForLog(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (!mustEscape(c) && c != u'\\') {
            out.append(qc);
            continue;
        }
        switch (c) {
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            out.append(QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')));
            break;
        }
    }
    return out;
}

} // namespace mirvanto
