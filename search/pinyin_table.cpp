/*
 * Parses a byte image of syllables, offsets and reading ids into a lookup from a UTF-16 unit to
 * its syllable ids, refusing the whole image if one check fails.
 */
#include "search/pinyin_table.h"

namespace {

// Low byte first, whatever the host's order; the caller checks that at + 1 is in range.
uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

PinyinTable::PinyinTable(std::span<const uint8_t> bytes) {
    constexpr size_t kEntries = size_t{kPinyinLast} - kPinyinFirst + 1;
    size_t at = 0;
    if (bytes.size() < 2) return;
    const size_t syllableCount = Read16(bytes, at);
    at += 2;
    std::vector<std::string_view> syllables;
    for (size_t s = 0; s < syllableCount; ++s) {
        if (at >= bytes.size()) return;
        const size_t length = bytes[at++];
        if (length == 0 || at + length > bytes.size()) return;
        // A view into bytes, not a copy: the bytes must outlive the table.
        syllables.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
    }
    if (at + 2 * (kEntries + 1) > bytes.size()) return;
    std::vector<uint16_t> offsets(kEntries + 1);
    for (size_t i = 0; i <= kEntries; ++i, at += 2) {
        offsets[i] = Read16(bytes, at);
        // Readings subtracts neighbouring offsets; a falling pair would turn into a huge length.
        if (i > 0 && offsets[i] < offsets[i - 1]) return;
    }
    if (at + 2 * size_t{offsets[kEntries]} != bytes.size()) return;
    std::vector<uint16_t> readings(offsets[kEntries]);
    for (uint16_t& id : readings) {
        id = Read16(bytes, at);
        at += 2;
        if (id >= syllables.size()) return;
    }
    // Set only after the last check, so an early return leaves Valid() false.
    syllables_ = std::move(syllables);
    offsets_ = std::move(offsets);
    readings_ = std::move(readings);
}

std::span<const uint16_t> PinyinTable::Readings(char16_t c) const {
    if (!Valid() || c < kPinyinFirst || c > kPinyinLast) return {};
    const size_t i = c - kPinyinFirst;
    // The extra offset closes the last entry: U+9FFF gives i = 20991 and reads offsets_[20992].
    return std::span<const uint16_t>(readings_).subspan(offsets_[i], offsets_[i + 1] - offsets_[i]);
}

const PinyinTable& EmbeddedPinyinTable() {
    static const PinyinTable table(std::span<const uint8_t>(kEmbeddedPinyinBytes, kEmbeddedPinyinSize));
    return table;
}
