// UTF-16 -> the system's ANSI code page, for the texts the companion
// program reads as ANSI bytes (code page 936, simplified Chinese, on the
// systems it serves).
//
// A unit the code page cannot hold (a Korean syllable, an emoji, a lone
// surrogate half) becomes "?". Never a "best fit": Windows would otherwise
// turn some characters into look-alikes (a fullwidth letter into its ASCII
// one, a division slash into "/"), giving a path that names another file;
// "?" cannot occur in a real name, so such a path names none.
//
// Win32: WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS). Elsewhere:
// code page 936 itself (glibc's WINDOWS-936 table, the same as Windows').
#pragma once

#include <string>
#include <string_view>

std::string Utf16ToAnsi(std::u16string_view text);
