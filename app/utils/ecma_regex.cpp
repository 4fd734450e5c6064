/*
 * Rewrites ECMAScript regular-expression syntax into PCRE2 syntax, in one pass from left to right.
 * The pass tracks only whether it is inside a character class and whether the current character is
 * escaped. ecmaRegex compiles the rewritten text with QRegularExpression, turning on at most the
 * case-insensitive option, because line anchors and the dot are already spelled out in the
 * pattern. escapeRegex prepares literal text to go into a pattern, and cleanText prepares the
 * subject text to be matched.
 */
#include "app/utils/ecma_regex.h"

namespace mirvanto {

namespace {

// These are class bodies without brackets, so the same text can go inside a class the pattern
// already has or be wrapped in brackets of its own.
const QString kWhiteSpaceBody = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
const QString kLineTerminatorBody = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

} // namespace

QString ecmaWhiteSpaceClassBody() { return kWhiteSpaceBody; }

QString ecmaToPcre(const QString& pattern, const EcmaFlags& flags)
{
    QString out;
    out.reserve(pattern.size() * 2);
    bool inClass = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        // A backslash as the very last character has no i + 1 and falls through, so it is copied
        // as it is. Escapes are handled before class tracking, so "\[" never opens a class and
        // "\]" never closes one.
        if (c == u'\\' && i + 1 < n) {
            const QChar e = pattern.at(i + 1);
            if (e == u's') {
                // Outside a class "a\sb" becomes "a[...]b" with the full white-space body. Inside
                // a class the body is spliced in, so "[\s,]" becomes "[<body>,]".
                out += inClass ? kWhiteSpaceBody : QStringLiteral("[") + kWhiteSpaceBody + QStringLiteral("]");
                ++i;
                continue;
            }
            if (e == u'S' && !inClass) {
                out += QStringLiteral("[^") + kWhiteSpaceBody + QStringLiteral("]");
                ++i;
                continue;
            }
            if (e == u'u' && i + 5 < n && isHex(pattern.at(i + 2)) && isHex(pattern.at(i + 3))
                && isHex(pattern.at(i + 4)) && isHex(pattern.at(i + 5))) {
                out += QStringLiteral("\\x{") + pattern.mid(i + 2, 4) + QStringLiteral("}");
                i += 5;
                continue;
            }
            if (e == u'd' || e == u'D' || e == u'w' || e == u'W' || e == u'b' || e == u'B') {
                // PCRE2 without UCP already gives the ASCII meaning.
                out += c;
                out += e;
                ++i;
                continue;
            }
            // QRegularExpression patterns have no delimiters, so an escaped slash is written as a
            // plain "/".
            if (e == u'/') {
                out += u'/';
                ++i;
                continue;
            }
            // Any other escape, such as "\." or "\1", is passed through as the same two
            // characters.
            out += c;
            out += e;
            ++i;
            continue;
        }
        // Inside a class the first ] that is not escaped ends it. Nothing inside a class is
        // rewritten apart from escapes.
        if (inClass) {
            if (c == u']')
                inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A leading ^ and a leading ] belong to the class.
            if (i + 1 < n && pattern.at(i + 1) == u'^') {
                out += u'^';
                ++i;
            }
            if (i + 1 < n && pattern.at(i + 1) == u']') {
                // In ECMAScript [] is an empty class and []] is "empty class, then ]".
                out.chop(out.endsWith(u'^') ? 2 : 1);
                out += out.endsWith(u'^') ? QStringLiteral("[^\\s\\S]") : QStringLiteral("(?!)");
                inClass = false;
                ++i;
            }
            continue;
        }
        // Without multiline, "a$" becomes "a\z", so it no longer also matches just before a final
        // line feed. With multiline it matches before any of the four line terminators or at the
        // very end.
        if (c == u'$') {
            out += flags.multiline ? QStringLiteral("(?=[") + kLineTerminatorBody + QStringLiteral("]|\\z)")
                                   : QStringLiteral("\\z");
            continue;
        }
        // Without multiline, ^ is copied by the last line of the loop, because PCRE2's ^ already
        // means the start of the text.
        if (c == u'^' && flags.multiline) {
            out += QStringLiteral("(?<=[") + kLineTerminatorBody + QStringLiteral("]|\\A)");
            continue;
        }
        // With dotAll, "a.b" uses [\s\S] and matches any unit. Otherwise the dot excludes \n, \r,
        // U+2028 and U+2029.
        if (c == u'.') {
            out += flags.dotAll ? QStringLiteral("[\\s\\S]")
                                : QStringLiteral("[^") + kLineTerminatorBody + QStringLiteral("]");
            continue;
        }
        out += c;
    }
    return out;
}

QRegularExpression ecmaRegex(const QString& pattern, const EcmaFlags& flags)
{
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (flags.caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // ^ and $ are rewritten explicitly, so PCRE2's own multiline and dotall stay off.
    QRegularExpression re(ecmaToPcre(pattern, flags), options);
    return re;
}

// Each special character gets a backslash: "a.b" becomes "a\.b". "/" becomes "\/", which
// ecmaToPcre later turns back into "/", and "-" becomes "\-", which is valid in PCRE2 both inside
// and outside a class.
QString escapeRegex(const QString& literal)
{
    static const QString special = QStringLiteral("\\^$.*+?()[]{}|/-");
    QString out;
    out.reserve(literal.size() * 2);
    for (QChar c : literal) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Each bad unit is replaced by exactly one U+FFFD, and a valid pair is copied as both its units.
// The result therefore has as many UTF-16 units as the input, and match offsets in it line up with
// the original text.
QString cleanText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(i + 1);
                ++i;
            } else {
                out += QChar(QChar::ReplacementCharacter);
            }
        } else if (c.isLowSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (c.unicode() == 0) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace mirvanto
