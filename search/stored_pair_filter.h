// A first look at a record's stored name for a word of stored bytes: do two
// of the word's bytes, `distance` apart, occur that far apart anywhere in
// the name? A word that occurs has them, so "no" is final; a "yes" goes to
// the exact test. Sixteen name positions at a time with SSE2 (every x86-64
// build), a plain loop elsewhere and for names too short for a window.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "index/records.h"

struct StoredBytePair {
    uint8_t first = 0;
    uint8_t second = 0;
    int distance = 1;  // 1..kMaxPairDistance
};
constexpr int kMaxPairDistance = 15;

// Whether name[q] == pair.first and name[q + pair.distance] == pair.second
// for some q: the straightforward loop.
inline bool HoldsStoredPairPlain(const uint8_t* name, int length, const StoredBytePair& pair) {
    for (int q = 0; q + pair.distance < length; ++q)
        if (name[q] == pair.first && name[q + pair.distance] == pair.second) return true;
    return false;
}

class CStoredPairFilter {
public:
    CStoredPairFilter() = default;
    explicit CStoredPairFilter(const StoredBytePair& pair) : pair_(pair) {
#if defined(__SSE2__)
        first_ = _mm_set1_epi8(static_cast<char>(pair.first));
        second_ = _mm_set1_epi8(static_cast<char>(pair.second));
#endif
    }

    // HoldsStoredPairPlain's answer. `name` must be a record's name: a
    // window may start up to kNameHeadBytes before it (never past its end).
    // Inlined into the walks: it runs once per non-ASCII name.
    [[gnu::always_inline]] bool MayHold(const uint8_t* name, int length) const {
#if defined(__SSE2__)
        const int d = pair_.distance;
        if (length >= kWindow - kNameHeadBytes && length <= 2 * kWindow - d) {
            // Most names: two windows that end with the name, the later
            // answering for q = length - 16 .. length - 1 - d and the earlier
            // for the positions before; a window that would start too far
            // before the name starts at the head's first byte. Positions
            // before the name are dropped. No branch on the length, which
            // varies from name to name.
            const int late = length - kWindow;
            const int early = std::max(late - (kWindow - d), -kNameHeadBytes);
            const uint32_t a = Pairs(name + late) >> std::max(0, -late);
            const uint32_t b = Pairs(name + early) >> std::max(0, -early);
            return (a | b) != 0;
        }
        return MayHoldShortOrLong(name, length);
#else
        return HoldsStoredPairPlain(name, length, pair_);
#endif
    }

private:
#if defined(__SSE2__)
    static constexpr int kWindow = 16;

    // The names too short for a window, and those longer than two.
    bool MayHoldShortOrLong(const uint8_t* name, int length) const {
        if (length < kWindow - kNameHeadBytes) return HoldsStoredPairPlain(name, length, pair_);
        const int d = pair_.distance;
        // A window at s answers for q = s .. s + 15 - d.
        int s = 0;
        for (; s + kWindow <= length; s += kWindow - d)
            if (Pairs(name + s)) return true;
        if (s + d >= length) return false;
        // The rest, q = s .. length - 1 - d, from the window that ends with
        // the name; its positions before s are dropped.
        const int start = length - kWindow;
        return (Pairs(name + start) >> (s - start)) != 0;
    }

    // Bit k: at[k] is the first byte and at[k + d] the second, for k + d < 16.
    uint32_t Pairs(const uint8_t* at) const {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto a = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, first_)));
        const auto b = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, second_)));
        return a & (b >> pair_.distance);
    }
    __m128i first_ = _mm_setzero_si128();
    __m128i second_ = _mm_setzero_si128();
#endif
    StoredBytePair pair_;
};
