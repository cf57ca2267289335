#include "search/automaton.h"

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
            neverMatches_ = true;
            continue;
        }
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
        if (b & 0x80) {
            state = 0;
            i += 3;
            continue;
        }
        state = next_[(state << 7) | b];
        for (int l = 0; l < lanes_; ++l) found[l] |= sets_[state * lanes_ + l];
        ++i;
    }
    uint64_t all = ~uint64_t{0};
    for (int l = 0; l < lanes_; ++l) all &= found[l];
    return all == ~uint64_t{0};
}
