// LanguageQuery: the compiled form of a line that uses the query language
// (search/query_language.h) or holds a pinyin word with the pinyin option
// on. Each term is one search word compiled on its own (a quoted word keeps
// its spaces), so a group of alternatives is tested term by term; a
// "regex:" line holds the compiled expression instead.
//
// Which text of an object each form reads:
//   word       the name (the base name, for files), as a plain line does;
//              with pinyin on, an ASCII-letter word also passes when the
//              readings of a run of the name's ideographs spell it
//   path word  the full path: the folder path and the whole name
//   regex      the whole name with its extension
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/name_regex.h"
#include "search/query_language.h"
#include "search/search_pattern.h"

struct LanguageTerm {
    SearchPattern pattern;  // the word in the case mode; empty when matchesAll
    bool matchesAll = false;  // stars only
    bool negated = false;
    bool matchesPath = false;
    bool pinyin = false;  // the word may also be spelt in pinyin
    int pathIndex = -1;   // for a path word: its place among the line's path words
    std::u16string word;   // as typed, for the pinyin test
};

struct LanguageGroup {
    std::vector<LanguageTerm> alternatives;
};

struct LanguageQuery {
    bool caseSensitive = false;
    bool isRegex = false;
    NameRegex regex;
    std::u16string regexText;  // the expression as typed
    std::vector<LanguageGroup> groups;
    bool needsPath = false;  // some term reads the full path
    int pathWords = 0;
};

// The texts of one object a language query reads. base and path are folded
// (A..Z lowered) when case does not matter; whole is as stored. path is
// null when the caller does not know it (the journal's single-name test).
struct NameForms {
    std::u16string_view base;
    std::u16string_view whole;
    const std::u16string_view* path = nullptr;
    // Or, instead of the path, whether it holds each path word (by
    // pathIndex; search/folder_path_words.h).
    const uint8_t* pathVerdicts = nullptr;
    // False when base holds ASCII units only, which no pinyin word spells.
    bool mayHoldIdeographs = true;
};

enum class Verdict { No, Yes, Unknown };

// Compiles a parsed line. Returns null and sets error (for the status bar)
// when the line cannot be searched.
std::shared_ptr<const LanguageQuery> CompileLanguage(const QueryLine& line, bool caseSensitive, bool pinyin,
                                                     std::string& error);

// Whether the object passes; Unknown only when a path word decides and
// forms.path is null.
Verdict EvaluateLanguage(const LanguageQuery& query, const NameForms& forms);

// Lowers A..Z in place, as the plain search folds.
void FoldAsciiLetters(std::u16string& text);
