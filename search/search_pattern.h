// SearchPattern: the compiled form of the name part of a query.
//
// The line is split into words at spaces (U+0020 only). Every word must be
// satisfied by the name (the base name, for files):
//   plain word  (no "?", no "*")  occurs somewhere in the name;
//   fixed word  ("?", no "*")     matches the whole name position by position;
//   star word   ("*", no "?")     matches the whole name as a wildcard;
//   wild word   ("*" and "?")     likewise, "?" being exactly one unit.
// Only ASCII A..Z are ever folded.
//
// AddWord keeps three invariants so that contradictions fail the compile
// before any pass over the index: every plain word fits the fixed word, the
// fixed word is at least as long as the minimal length of every star and
// wild word, and a plain word contained in a listed word at least as long is
// not stored.
#pragma once

#include <cstdint>

constexpr int kQueryUnits = 1024;  // the query line and every word record, with the zero
constexpr int kWordUnits = 1024;

struct PlainWord {
    int32_t length;
    char16_t text[kWordUnits];  // the word and a zero
    PlainWord* next;
};

constexpr uint32_t kHeadAnchored = 1;  // the word does not begin with "*"
constexpr uint32_t kTailAnchored = 2;  // the word does not end with "*"

struct GlobWord {
    uint32_t flags;
    int32_t starCount;          // "*" kept in text
    int32_t length;             // units in text
    char16_t text[kWordUnits];  // runs of "*" reduced to one, then a zero
    GlobWord* next;

    int MinLength() const { return length - starCount; }
};

// Kind bits for AddWord.
constexpr int kWordHasQuestion = 1;
constexpr int kWordHasStar = 2;

struct SearchPattern {
    PlainWord* plainWords = nullptr;  // longest first; equal lengths in order added
    PlainWord* fixedWord = nullptr;
    GlobWord* starWords = nullptr;  // last added first
    GlobWord* wildWords = nullptr;  // last added first
    int32_t asciiOnly = 1;

    SearchPattern() = default;
    ~SearchPattern();
    SearchPattern(const SearchPattern&) = delete;
    SearchPattern& operator=(const SearchPattern&) = delete;
    // Moving hands the words over; the source is left empty.
    SearchPattern(SearchPattern&& other) noexcept;
    SearchPattern& operator=(SearchPattern&& other) noexcept;

    bool HasFixedWord() const { return fixedWord != nullptr; }
    bool HasStarWords() const { return starWords != nullptr; }
    bool HasWildWords() const { return wildWords != nullptr; }
    bool HasPlainWords() const { return plainWords != nullptr; }
    bool IsEmpty() const { return !fixedWord && !plainWords && !starWords && !wildWords; }
};

// Adds one word of `length` units (kind: kWordHasQuestion | kWordHasStar;
// starCount: the "*" in text). Returns whether the pattern can still match
// some name. A word longer than kWordUnits - 1 units cannot be stored and
// fails (a query line never holds one).
bool AddWord(SearchPattern& pattern, int kind, int length, const char16_t* text, int starCount);

// Builds the pattern from a zero-terminated query of at most
// kQueryUnits - 1 units. caseSensitive 0 lowers A..Z in `query` in place.
// Fails when a word makes the pattern unsatisfiable or when the query holds
// no word at all; a query of stars only succeeds with an empty pattern.
bool CompilePatternFrom(SearchPattern& target, char16_t* query, bool caseSensitive);

void ResetPattern(SearchPattern& pattern);
void CopyPattern(SearchPattern& target, const SearchPattern& source);
bool PatternsEqual(const SearchPattern& a, const SearchPattern& b);

// Whether needle occurs as a run of equal units in haystack.
bool ContainsUnits(const char16_t* haystack, int haystackLength, const char16_t* needle, int needleLength);
// The same, but a "?" in the haystack accepts any unit of the needle.
bool FitsFixedWord(const char16_t* haystack, int haystackLength, const char16_t* needle, int needleLength);
