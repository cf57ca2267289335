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
bool Continue(char16_t c, std::string_view word, size_t at, const PinyinTable& table, std::vector<uint8_t>& next) {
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
    std::string lower(word.size(), '\0');
    for (size_t i = 0; i < word.size(); ++i) lower[i] = static_cast<char>(word[i] | 0x20);
    // One pass over the name with the set of letter counts the runs ending
    // here have read (a run may begin at every unit): a char with several
    // readings of one initial would otherwise branch at every step, and the
    // tries grow exponentially with the name.
    std::vector<uint8_t> read(lower.size() + 1, 0);
    std::vector<uint8_t> next(lower.size() + 1, 0);
    for (const char16_t c : name) {
        read[0] = 1;
        std::fill(next.begin(), next.end(), 0);
        for (size_t at = 0; at < lower.size(); ++at)
            if (read[at] && Continue(c, lower, at, table, next)) return true;
        read.swap(next);
    }
    return false;
}
