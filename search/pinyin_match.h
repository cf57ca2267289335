// Whether a name holds a run of ideographs that a pinyin word spells: each
// ideograph by one of its readings, whole or by its initial (the first
// letter, or zh/ch/sh), and the last one possibly cut short. So wenjian,
// wj, wenj and wjian all spell 文件; xing and hang both spell 行.
//
// Readings carry no case, so the word is compared without regard to ASCII
// case. A word that is not made of ASCII letters alone spells nothing.
#pragma once

#include <string_view>

#include "search/pinyin_table.h"

// A word of ASCII letters only (what a pinyin word may be).
bool IsPinyinWord(std::u16string_view word);

bool PinyinSpells(std::u16string_view name, std::u16string_view word, const PinyinTable& table);
