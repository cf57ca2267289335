/*
 * Checks the formatters that turn a file's size, time and attributes into UTF-16 cell text. Each
 * writes into the caller's buffer within a given capacity, terminator included, and returns the
 * length without the terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/common/cell_text.h"

namespace {

std::u16string Size(uint64_t size) {
    char16_t out[kCellTextUnits];
    FormatSizeText(out, kCellTextUnits, size);
    return out;
}

TEST(CellText, SizeUnitsAndBoundaries) {
    // The unit follows the exact byte count, before rounding: 1048575 / 1024 is just under 1024,
    // so it stays in KB yet prints as 1024.00. Nothing goes above GB.
    struct Case {
        uint64_t size;
        std::u16string text;
    } cases[] = {
        {0, u"0 B"},
        {1023, u"1023 B"},
        {1024, u"1.00 KB"},
        {1536, u"1.50 KB"},
        {1048575, u"1024.00 KB"},
        {1048576, u"1.00 MB"},
        {1073741823, u"1024.00 MB"},
        {1073741824, u"1.00 GB"},
        {5ull << 40, u"5120.00 GB"},
        {~0ull, u"17179869184.00 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(Size(c.size), c.text) << c.size;
}

TEST(CellText, TimeHasNoLeadingZeros) {
    char16_t out[kCellTextUnits];
    EXPECT_EQ(FormatTimeText(out, kCellTextUnits, {2024, 3, 7, 9, 5}), 14);
    EXPECT_EQ(std::u16string(out), u"2024年3月7日 9时5分");
    FormatTimeText(out, kCellTextUnits, {1601, 12, 31, 23, 59});
    EXPECT_EQ(std::u16string(out), u"1601年12月31日 23时59分");
}

TEST(CellText, AttributeSummaries) {
    // The folder flag picks the noun. Bits 0x02 (hidden) and 0x04 (system) fill the brackets; the
    // full mask shows that the other bits add nothing.
    struct Case {
        uint32_t attributes;
        bool folder;
        std::u16string text;
    } cases[] = {
        {0x20, false, u"[普通]文件"},
        {0x10, true, u"[普通]文件夹"},
        {0x12, true, u"[隐藏]文件夹"},
        {0x06, false, u"[隐藏,系统]文件"},
        {0x04, false, u"[系统]文件"},
        {0xFFFFFFFF, true, u"[隐藏,系统]文件夹"},
    };
    for (const Case& c : cases) {
        char16_t out[kCellTextUnits];
        FormatAttributeText(out, kCellTextUnits, c.attributes, c.folder);
        EXPECT_EQ(std::u16string(out), c.text) << std::hex << c.attributes;
    }
}

TEST(CellText, ShortBuffersAreCutNeverOverrun) {
    char16_t out[8];
    // The fill exposes a write past the capacity: with 5 units, four characters and the terminator
    // take out[0] to out[4], so out[5] must keep its mark.
    for (char16_t& u : out) u = u'#';
    EXPECT_EQ(FormatTimeText(out, 5, {2024, 3, 7, 9, 5}), 4);
    EXPECT_EQ(std::u16string(out), u"2024");
    EXPECT_EQ(out[5], u'#');
    EXPECT_EQ(FormatSizeText(out, 1, 5), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(FormatAttributeText(out, 0, 0, false), 0);
    EXPECT_EQ(out[0], 0);
}

}  // namespace
