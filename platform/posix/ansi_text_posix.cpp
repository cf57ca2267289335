// Code page 936 through glibc's iconv, one unit at a time so that a unit
// the code page lacks becomes "?" and the rest still converts. Code page 936
// holds nothing beyond the BMP, so each half of a surrogate pair is one "?",
// as WideCharToMultiByte gives.
#include <iconv.h>

#include <cstdint>
#include <mutex>

#include "platform/ansi_text.h"

namespace {

std::mutex converterLock;
iconv_t converter = reinterpret_cast<iconv_t>(-1);

// Appends the code page's bytes for one code point; false when it has none.
bool AppendCodePoint(uint32_t codePoint, std::string& out) {
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        converter = iconv_open("WINDOWS-936", "UTF-32LE");
        if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    }
    char in[4] = {static_cast<char>(codePoint), static_cast<char>(codePoint >> 8),
                  static_cast<char>(codePoint >> 16), static_cast<char>(codePoint >> 24)};
    char bytes[8];
    char* inPointer = in;
    size_t inLeft = sizeof in;
    char* outPointer = bytes;
    size_t outLeft = sizeof bytes;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) return false;
    out.append(bytes, static_cast<size_t>(outPointer - bytes));
    return true;
}

}  // namespace

std::string Utf16ToAnsi(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(converterLock);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        const uint32_t c = unit;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if ((c >= 0xD800 && c < 0xE000) || !AppendCodePoint(c, out)) out += '?';
    }
    return out;
}
