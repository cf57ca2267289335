#include "search/pinyin_match.h"

#include <string>

namespace {

bool IsTwoLetterInitial(std::string_view syllable) {
    return syllable.size() > 2 && syllable[1] == 'h' &&
           (syllable[0] == 'z' || syllable[0] == 'c' || syllable[0] == 's');
}

// Whether word[k..] is spelt by the ideographs from name[j] on.
bool SpellsFrom(std::u16string_view name, size_t j, std::string_view word, const PinyinTable& table) {
    if (word.empty()) return true;
    if (j >= name.size()) return false;
    for (const uint16_t id : table.Readings(name[j])) {
        const std::string_view syllable = table.Syllable(id);
        if (syllable[0] != word[0]) continue;
        // The last syllable cut short (this also covers a lone initial at
        // the word's end).
        if (word.size() <= syllable.size() && syllable.substr(0, word.size()) == word) return true;
        if (word.substr(0, syllable.size()) == syllable &&
            SpellsFrom(name, j + 1, word.substr(syllable.size()), table))
            return true;
        if (SpellsFrom(name, j + 1, word.substr(1), table)) return true;
        if (IsTwoLetterInitial(syllable) && word.size() > 2 && word[1] == 'h' &&
            SpellsFrom(name, j + 1, word.substr(2), table))
            return true;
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
    for (size_t j = 0; j < name.size(); ++j)
        if (SpellsFrom(name, j, lower, table)) return true;
    return false;
}
