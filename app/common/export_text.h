// The two texts of an exported row (FileName, FilePath) as the companion
// reads them: ANSI bytes of at most 259, or empty when the ANSI form is
// longer (a cut path would name another file or none).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kExportTextMaxBytes = 259;

std::string ExportText(std::u16string_view text);
