/*
 * Converts UTF-16 to ANSI, then empties results exceeding 259 converted bytes.
 */
#include "app/common/export_text.h"

#include "platform/ansi_text.h"

std::string ExportText(std::u16string_view text) {
    std::string ansi = Utf16ToAnsi(text);
    if (ansi.size() > kExportTextMaxBytes) ansi.clear();
    return ansi;
}
