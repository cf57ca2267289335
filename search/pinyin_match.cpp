#include "search/pinyin_match.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool IsTwoLetterInitial(std::string_view syllable) {
    return syllable.size() > 2 && syllable[1] == 'h' &&
           (syllable[0] == 'z' || syllable[0] == 'c' || syllable[0] == 's');
}

// The ways the ideograph c continues a spelling that has read `at` letters
// of word: it ends the word (true), or it marks in next each count of
// letters read after it (its whole reading, its initial).
bool Continue(char16_t c, std::string_view word, size_t at, const PinyinTable& table, uint8_t* next) {
    const std::string_view rest = word.substr(at);
    for (const uint16_t id : table.Readings(c)) {
        const std::string_view syllable = table.Syllable(id);
        if (syllable.empty() || syllable[0] != rest[0]) continue;
        // The last syllable cut short (this also covers a lone initial at
        // the word's end).
        if (rest.size() <= syllable.size() && syllable.substr(0, rest.size()) == rest) return true;
        if (rest.substr(0, syllable.size()) == syllable) next[at + syllable.size()] = 1;
        next[at + 1] = 1;
        if (IsTwoLetterInitial(syllable) && rest.size() > 2 && rest[1] == 'h') next[at + 2] = 1;
    }
    return false;
}

}  // namespace

bool IsPinyinWord(std::u16string_view word) {
    if (word.empty()) return false;
    for (const char16_t c : word)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return true;
}

bool PinyinSpells(std::u16string_view name, std::u16string_view word, const PinyinTable& table) {
    if (!IsPinyinWord(word) || !table.Valid()) return false;
    // A name without an ideograph of the table spells nothing: most names
    // leave here, before any buffer is set up.
    bool anyReading = false;
    for (const char16_t c : name)
        if (c >= kPinyinFirst && c <= kPinyinLast && !table.Readings(c).empty()) {
            anyReading = true;
            break;
        }
    if (!anyReading) return false;
    // Words of common length keep their buffers on the stack.
    constexpr size_t kStackLetters = 64;
    char lowerStack[kStackLetters];
    uint8_t readStack[kStackLetters + 1];
    uint8_t nextStack[kStackLetters + 1];
    std::string lowerHeap;
    std::vector<uint8_t> readHeap;
    std::vector<uint8_t> nextHeap;
    const size_t letters = word.size();
    char* lowerData = lowerStack;
    uint8_t* read = readStack;
    uint8_t* next = nextStack;
    if (letters > kStackLetters) {
        lowerHeap.resize(letters);
        readHeap.resize(letters + 1);
        nextHeap.resize(letters + 1);
        lowerData = lowerHeap.data();
        read = readHeap.data();
        next = nextHeap.data();
    }
    for (size_t i = 0; i < letters; ++i) lowerData[i] = static_cast<char>(word[i] | 0x20);
    const std::string_view lower(lowerData, letters);
    std::fill(read, read + letters + 1, uint8_t{0});
    // One pass over the name with the set of letter counts the runs ending
    // here have read (a run may begin at every unit): a char with several
    // readings of one initial would otherwise branch at every step, and the
    // tries grow exponentially with the name.
    for (const char16_t c : name) {
        read[0] = 1;
        std::fill(next, next + letters + 1, uint8_t{0});
        for (size_t at = 0; at < letters; ++at)
            if (read[at] && Continue(c, lower, at, table, next)) return true;
        std::swap(read, next);
    }
    return false;
}
