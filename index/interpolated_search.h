// FirstKeyAtOrAbove: a lower bound over ascending unsigned 32-bit keys that
// guesses the place from the keys' values before it halves the range.
//
// Record keys of one volume spread fairly evenly over its record numbers,
// so a guess lands near the key; each probe of a large table is a cache
// miss, and a plain binary search over a million keys takes twenty of
// them. Every round is followed by a halving whenever it did not halve the
// range itself, so uneven keys (two volumes, far apart) cost at most three
// times the probes of a binary search.
#pragma once

#include <cstdint>

// The first i in [0, n) with keyAt(i) >= key, or n when there is none.
// keyAt(0..n-1) must not descend.
template <typename KeyAt>
uint32_t FirstKeyAtOrAbove(uint32_t n, uint32_t key, KeyAt keyAt) {
    if (n == 0) return 0;
    uint32_t lo = 0;
    uint32_t loKey = keyAt(lo);
    if (key <= loKey) return 0;
    uint32_t hi = n - 1;
    uint32_t hiKey = keyAt(hi);
    if (key > hiKey) return n;
    // keyAt(lo) < key <= keyAt(hi): the answer lies in (lo, hi].
    auto probe = [&](uint32_t at) {
        const uint32_t k = keyAt(at);
        if (k < key) {
            lo = at;
            loKey = k;
        } else {
            hi = at;
            hiKey = k;
        }
    };
    while (hi - lo > 1) {
        const uint32_t before = hi - lo;
        // loKey < key <= hiKey, so the span is not zero and the guess lies
        // in [lo, hi]; it is kept inside the open range.
        const uint64_t span = uint64_t(hiKey) - loKey;
        uint32_t guess = lo + uint32_t(uint64_t(key - loKey) * before / span);
        if (guess <= lo) guess = lo + 1;
        if (guess >= hi) guess = hi - 1;
        probe(guess);
        // A guess is seldom exact but mostly near: a second probe a little
        // way past it, towards the key, mostly closes the range around it.
        const uint32_t reach = before / 32 + 1;
        if (lo == guess && hi - lo > reach + 1)
            probe(lo + reach);
        else if (hi == guess && hi - lo > reach + 1)
            probe(hi - reach);
        if (hi - lo > 1 && hi - lo > before / 2) probe(lo + (hi - lo) / 2);
    }
    return hi;
}
