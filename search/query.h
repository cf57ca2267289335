// Query: what one search looks for, built once from the line the user typed
// (or the companion's extension words) and read by everything that searches
// or tests a name against it. It holds its parsed words: the compiled name
// pattern and the extension ids the extension part names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/language_query.h"
#include "search/search_pattern.h"

constexpr int kExtensionPartUnits = 512;
constexpr int MaxExtensionIds = 64;
// The extension part is what follows the last "." when the dot and what
// follows it are at most this many units, or when that text holds no space
// and the ExtensionTable knows it (the index splits off extensions of every
// length, so "report.docx" must reach the extension filter as well).
constexpr int kMaxExtensionPartWithDot = 4;

// The options of the window's menu.
struct QueryOptions {
    bool caseSensitive = false;
    bool searchFolders = true;  // folders and files are never both off
    bool searchFiles = true;
    // A word of ASCII letters may also be spelt by the pinyin readings of
    // a name's ideographs (search/pinyin_match.h).
    bool pinyin = false;
};

struct Query {
    // The name part, zero units excluded: the typed line cut at 1023 units,
    // without the extension part, stars alone ("*", "** *") made "*?", A..Z
    // lowered when the case does not matter (the form the compile leaves it
    // in).
    std::u16string nameText;
    // What followed the last dot, as typed: 0 to 3 units, or a known
    // extension of any length.
    std::u16string extensionPart;
    QueryOptions options;
    // The companion mode: nameText is a list of extension words (or starts
    // with "*": every file); only files are listed and no pattern is used.
    bool extensionsOnly = false;

    // The compiled name part, and whether it can match some name.
    SearchPattern pattern;
    bool compiled = false;
    // The extension filter: on when the extension part (or the companion's
    // text) holds a word; extensionIds are the known extensions it names.
    bool hasExtensionFilter = false;
    std::vector<int32_t> extensionIds;

    // The query language's form of the name part: set when the line uses an
    // operator, or holds a pinyin word with the pinyin option on; null for
    // a plain line, which the pattern alone decides. nameText then holds
    // the name part as typed.
    std::shared_ptr<const LanguageQuery> language;
    // Why the line cannot be searched, for the status bar ("" when it can).
    std::string error;

    // False when the search can find nothing: the name part did not
    // compile, or the extension words name no known extension.
    bool CanMatch() const {
        if (!error.empty()) return false;
        if (hasExtensionFilter && extensionIds.empty()) return false;
        return extensionsOnly || compiled || language != nullptr;
    }
};

// The length of the extension part of a line (what follows its last dot),
// or -1 when the line stays whole: a short tail always splits, a longer one
// only when it holds no space and is a known extension.
int ExtensionPartLength(std::u16string_view line);

// The interactive query: splits the extension part off at the last dot,
// compiles the rest in the mode the options give and looks the extension
// words up in the ExtensionTable. The text ends at its first zero unit or
// after 1023 units.
Query ParseQuery(std::u16string_view typed, const QueryOptions& options);

// The companion's query: text is a list of extension words, or begins with
// "*" for every file; folders are never listed and the case never matters.
Query ParseExtensionQuery(std::u16string_view text);

// Splits text (zero-terminated) into words at spaces and looks each up in
// the ExtensionTable; appends each found id not yet in ids, stopping when
// count reaches capacity. Returns whether text held at least one word.
bool LookUpExtensionWords(const char16_t* text, int32_t* ids, int capacity, int* count);
