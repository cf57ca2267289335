// A first look at a record's stored name for a word of stored bytes: do two
// of the word's bytes, `distance` apart, occur that far apart anywhere in
// the name? A word that occurs has them, so "no" is final; a "yes" goes to
// the exact test. Sixteen name positions at a time with SSE2 (every x86-64
// build), a plain loop elsewhere and for names too short for a window.
#pragma once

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
// for some q. `name` must be a record's name: a window may start up to
// kNameHeadBytes before it (never past its end).
inline bool HoldsStoredPairPlain(const uint8_t* name, int length, const StoredBytePair& pair) {
    for (int q = 0; q + pair.distance < length; ++q)
        if (name[q] == pair.first && name[q + pair.distance] == pair.second) return true;
    return false;
}

inline bool HoldsStoredPair(const uint8_t* name, int length, const StoredBytePair& pair) {
#if defined(__SSE2__)
    constexpr int kWindow = 16;
    if (length < kWindow - kNameHeadBytes) return HoldsStoredPairPlain(name, length, pair);
    const __m128i first = _mm_set1_epi8(static_cast<char>(pair.first));
    const __m128i second = _mm_set1_epi8(static_cast<char>(pair.second));
    const int d = pair.distance;
    // Bit k: at[k] is first and at[k + d] second, for k + d < 16.
    auto pairs = [&](const uint8_t* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const uint32_t a = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, first)));
        const uint32_t b = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, second)));
        return a & (b >> d);
    };
    // A window at s answers for q = s .. s + 15 - d.
    int s = 0;
    for (; s + kWindow <= length; s += kWindow - d)
        if (pairs(name + s)) return true;
    if (s + d >= length) return false;
    // The rest, q = s .. length - 1 - d, from the window that ends with the
    // name; its positions before s (or before the name) are dropped.
    const int start = length - kWindow;
    return (pairs(name + start) >> (s - start)) != 0;
#else
    return HoldsStoredPairPlain(name, length, pair);
#endif
}
