#pragma once

// The JPEG marker codes and tests that the page writer, the burner and the
// PDF pass-through all read files by.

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

} // namespace mirvanto::jpeg
