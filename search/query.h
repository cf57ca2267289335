// The query line: where it comes from, its extension part, and the compile
// of its name part into the current pattern of a case mode.
//
// Everything here runs inside RunSearch, on the one thread that runs
// searches (see search/run_search.h), and so needs no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "search/search_pattern.h"

constexpr int kExtensionPartUnits = 512;
constexpr int MaxExtensionIds = 64;
// The extension part is what follows the last "." when the dot and what
// follows it are at most this many units.
constexpr int kMaxExtensionPartWithDot = 4;

// The query, zero-terminated. SplitQuery fills it from the edit box; the
// companion mode's start-up fills it from the command line. The folded
// compile lowers A..Z in it in place.
extern char16_t QueryText[kQueryUnits];
// The extension part of the last interactive query, zero-terminated.
extern char16_t ExtensionPart[kExtensionPartUnits];
// Set by SplitQuery when the extension part differs from the one before.
extern int ExtensionChanged;

// The current patterns of the two case modes and the copies of the pattern
// of the last search that ran in each mode (defined with the other
// process-wide objects, in app/common/process_globals.cpp).
extern SearchPattern FoldedPattern;
extern SearchPattern ExactPattern;
extern SearchPattern LastFoldedPattern;
extern SearchPattern LastExactPattern;

// Reads the search edit box: writes at most capacity - 1 units and a zero
// into out and returns the units written. The window installs one that
// reads its edit control; the command-line search installs its query.
using SearchEditReader = std::function<int(char16_t* out, int capacity)>;
void SetSearchEditReader(SearchEditReader reader);  // null: the box reads as empty
// A reader for a box that holds text (cut to the buffer): the command-line
// search's query, and the tests' and benchmarks' typing.
void SetSearchEditText(std::u16string text);

// Interactive mode: reads the edit box into QueryText (at most 1023 units),
// cuts a short extension part off at the last dot into ExtensionPart,
// sets or clears ExtensionChanged, and turns a lone "*" into "*?".
void SplitQuery();

// Splits text (zero-terminated) into words at spaces and looks each up in
// the ExtensionTable; appends each found id not yet in ids, stopping when
// count reaches capacity. Returns whether text held at least one word.
bool LookUpExtensionWords(const char16_t* text, int32_t* ids, int capacity, int* count);

// Builds ExactPattern (caseSensitive) or FoldedPattern from QueryText.
bool CompilePattern(bool caseSensitive);

// The current pattern of a case mode and the last-run copy of that mode.
inline SearchPattern& CurrentPattern(bool caseSensitive) { return caseSensitive ? ExactPattern : FoldedPattern; }
inline SearchPattern& LastRunPattern(bool caseSensitive) {
    return caseSensitive ? LastExactPattern : LastFoldedPattern;
}
