/*
 * Builds the transition table and the found-bit sets for a list of words, then runs stored names
 * through them. Build lays the words out as a trie, completes it breadth first with failure
 * transitions and, for a case-blind search, copies the lower-case columns onto the upper-case
 * ones. The matching methods only read next_, sets_ and initial_, so they need a Build that
 * returned true. They OR the sets of the states they reach into a found mask and report a match
 * when all its bits are one at the end.
 */
#include "search/automaton.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

namespace {

constexpr uint16_t kNoTransition = 0xFFFF;

}  // namespace

CSearchAutomaton::~CSearchAutomaton() { Release(); }

void CSearchAutomaton::Release() {
    PrivateHeap.Free(next_);
    PrivateHeap.Free(sets_);
    next_ = nullptr;
    sets_ = nullptr;
    stateCount_ = 0;
    wordCount_ = 0;
    lanes_ = 1;
    neverMatches_ = false;
}

bool CSearchAutomaton::Build(const PlainWord* words, bool caseSensitive) {
    Release();
    // The root plus one state per unit is an upper bound: "abc" and "abd" reserve 7 rows but use
    // 5, as they share the states of "a" and "ab".
    int maxStates = 1;
    for (const PlainWord* w = words; w; w = w->next) {
        ++wordCount_;
        maxStates += w->length;
    }
    lanes_ = wordCount_ <= 64 ? 1 : (wordCount_ + 63) / 64;
    // State numbers are 16 bits wide, with kNoTransition kept free.
    if (lanes_ > kMaxLanes || maxStates >= kNoTransition) return false;

    next_ = static_cast<uint16_t*>(PrivateHeap.AllocUnchecked(sizeof(uint16_t) * kRowWidth * maxStates));
    sets_ = static_cast<uint64_t*>(PrivateHeap.AllocUnchecked(sizeof(uint64_t) * lanes_ * maxStates));
    uint16_t* fail = static_cast<uint16_t*>(PrivateHeap.AllocUnchecked(sizeof(uint16_t) * maxStates));
    uint16_t* queue = static_cast<uint16_t*>(PrivateHeap.AllocUnchecked(sizeof(uint16_t) * maxStates));
    if (!next_ || !sets_ || !fail || !queue) {
        PrivateHeap.Free(fail);
        PrivateHeap.Free(queue);
        Release();
        return false;
    }
    for (int s = 0; s < maxStates; ++s) {
        uint16_t* row = next_ + s * kRowWidth;
        for (int c = 0; c < 32; ++c) row[c] = 0;  // control units: back to the root
        for (int c = 32; c < kRowWidth; ++c) row[c] = kNoTransition;
    }
    std::memset(sets_, 0, sizeof(uint64_t) * lanes_ * maxStates);
    // Bits that no word owns stay one, so the final test is the same for any word count: with 3
    // words initial_[0] ends in binary 000 and the name must supply those three bits.
    for (int l = 0; l < kMaxLanes; ++l) initial_[l] = ~uint64_t{0};

    // The trie of the words; word k (from 0) owns bit k of the found set.
    int states = 1;
    int k = 0;
    for (const PlainWord* w = words; w; w = w->next, ++k) {
        initial_[k >> 6] &= ~(uint64_t{1} << (k & 63));
        int s = 0;
        bool reachable = true;
        for (int i = 0; i < w->length; ++i) {
            const char16_t u = w->text[i];
            if (u < 32 || u >= kRowWidth) {
                reachable = false;
                break;
            }
            uint16_t& t = next_[s * kRowWidth + u];
            if (t == kNoTransition) t = static_cast<uint16_t>(states++);
            s = t;
        }
        if (!reachable) {
            // The word's bit is already cleared in initial_, and no state will set it.
            neverMatches_ = true;
            continue;
        }
        // OR, because equal words end in the same state and each needs its own bit there.
        sets_[s * lanes_ + (k >> 6)] |= uint64_t{1} << (k & 63);
    }
    stateCount_ = states;

    // Breadth first: every state's row is completed from its failure
    // state's row, which lies closer to the root and is complete already.
    int head = 0;
    int tail = 0;
    for (int c = 32; c < kRowWidth; ++c) {
        uint16_t& t = next_[c];
        if (t == kNoTransition) {
            t = 0;
        } else {
            fail[t] = 0;
            queue[tail++] = t;
        }
    }
    while (head < tail) {
        const int r = queue[head++];
        uint16_t* row = next_ + r * kRowWidth;
        const uint16_t* failRow = next_ + fail[r] * kRowWidth;
        for (int c = 32; c < kRowWidth; ++c) {
            if (row[c] == kNoTransition) {
                row[c] = failRow[c];
                continue;
            }
            const int t = row[c];
            // For "she" and "he", the state "sh" fails to "h", so "she" gets "he" as its failure
            // state and takes over its bit: reading "she" finds both words.
            fail[t] = failRow[c];
            for (int l = 0; l < lanes_; ++l) sets_[t * lanes_ + l] |= sets_[fail[t] * lanes_ + l];
            queue[tail++] = static_cast<uint16_t>(t);
        }
    }
    PrivateHeap.Free(fail);
    PrivateHeap.Free(queue);

    // The case-blind words hold no A..Z (the compile lowered them): reading
    // an upper-case letter must act as reading its lower-case one.
    if (!caseSensitive)
        for (int s = 0; s < states; ++s)
            for (int c = 'A'; c <= 'Z'; ++c) next_[s * kRowWidth + c] = next_[s * kRowWidth + c + 32];
    return true;
}

