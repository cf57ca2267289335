/*
 * Packs UTF-16 names into bytes and unpacks them, either as stored or with ASCII capitals folded
 * through FoldTable. A unit below 0x80 takes one byte; any other takes a marker and its two bytes,
 * low byte first.
 */
#include "index/compact_name.h"

// Filled at compile time as well, so that nothing compared before
// BuildFoldTable runs (a static constructor, a test) sees an empty table.
#define LUMIDEX_FOLD(i) static_cast<uint8_t>((i) >= 'A' && (i) <= 'Z' ? (i) + 32 : (i))
#define LUMIDEX_FOLD8(i)                                                                                 \
    LUMIDEX_FOLD(i), LUMIDEX_FOLD(i + 1), LUMIDEX_FOLD(i + 2), LUMIDEX_FOLD(i + 3), LUMIDEX_FOLD(i + 4), \
        LUMIDEX_FOLD(i + 5), LUMIDEX_FOLD(i + 6), LUMIDEX_FOLD(i + 7)
uint8_t FoldTable[128] = {LUMIDEX_FOLD8(0),  LUMIDEX_FOLD8(8),  LUMIDEX_FOLD8(16),  LUMIDEX_FOLD8(24),
                          LUMIDEX_FOLD8(32), LUMIDEX_FOLD8(40), LUMIDEX_FOLD8(48),  LUMIDEX_FOLD8(56),
                          LUMIDEX_FOLD8(64), LUMIDEX_FOLD8(72), LUMIDEX_FOLD8(80),  LUMIDEX_FOLD8(88),
                          LUMIDEX_FOLD8(96), LUMIDEX_FOLD8(104), LUMIDEX_FOLD8(112), LUMIDEX_FOLD8(120)};
#undef LUMIDEX_FOLD8
#undef LUMIDEX_FOLD

void BuildFoldTable() {
    // The identity pass must come first, as it would overwrite the folded capitals.
    for (int i = 0; i < 128; ++i) FoldTable[i] = static_cast<uint8_t>(i);
    for (int i = 'A'; i <= 'Z'; ++i) FoldTable[i] = static_cast<uint8_t>(i + 32);
}

// Returns the byte count and writes no terminator. The worst case needs 3 * count bytes: U+62A5
// becomes the marker, 0xA5, 0x62.
int EncodeCompactName(uint8_t* out, const char16_t* text, int count) {
    uint8_t* p = out;
    for (int i = 0; i < count; ++i) {
        const uint16_t unit = text[i];
        if (unit < 0x80) {
            *p++ = static_cast<uint8_t>(unit);
        } else {
            *p++ = kCompactMarker;
            *p++ = static_cast<uint8_t>(unit & 0xFF);
            *p++ = static_cast<uint8_t>(unit >> 8);
        }
    }
    return static_cast<int>(p - out);
}

namespace {

// out needs room for byteLength + 1 units: each unit uses up at least one byte, and a zero follows
// the last.
template <bool kFold>
int Decode(char16_t* out, const uint8_t* bytes, int byteLength) {
    int units = 0;
    int i = 0;
    while (i < byteLength) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out[units++] = kFold ? FoldTable[b] : b;
            i += 1;
        } else {
            // With byteLength 5 and a marker at 3, 6 > 5 stops before bytes[5] is read; the units
            // already decoded stay.
            if (i + 3 > byteLength) break;  // a cut-off marker ends the name
            out[units++] = static_cast<char16_t>(bytes[i + 1] | (bytes[i + 2] << 8));
            i += 3;
        }
    }
    out[units] = 0;
    return units;
}

}  // namespace

int DecodeCompactName(char16_t* out, const uint8_t* bytes, int byteLength) {
    return Decode<false>(out, bytes, byteLength);
}

// Folds only units stored as one byte; those behind a marker come out unchanged, so É and é stay
// different.
int DecodeCompactNameFolded(char16_t* out, const uint8_t* bytes, int byteLength) {
    return Decode<true>(out, bytes, byteLength);
}
