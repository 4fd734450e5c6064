#pragma once

// The JPEG marker codes and tests that the page writer and the PDF writer
// read files by.

namespace mirvanto::jpeg {

inline constexpr unsigned char kMarker = 0xFF;
inline constexpr unsigned char kSoi = 0xD8;
inline constexpr unsigned char kEoi = 0xD9;
inline constexpr unsigned char kSof0 = 0xC0;
inline constexpr unsigned char kDht = 0xC4;
inline constexpr unsigned char kDqt = 0xDB;
inline constexpr unsigned char kDri = 0xDD;
inline constexpr unsigned char kSos = 0xDA;
inline constexpr unsigned char kRst0 = 0xD0;
inline constexpr unsigned char kCom = 0xFE;
inline constexpr unsigned char kApp0 = 0xE0;
inline constexpr unsigned char kApp14 = 0xEE;

constexpr bool isRestart(unsigned char m) { return m >= kRst0 && m <= 0xD7; }
constexpr bool isApp(unsigned char m) { return m >= 0xE0 && m <= 0xEF; }
// Start-of-frame markers; 0xC4 (tables), 0xC8 (reserved) and 0xCC
// (arithmetic conditioning) share the range but are not frames.
constexpr bool isSof(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != 0xCC; }

// A big-endian 16-bit field (segment lengths, sizes).
constexpr int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

// The colour transform values of an Adobe segment, as a decoder applies them.
inline constexpr int kTransformNone = 0;
inline constexpr int kTransformYCbCr = 1;
inline constexpr int kTransformYcck = 2;
// No Adobe segment before the first scan.
inline constexpr int kNoAdobeSegment = -1;

// Whether the component part of a frame header (`sofPayload` from its
// precision byte on) names three components R, G and B.
constexpr bool componentsNamedRgb(const unsigned char* sofPayload, int payloadLen)
{
    return payloadLen >= 15 && sofPayload[5] == 3 && sofPayload[6] == 'R' && sofPayload[9] == 'G'
        && sofPayload[12] == 'B';
}

// The colour transform libjpeg applies to a frame of `components`, and with
// it Qt's reader and so the page canvas: a JFIF header means YCbCr whatever
// an Adobe segment says; otherwise the last Adobe segment before the first
// scan decides; without either, three components named R, G, B are RGB and
// any other three YCbCr.
constexpr int decodedTransform(int components, bool jfif, int adobeTransform, bool namedRgb)
{
    if (components == 3) {
        if (jfif)
            return kTransformYCbCr;
        if (adobeTransform != kNoAdobeSegment)
            return adobeTransform == kTransformNone ? kTransformNone : kTransformYCbCr;
        return namedRgb ? kTransformNone : kTransformYCbCr;
    }
    if (components == 4 && adobeTransform != kNoAdobeSegment)
        return adobeTransform == kTransformNone ? kTransformNone : kTransformYcck;
    return kTransformNone;
}

} // namespace mirvanto::jpeg