bool CSearchAutomaton::MatchesLanes(const uint8_t* bytes, int length) const {
    uint64_t found[kMaxLanes];
    for (int l = 0; l < lanes_; ++l) found[l] = initial_[l];
    uint32_t state = 0;
    int i = 0;
    while (i < length) {
        const uint8_t b = bytes[i];
        // A cut-off marker moves i past length, which simply ends the loop.
        if (b & 0x80) {
            state = 0;
            i += 3;
            continue;
        }
        // kRowWidth is 128 and b is below it, so the shift and OR give state * kRowWidth + b.
        state = next_[(state << 7) | b];
        for (int l = 0; l < lanes_; ++l) found[l] |= sets_[state * lanes_ + l];
        ++i;
    }
    uint64_t all = ~uint64_t{0};
    for (int l = 0; l < lanes_; ++l) all &= found[l];
    return all == ~uint64_t{0};
}

unsigned CSearchAutomaton::MatchesFour(const uint8_t* const names[4], const int lengths[4]) const {
    const uint64_t initial = initial_[0];
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    uint64_t f0 = initial, f1 = initial, f2 = initial, f3 = initial;
    const uint8_t* n0 = names[0];
    const uint8_t* n1 = names[1];
    const uint8_t* n2 = names[2];
    const uint8_t* n3 = names[3];
    const int common = std::min(std::min(lengths[0], lengths[1]), std::min(lengths[2], lengths[3]));
    int i = 0;
    // Runs only to the shortest length: a 0 among the lengths sends the other names through
    // finish, one after another.
    for (; i < common; ++i) {
        s0 = next_[(s0 << 7) | (n0[i] & 0x7F)];
        s1 = next_[(s1 << 7) | (n1[i] & 0x7F)];
        s2 = next_[(s2 << 7) | (n2[i] & 0x7F)];
        s3 = next_[(s3 << 7) | (n3[i] & 0x7F)];
        f0 |= sets_[s0];
        f1 |= sets_[s1];
        f2 |= sets_[s2];
        f3 |= sets_[s3];
    }
    // The rest of each longer name, one chain at a time.
    auto finish = [this, i](const uint8_t* n, int length, uint32_t s, uint64_t f) {
        for (int j = i; j < length; ++j) {
            s = next_[(s << 7) | (n[j] & 0x7F)];
            f |= sets_[s];
        }
        return f == ~uint64_t{0};
    };
    // Names 0 and 2 passing gives 1 | 4 = 5.
    return (finish(n0, lengths[0], s0, f0) ? 1u : 0u) | (finish(n1, lengths[1], s1, f1) ? 2u : 0u) |
           (finish(n2, lengths[2], s2, f2) ? 4u : 0u) | (finish(n3, lengths[3], s3, f3) ? 8u : 0u);
}
