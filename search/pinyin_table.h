// The pinyin readings of the common ideographs, for queries typed in
// pinyin. The table is app/res/pinyin.bin, made by tools/gen_pinyin from
// the Unicode Han database (see there for its layout and its fields) and
// compiled into the core by cmake/pinyin_table.cmake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

constexpr char16_t kPinyinFirst = 0x4E00;
constexpr char16_t kPinyinLast = 0x9FFF;

class PinyinTable {
public:
    // Reads a table in the layout gen_pinyin writes; an empty table (every
    // Readings() empty) when the bytes do not hold one whole.
    explicit PinyinTable(std::span<const uint8_t> bytes);

    bool Valid() const { return !syllables_.empty(); }
    // The syllable ids of c's readings, the most common first; empty for a
    // unit outside the table or without a reading.
    std::span<const uint16_t> Readings(char16_t c) const;
    std::string_view Syllable(uint16_t id) const { return syllables_[id]; }
    size_t SyllableCount() const { return syllables_.size(); }

private:
    std::vector<std::string_view> syllables_;
    std::vector<uint16_t> offsets_;
    std::vector<uint16_t> readings_;
};

// The table compiled into the program, read once.
const PinyinTable& EmbeddedPinyinTable();

// Defined in the generated source of cmake/pinyin_table.cmake.
extern const uint8_t kEmbeddedPinyinBytes[];
extern const size_t kEmbeddedPinyinSize;
