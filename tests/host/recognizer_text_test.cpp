/*
 * Checks textFromRecognizerUtf8 against a table of byte strings. Well-formed one- to four-byte
 * sequences must come through unchanged, and each malformed sequence named by its case must be
 * dropped while the ASCII around it is kept. Every output is also scanned so that no lone
 * surrogate half can get through, and a null pointer must give an empty string.
 */
#include "host/ocr/recognizer_text.h"

#include <gtest/gtest.h>

using mirvanto::host::textFromRecognizerUtf8;

TEST(RecognizerText, InvalidUtf8IsDroppedAndValidTextKept)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"ascii", "Total 12", QStringLiteral("Total 12")},
        {"two, three and four byte sequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         QStringLiteral("\u00E9\u20AC") + QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"stray continuation byte",
         "a\x80"
         "b",
         QStringLiteral("ab")},
        {"invalid lead byte",
         "a\xFF"
         "b",
         QStringLiteral("ab")},
        {"encoded surrogate",
         "a\xED\xA0\x80"
         "b",
         QStringLiteral("ab")},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         QStringLiteral("ab")},
        {"beyond U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         QStringLiteral("ab")},
        {"cut short at the end", "ab\xE2\x82", QStringLiteral("ab")},
        {"cut short before ascii",
         "a\xE2\x82"
         "b",
         QStringLiteral("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is passed explicitly, so a sequence cut short at the end is judged by the
        // byte count rather than by a terminator.
        const QString out = textFromRecognizerUtf8(c.bytes.constData(), c.bytes.size());
        EXPECT_EQ(out, c.expected);
        // No lone surrogate: each high half is followed by a low half, and a
        // low half never stands alone.
        for (qsizetype i = 0; i < out.size(); ++i) {
            // A high half must be followed by a low half; the extra ++i then steps over that low
            // half so it is not checked again as a lone one.
            if (out.at(i).isHighSurrogate()) {
                ASSERT_LT(i + 1, out.size()) << "high surrogate at the end";
                EXPECT_TRUE(out.at(i + 1).isLowSurrogate()) << "lone high surrogate at " << i;
                ++i;
            } else {
                EXPECT_FALSE(out.at(i).isLowSurrogate()) << "lone low surrogate at " << i;
            }
        }
    }
    // With only the pointer given, a null input must give an empty QString.
    EXPECT_EQ(textFromRecognizerUtf8(nullptr), QString());
}
