// The texts of the result list's cells that do not depend on the system:
// the size, a time already converted to local calendar fields, and the
// attribute summary. UTF-16, zero-terminated, never longer than capacity.
#pragma once

#include <cstdint>

// Enough for every text below ("18446744073709551615 B" included).
constexpr int kCellTextUnits = 64;

constexpr uint32_t kAttributeHidden = 0x2;  // FILE_ATTRIBUTE_HIDDEN
constexpr uint32_t kAttributeSystem = 0x4;  // FILE_ATTRIBUTE_SYSTEM

// "%d B" below 1024, else "%0.2f KB", "%0.2f MB" or "%0.2f GB".
int FormatSizeText(char16_t* out, int capacity, uint64_t size);

// Local time fields as a SYSTEMTIME holds them.
struct CalendarTime {
    int year, month, day, hour, minute;
};
// "%d年%d月%d日 %d时%d分", numbers without leading zeros.
int FormatTimeText(char16_t* out, int capacity, const CalendarTime& time);

// "[普通]" or "[隐藏,系统]"-style flags, then "文件夹" or "文件".
int FormatAttributeText(char16_t* out, int capacity, uint32_t attributes, bool isFolder);
