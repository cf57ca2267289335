/*
 * Compiles query text into words sorted by kind: plain words, at most one fixed word, star words
 * and words with both wildcards. CompilePatternFrom splits the text and AddWord files each piece,
 * checking it against those already there, so that many words that cannot hold together fail the
 * compile early. The pattern owns its list nodes: moving hands them over, CopyPattern duplicates
 * them and ResetPattern frees them.
 */
#include "search/search_pattern.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Word records come one by one from the general heap; a failed allocation
// gives null (no exception), which AddWord reports as a failed compile.
template <typename Word>
Word* NewWord() {
    return new (std::nothrow) Word;
}

bool UnitsEqual(const char16_t* a, const char16_t* b, int length) {
    return std::memcmp(a, b, sizeof(char16_t) * static_cast<size_t>(length)) == 0;
}

// False when the word cannot lie in the fixed word, or memory ran out; true also when a listed
// word covers it. The list runs from longest to shortest, so only the words before the insertion
// point can contain the new one. The check goes one way: "abc ab" keeps one word, "ab abc" keeps
// both.
bool AddPlainWord(SearchPattern& pattern, int length, const char16_t* text) {
    if (PlainWord* fixed = pattern.fixedWord) {
        // Fixed "a?c" refuses "bd", which fits at neither start, but takes "bc".
        if (!FitsFixedWord(fixed->text, fixed->length, text, length)) return false;
        // A plain word as long as the fixed word is the whole name: its units
        // resolve the fixed word's "?".
        if (length == fixed->length) std::memcpy(fixed->text, text, sizeof(char16_t) * length);
    }
    // Walk the words at least as long; a word one of them contains adds
    // nothing. The new word goes after the last of them.
    PlainWord** link = &pattern.plainWords;
    while (*link && (*link)->length >= length) {
        if (ContainsUnits((*link)->text, (*link)->length, text, length)) return true;
        link = &(*link)->next;
    }
    PlainWord* word = NewWord<PlainWord>();
    if (!word) return false;
    word->length = length;
    std::memcpy(word->text, text, sizeof(char16_t) * length);
    word->text[length] = 0;
    word->next = *link;
    *link = word;
    return true;
}

// A word with "?" and no "*" spans the whole name, so two of them must have the same length and
// agree unit by unit. They merge into one: "a?c" and "?bc" give "abc". A merge that fails may have
// changed some units already, so the pattern is not to be used after false.
bool AddFixedWord(SearchPattern& pattern, int length, const char16_t* text) {
    if (PlainWord* fixed = pattern.fixedWord) {
        if (fixed->length != length) return false;
        for (int i = 0; i < length; ++i) {
            if (fixed->text[i] == u'?')
                fixed->text[i] = text[i];
            else if (text[i] != u'?' && text[i] != fixed->text[i])
                return false;
        }
        return true;
    }
    // Words come in any order, so the first fixed word is tested against those already listed.
    for (const PlainWord* w = pattern.plainWords; w; w = w->next)
        if (!FitsFixedWord(text, length, w->text, w->length)) return false;
    for (const GlobWord* w = pattern.starWords; w; w = w->next)
        if (w->MinLength() > length) return false;
    for (const GlobWord* w = pattern.wildWords; w; w = w->next)
        if (w->MinLength() > length) return false;
    PlainWord* word = NewWord<PlainWord>();
    if (!word) return false;
    word->length = length;
    std::memcpy(word->text, text, sizeof(char16_t) * length);
    word->text[length] = 0;
    // ResetPattern frees the fixed word as a list, which needs this null.
    word->next = nullptr;
    pattern.fixedWord = word;
    return true;
}

bool AddGlobWord(GlobWord*& list, const SearchPattern& pattern, int length, const char16_t* text, int starCount) {
    if (starCount >= length) return true;  // only stars: matches everything, adds nothing
    // Each unit but the stars needs one of the name's: "ab*cd" needs 4, too many for a fixed word
    // of 3.
    if (pattern.fixedWord && pattern.fixedWord->length < length - starCount) return false;
    GlobWord* word = NewWord<GlobWord>();
    if (!word) return false;
    word->flags = 0;
    if (text[0] != u'*') word->flags |= kHeadAnchored;
    if (text[length - 1] != u'*') word->flags |= kTailAnchored;
    int kept = 0;
    int stars = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == u'*') {
            // A run of stars shrinks to one: "a**b" is kept as "a*b", with length 3 and one star,
            // and so compares equal to it.
            if (kept > 0 && word->text[kept - 1] == u'*') continue;
            ++stars;
        }
        word->text[kept++] = text[i];
    }
    word->text[kept] = 0;
    word->length = kept;
    word->starCount = stars;
    word->next = list;
    list = word;
    return true;
}

template <typename Word>
void FreeWords(Word*& list) {
    while (Word* w = list) {
        list = w->next;
        delete w;
    }
}

template <typename Word>
void CopyWords(Word*& target, const Word* source) {
    Word** link = &target;
    for (const Word* w = source; w; w = w->next) {
        Word* copy = NewWord<Word>();
        if (!copy) return;  // a short copy only makes the next run go ahead
        std::memcpy(copy, w, sizeof(Word));
        // The raw copy also took the source's next pointer. If a later allocation failed, it would
        // stay, and both patterns would free the same nodes.
        copy->next = nullptr;
        *link = copy;
        link = &copy->next;
    }
}

