#include "app/common/clipboard_formats.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutUnit(std::vector<uint8_t>& out, char16_t c) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
}

}  // namespace

std::u16string PathsAsText(const std::vector<std::u16string>& paths) {
    std::u16string text;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += u"\r\n";
        text += paths[i];
    }
    return text;
}

std::vector<uint8_t> PathsAsDropFiles(const std::vector<std::u16string>& paths) {
    std::vector<uint8_t> out;
    Put32(out, kDropFilesHeaderBytes);  // pFiles: the list follows the header
    Put32(out, 0);                      // pt.x
    Put32(out, 0);                      // pt.y
    Put32(out, 0);                      // fNC
    Put32(out, 1);                      // fWide: UTF-16 paths
    for (const std::u16string& path : paths) {
        if (path.empty()) continue;
        for (const char16_t c : path) PutUnit(out, c);
        PutUnit(out, 0);
    }
    PutUnit(out, 0);
    return out;
}
