#include "index/compact_name.h"

uint8_t FoldTable[128];

void BuildFoldTable() {
    for (int i = 0; i < 128; ++i) FoldTable[i] = static_cast<uint8_t>(i);
    for (int i = 'A'; i <= 'Z'; ++i) FoldTable[i] = static_cast<uint8_t>(i + 32);
}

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

int DecodeCompactNameFolded(char16_t* out, const uint8_t* bytes, int byteLength) {
    return Decode<true>(out, bytes, byteLength);
}
