/*
 * Converts between UTF-16 and UTF-8 by decoding one code point at a time and encoding it again
 * through AppendUtf8 or AppendUtf16. Neither direction can fail: what cannot be decoded becomes
 * U+FFFD and the loop goes on behind it. The append helpers do no checking, so the two public
 * functions must hand them valid code points only.
 */
#include "platform/text_encoding.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// U+6587 takes the three-byte branch: 0xE0 | 6, 0x80 | 0x16 and 0x80 | 0x07 give E6 96 87.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The offset leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, whose halves 0x3D
        // and 0x200 give D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The bounds test comes before the look at the next unit, so a high half at the very end
        // counts as lone.
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            // Steps over the low half, which would otherwise be read again as a lone one.
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence gives more units than it has bytes: four bytes make two
    // units, shorter ones make one.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // Lead byte: how many continuation bytes, and the range the second
        // byte must fall in (rules out overlong forms and surrogates).
        int extra;
        char32_t cp;
        // Only the second byte ever has a narrower range. After E0 it starts at A0, as E0 A0 80 is
        // U+0800, the first code point that needs three bytes; after F4 it ends at 8F, which stops
        // at U+10FFFF.
        uint8_t secondLow = 0x80, secondHigh = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
            if (b == 0xE0) secondLow = 0xA0;
            if (b == 0xED) secondHigh = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
            if (b == 0xF0) secondLow = 0x90;
            if (b == 0xF4) secondHigh = 0x8F;
        } else {
            // Stray continuation bytes and the leads C0, C1 and F5 to FF end here, one replacement
            // for each byte.
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            const bool inRange = j < n && (k == 0 ? (p[j] >= secondLow && p[j] <= secondHigh) : IsContinuation(p[j]));
            if (!inRange) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (ok) {
            AppendUtf16(out, cp);
        } else {
            out += static_cast<char16_t>(kReplacement);  // the maximal subpart read so far
        }
        // On failure j is at the byte that did not fit, which is read afresh: E6 96 7A gives
        // U+FFFD and then z. As j is at least i + 1, the loop always advances.
        i = j;
    }
    return out;
}
