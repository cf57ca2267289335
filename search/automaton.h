// CSearchAutomaton: the table-driven multi-word automaton of the
// AutomatonMatcher. It reads stored CompactName bytes directly, one table
// look-up per byte whatever the number of words, and tells whether every
// plain word occurs somewhere in the name (also inside longer words and
// overlapping each other).
//
// States are the prefixes of the words (at most 1 + the sum of their
// lengths, state 0 the root). Each row holds 128 transitions: the ASCII
// units of the words' alphabet, with failure transitions filled in breadth
// first, so no failure link is followed while matching. Units below 32 lead
// back to the root, so a word holding such a unit is never found. In the
// case-blind search the rows for A..Z repeat those for a..z, which folds the
// name without a FoldTable look-up per byte. A marker byte (0x80 or more)
// and its two unit bytes lead back to the root.
//
// Every word has its own bit in the found set (lanes of 64 bits), so a query
// of any number of words needs each of them.
#pragma once

#include <cstdint>

#include "search/search_pattern.h"

class CSearchAutomaton {
public:
    static constexpr int kRowWidth = 128;
    static constexpr int kMaxLanes = (kQueryUnits / 2 + 63) / 64;  // 512 one-unit words at most

    CSearchAutomaton() = default;
    ~CSearchAutomaton();
    CSearchAutomaton(const CSearchAutomaton&) = delete;
    CSearchAutomaton& operator=(const CSearchAutomaton&) = delete;

    // Builds from the plain words (units below 128). False when the tables
    // cannot be allocated, or the words are too many or too long for them.
    bool Build(const PlainWord* words, bool caseSensitive);
    // A word holds a unit below 32: no name can hold every word.
    bool NeverMatches() const { return neverMatches_; }

    bool Matches(const uint8_t* bytes, int length) const {
        return lanes_ == 1 ? MatchesOneLane(bytes, length) : MatchesLanes(bytes, length);
    }

    // Four names of ASCII bytes at once (a length of 0 leaves a lane out);
    // bit k of the result is set when name k holds every word. Four
    // independent chains of look-ups keep the core busy while each waits
    // for its load. Only for an automaton of one lane (64 words or fewer).
    // The bytes are taken modulo 128: a name whose record claims ASCII but
    // holds a marker byte (a damaged index) stays inside the table.
    unsigned MatchesFour(const uint8_t* const names[4], const int lengths[4]) const;
    bool SingleLane() const { return lanes_ == 1; }

    int StateCount() const { return stateCount_; }
    int WordCount() const { return wordCount_; }

private:
    bool MatchesOneLane(const uint8_t* bytes, int length) const {
        uint64_t found = initial_[0];
        uint32_t state = 0;
        int i = 0;
        while (i < length) {
            const uint8_t b = bytes[i];
            if (b & 0x80) {
                state = 0;
                i += 3;
                continue;
            }
            state = next_[(state << 7) | b];
            found |= sets_[state];
            ++i;
        }
        return found == ~uint64_t{0};
    }
    bool MatchesLanes(const uint8_t* bytes, int length) const;
    void Release();

    uint16_t* next_ = nullptr;  // stateCount_ rows of kRowWidth
    uint64_t* sets_ = nullptr;  // stateCount_ x lanes_: the words that end in each state
    uint64_t initial_[kMaxLanes] = {};
    int lanes_ = 1;
    int stateCount_ = 0;
    int wordCount_ = 0;
    bool neverMatches_ = false;
};
