// What a copy of result rows puts on the clipboard, as bytes, so that the
// layouts are tested without a clipboard: the paths as text (one a line)
// and as a file list that Explorer pastes (CF_HDROP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The paths joined by CR LF, as Windows text is; no line end after the
// last, so a single path pastes as just that path.
std::u16string PathsAsText(const std::vector<std::u16string>& paths);

// A DROPFILES block as Windows documents it: a 20-byte header (offset of
// the file list, a point, a non-client flag, a wide-characters flag), then
// each path in UTF-16LE with a zero unit, then one more zero unit. Empty
// paths are left out, since an empty entry would end the list early.
constexpr uint32_t kDropFilesHeaderBytes = 20;
std::vector<uint8_t> PathsAsDropFiles(const std::vector<std::u16string>& paths);
