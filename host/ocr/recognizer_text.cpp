/*
 * Decodes UTF-8 into a QString one byte at a time, keeping only well-formed sequences; the
 * pointer-only overload measures the text with strlen and hands it to the sized one. Any bad byte
 * is skipped on its own, so decoding resumes at the very next byte.
 */
#include "host/ocr/recognizer_text.h"

#include <cstring>

namespace mirvanto::host {

QString textFromRecognizerUtf8(const char* utf8)
{
    return utf8 ? textFromRecognizerUtf8(utf8, static_cast<qsizetype>(std::strlen(utf8))) : QString();
}

QString textFromRecognizerUtf8(const char* utf8, qsizetype size)
{
    QString out;
    if (!utf8)
        return out;
    // The UTF-16 length never exceeds the byte count: four bytes give at most two units.
    out.reserve(size);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t minimum;
        // Example: 0xC3 0xA9 gives cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so it
        // is kept.
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
            minimum = 0x10000;
        } else {
            ++i; // a stray continuation byte or an invalid lead byte
            continue;
        }
        if (i + extra >= size) {
            ++i; // a sequence cut short by the end of the text
            continue;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // A value below the form's minimum is overlong: 0xC0 0x80 decodes to 0 and is dropped.
        if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++i; // resynchronise on the next byte
            continue;
        }
        // fromUcs4 gives a surrogate pair for a code point above U+FFFF.
        const char32_t one[1] = {cp};
        out.append(QString::fromUcs4(one, 1));
        i += extra + 1;
    }
    return out;
}

} // namespace mirvanto::host
