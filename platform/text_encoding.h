// UTF-16 <-> UTF-8, the one place that converts between the program's
// UTF-16 names and the UTF-8 of our paths, command line and terminal.
//
// NTFS names are sequences of 16-bit units, not checked Unicode: a lone
// surrogate half is a legal name unit. Utf16ToUtf8 writes each lone half
// as U+FFFD (the text is for people); Utf8ToUtf16 turns every ill-formed
// UTF-8 sequence into one U+FFFD per maximal invalid subpart.
#pragma once

#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
