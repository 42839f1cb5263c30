#pragma once
// The engine's QR code encoder (Model 2, versions 1 to 40, levels L, M, Q, H). Text is split
// into numeric, alphanumeric and 8-bit segments and merged where that saves bits; the mask is
// chosen by penalty score. Script text is UTF-8, so no byte pair is ever encoded in Kanji mode
// (a reader would show it as Shift-JIS). Every call keeps its working state on its own stack:
// callers on any thread may encode at once.

#include <cstdint>

namespace QEL {

// The result buffer's size: 177 x 177 bits, rounded up to bytes.
inline constexpr int kQRResultBytes = 3917;
// Segments one text may split into before merging; a text of more becomes one 8-bit segment.
inline constexpr int kQRMaxSegments = 739;

// Encodes length bytes of text (length 0 or below: up to the first zero byte) at level 0 to 3
// (L, M, Q, H) into result (kQRResultBytes, zero-filled first): module (x, y) of the n x n
// symbol is bit y * n + x counted from the most significant bit of byte 0, 1 dark. version 0
// picks the smallest that holds the text; a larger one is used as asked. Returns n, or -1 for
// an empty text, a text no version holds, or a requested version below the one it needs.
int EncodeQRSymbol(int level, int version, const char* text, int length, std::uint8_t* result);

// What the tests look at: the segments the text is split into and the stream's bit length for
// the version group of the version (1 to 40). Returns the segment count, or -1 when the stream
// does not fit the largest symbol.
struct QRSegmentInfo {
    int mode = 0; // 0 numeric, 1 alphanumeric, 2 8-bit
    int length = 0;
};
int QRDescribeSegments(const char* text, int length, int version, QRSegmentInfo* out, int outCount,
                       int* streamBits);

} // namespace QEL
