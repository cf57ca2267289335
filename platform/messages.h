// How the core talks to the person at the machine: error boxes and the status
// bar. Texts are UTF-8 in our sources; the Win32 side shows them as the
// system's own (code page 936 / UTF-16), the Linux side prints them.
//
// The window installs its own sinks at start-up; command-line modes keep the
// defaults (errors to stderr, status texts dropped, as without a status bar).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

// "%d 个结果!" formatted with count, or, with count -1, format and its
// arguments; cut to 1023 bytes. Safe from any thread.
void SetStatusText(int count, const char* format, ...);

// A note that stays in the status bar behind every result count until it
// is replaced ("" removes it): what a scan or catch-up could not read,
// which the first search's count would otherwise hide at once.
void SetStatusNote(const std::string& utf8);

// Formats into at most 4095 bytes and shows it with the caption "错误".
void ShowErrorBox(const char* format, ...);

using MessageSink = std::function<void(const std::string& utf8)>;
void SetStatusSink(MessageSink sink);   // null: status texts are dropped
void SetErrorSink(MessageSink sink);    // null: errors go to stderr

// For tests and diagnostics: the last texts sent, whatever the sink.
std::string LastStatusText();
std::string LastErrorText();
