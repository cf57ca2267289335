#include "app/common/cell_text.h"

#include <cstdio>
#include <string>

namespace {

// Copies a zero-terminated UTF-16 text, cut to capacity - 1 units.
int CopyCut(char16_t* out, int capacity, const std::u16string& text) {
    if (capacity <= 0) return 0;
    int n = static_cast<int>(text.size());
    if (n > capacity - 1) n = capacity - 1;
    for (int i = 0; i < n; ++i) out[i] = text[static_cast<size_t>(i)];
    out[n] = 0;
    return n;
}

// The size and time texts are ASCII apart from the fixed Chinese words, so
// the ASCII parts are formatted as bytes and widened unit by unit.
void AppendAscii(std::u16string& out, const char* ascii) {
    for (const char* p = ascii; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
}

void AppendNumber(std::u16string& out, int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    AppendAscii(out, buffer);
}

}  // namespace

int FormatSizeText(char16_t* out, int capacity, uint64_t size) {
    char buffer[kCellTextUnits];
    // The full unsigned range goes through a double: exact below 2^53
    // bytes, which no file reaches.
    const double value = static_cast<double>(size);
    if (size < 1024)
        std::snprintf(buffer, sizeof buffer, "%d B", static_cast<int>(size));
    else if (size < 1048576)
        std::snprintf(buffer, sizeof buffer, "%0.2f KB", value / 1024);
    else if (size < 1073741824)
        std::snprintf(buffer, sizeof buffer, "%0.2f MB", value / 1048576);
    else
        std::snprintf(buffer, sizeof buffer, "%0.2f GB", value / 1073741824);
    std::u16string text;
    AppendAscii(text, buffer);
    return CopyCut(out, capacity, text);
}

int FormatTimeText(char16_t* out, int capacity, const CalendarTime& time) {
    std::u16string text;
    AppendNumber(text, time.year);
    text += u"年";
    AppendNumber(text, time.month);
    text += u"月";
    AppendNumber(text, time.day);
    text += u"日 ";
    AppendNumber(text, time.hour);
    text += u"时";
    AppendNumber(text, time.minute);
    text += u"分";
    return CopyCut(out, capacity, text);
}

int FormatAttributeText(char16_t* out, int capacity, uint32_t attributes, bool isFolder) {
    std::u16string text = u"[";
    const bool hidden = (attributes & kAttributeHidden) != 0;
    const bool system = (attributes & kAttributeSystem) != 0;
    if (!hidden && !system) {
        text += u"普通";
    } else {
        if (hidden) text += u"隐藏,";
        if (system) text += u"系统,";
        text.pop_back();  // the last comma
    }
    text += u"]";
    text += isFolder ? u"文件夹" : u"文件";
    return CopyCut(out, capacity, text);
}
