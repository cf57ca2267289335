/*
 * Both conversions call MultiByteToWideChar twice, first for the length and then for the text; one
 * cuts the result to the caller's buffer, the other returns a string sized to fit.
 */
#include "app/win/win_text.h"

#include <windows.h>

#include <vector>

int AnsiToUtf16(const std::string& ansi, char16_t* out, int capacity) {
    if (capacity <= 0) return 0;
    // Set before the early returns, so empty or unconvertible input leaves an empty string.
    out[0] = 0;
    if (ansi.empty()) return 0;
    const int size = static_cast<int>(ansi.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    if (units <= 0) return 0;
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), units);
    // One unit is kept for the zero: 5 converted units and a capacity of 4 give n = 3.
    int n = units < capacity - 1 ? units : capacity - 1;
    // Never end on the first half of a surrogate pair.
    if (n > 0 && n < units && wide[static_cast<size_t>(n - 1)] >= 0xD800 && wide[static_cast<size_t>(n - 1)] <= 0xDBFF) --n;
    for (int i = 0; i < n; ++i) out[i] = static_cast<char16_t>(wide[static_cast<size_t>(i)]);
    out[n] = 0;
    return n;
}

std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    return wide;
}