// Compares by position, so the same words in another order can count as different.
bool PlainWordsEqual(const PlainWord* a, const PlainWord* b) {
    for (; a && b; a = a->next, b = b->next)
        if (a->length != b->length || !UnitsEqual(a->text, b->text, a->length)) return false;
    return !a && !b;
}

bool GlobWordsEqual(const GlobWord* a, const GlobWord* b) {
    for (; a && b; a = a->next, b = b->next)
        if (a->flags != b->flags || a->starCount != b->starCount || a->length != b->length ||
            !UnitsEqual(a->text, b->text, a->length))
            return false;
    return !a && !b;
}

}  // namespace

SearchPattern::~SearchPattern() { ResetPattern(*this); }

// The assignment first frees what this pattern holds, so its lists must start out null.
SearchPattern::SearchPattern(SearchPattern&& other) noexcept { *this = std::move(other); }

SearchPattern& SearchPattern::operator=(SearchPattern&& other) noexcept {
    if (this == &other) return *this;
    ResetPattern(*this);
    plainWords = std::exchange(other.plainWords, nullptr);
    fixedWord = std::exchange(other.fixedWord, nullptr);
    starWords = std::exchange(other.starWords, nullptr);
    wildWords = std::exchange(other.wildWords, nullptr);
    asciiOnly = std::exchange(other.asciiOnly, 1);
    return *this;
}

bool AddWord(SearchPattern& pattern, int kind, int length, const char16_t* text, int starCount) {
    // The adders write a zero at text[length], so the length must stay below kWordUnits.
    if (length <= 0 || length >= kWordUnits) return false;
    switch (kind) {
        case 0:
            return AddPlainWord(pattern, length, text);
        case kWordHasQuestion:
            return AddFixedWord(pattern, length, text);
        case kWordHasStar:
            return AddGlobWord(pattern.starWords, pattern, length, text, starCount);
        default:
            return AddGlobWord(pattern.wildWords, pattern, length, text, starCount);
    }
}

// Lowers A to Z in the caller's buffer itself unless caseSensitive; units from 128 up stay as they
// are and clear asciiOnly for the whole pattern. False for a blank query or a word that cannot be
// added; the words before it then stay in target.
bool CompilePatternFrom(SearchPattern& target, char16_t* query, bool caseSensitive) {
    ResetPattern(target);
    int i = 0;
    bool anyWord = false;
    while (i < kQueryUnits && query[i] == u' ') ++i;
    while (i < kQueryUnits && query[i] != 0) {
        const int start = i;
        int kind = 0;
        int stars = 0;
        for (; i < kQueryUnits && query[i] != 0 && query[i] != u' '; ++i) {
            char16_t& unit = query[i];
            if (unit == u'?') {
                kind |= kWordHasQuestion;
            } else if (unit == u'*') {
                kind |= kWordHasStar;
                ++stars;
            } else if (unit >= 128) {
                target.asciiOnly = 0;
            } else if (!caseSensitive && unit >= u'A' && unit <= u'Z') {
                unit = static_cast<char16_t>(unit + 32);
            }
        }
        // A query without its zero within kQueryUnits ends at the buffer's end.
        if (!AddWord(target, kind, i - start, query + start, stars)) return false;
        // Set even when AddWord kept nothing: "*" compiles to an empty pattern and returns true.
        anyWord = true;
        while (i < kQueryUnits && query[i] == u' ') ++i;
    }
    return anyWord;
}

void ResetPattern(SearchPattern& pattern) {
    FreeWords(pattern.plainWords);
    FreeWords(pattern.fixedWord);
    FreeWords(pattern.starWords);
    FreeWords(pattern.wildWords);
    pattern.asciiOnly = 1;
}

void CopyPattern(SearchPattern& target, const SearchPattern& source) {
    // Resetting the target would free the source's words.
    if (&target == &source) return;
    ResetPattern(target);
    target.asciiOnly = source.asciiOnly;
    CopyWords(target.plainWords, source.plainWords);
    CopyWords(target.fixedWord, source.fixedWord);
    CopyWords(target.starWords, source.starWords);
    CopyWords(target.wildWords, source.wildWords);
}

bool PatternsEqual(const SearchPattern& a, const SearchPattern& b) {
    return a.asciiOnly == b.asciiOnly && PlainWordsEqual(a.plainWords, b.plainWords) &&
           PlainWordsEqual(a.fixedWord, b.fixedWord) && GlobWordsEqual(a.starWords, b.starWords) &&
           GlobWordsEqual(a.wildWords, b.wildWords);
}

bool ContainsUnits(const char16_t* haystack, int haystackLength, const char16_t* needle, int needleLength) {
    if (haystackLength < needleLength) return false;
    if (needleLength <= 0) return true;
    const char16_t first = needle[0];
    for (int start = 0; start <= haystackLength - needleLength; ++start) {
        if (haystack[start] != first) continue;
        if (UnitsEqual(haystack + start + 1, needle + 1, needleLength - 1)) return true;
    }
    return false;
}

// Whether needle fits somewhere in haystack, where only a "?" of the haystack stands for any unit.
// In "a?c", "xc" fits at 1.
bool FitsFixedWord(const char16_t* haystack, int haystackLength, const char16_t* needle, int needleLength) {
    if (haystackLength < needleLength) return false;
    for (int start = 0; start <= haystackLength - needleLength; ++start) {
        int i = 0;
        while (i < needleLength && (haystack[start + i] == u'?' || haystack[start + i] == needle[i])) ++i;
        if (i == needleLength) return true;
    }
    return false;
}
