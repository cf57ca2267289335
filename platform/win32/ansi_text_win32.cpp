/*
 * Converts UTF-16 text to the system's ANSI code page, giving an empty string if it cannot be
 * measured.
 */
#include <windows.h>

#include "platform/ansi_text.h"

std::string Utf16ToAnsi(std::u16string_view text) {
    if (text.empty()) return std::string();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    // This call only measures. Characters the code page lacks become "?" rather than a look-alike.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, nullptr, 0, "?", nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, out.data(), bytes, "?", nullptr);
    return out;
}
