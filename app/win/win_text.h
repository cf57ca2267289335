// Text conversions at the Win32 edge: the command line arrives in the ANSI
// code page, the core's messages are UTF-8, and every window text is
// UTF-16.
#pragma once

#include <string>

// Converts ANSI (CP_ACP) bytes into out, at most capacity - 1 units and a
// zero; a character that does not fit whole is left out.
int AnsiToUtf16(const std::string& ansi, char16_t* out, int capacity);
std::wstring Utf8ToWide(const std::string& utf8);
inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* AsWide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
