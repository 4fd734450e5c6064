#pragma once

// Every regular expression of the application is compiled here, so that it
// means what it means in ECMAScript although Qt matches with PCRE2:
//  - \d \w \b are ASCII (never set UseUnicodePropertiesOption);
//  - \s and \S are ECMAScript's white space (which includes U+00A0, U+1680,
//    U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF);
//  - $ without the multiline flag is the end of the text, not "before a
//    final line feed";
//  - . does not match \n, \r, U+2028 or U+2029 (unless dotAll);
//  - \uXXXX escapes are accepted.
// Match offsets are UTF-16 code units, as in ECMAScript.

#include <QRegularExpression>
#include <QString>

namespace mirvanto {

struct EcmaFlags {
    bool caseInsensitive = false;
    bool multiline = false;
    bool dotAll = false;
    // ECMAScript's "u" flag: \p{...} classes. \d \w \b stay ASCII, as they do in ECMAScript.
    bool unicode = false;
};

// Rewrites an ECMAScript pattern into PCRE2 syntax with the same meaning.
QString ecmaToPcre(const QString& pattern, const EcmaFlags& flags = {});

// Compiles an ECMAScript pattern. An invalid pattern yields an invalid
// QRegularExpression (isValid() false) that matches nothing.
QRegularExpression ecmaRegex(const QString& pattern, const EcmaFlags& flags = {});

inline QRegularExpression ecmaRegexI(const QString& pattern)
{
    return ecmaRegex(pattern, EcmaFlags{.caseInsensitive = true});
}

// ECMAScript's white-space set as the body of a character class.
QString ecmaWhiteSpaceClassBody();

// Escapes a literal text for use inside a pattern (like RegExp escaping).
QString escapeRegex(const QString& literal);

// Replaces lone surrogates (and NUL) so that matching never fails outright on
// text that came from outside.
QString cleanText(const QString& text);

} // namespace mirvanto
