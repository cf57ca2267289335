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

namespace interpolated_search {

// The answer in (lo, hi] when keyAt(lo) < key <= keyAt(hi), with loKey and
// hiKey those two keys; lo may be -1, with loKey below every key.
template <typename KeyAt>
uint32_t Narrow(int64_t lo, uint32_t loKey, int64_t hi, uint32_t hiKey, uint32_t key, KeyAt keyAt) {
    auto probe = [&](int64_t at) {
        const uint32_t k = keyAt(uint32_t(at));
        if (k < key) {
            lo = at;
            loKey = k;
        } else {
            hi = at;
            hiKey = k;
        }
    };
    while (hi - lo > 1) {
        const int64_t before = hi - lo;
        // loKey < key <= hiKey, so the span is not zero and the guess lies
        // in [lo, hi]; it is kept inside the open range.
        const uint64_t span = uint64_t(hiKey) - loKey;
        int64_t guess = lo + int64_t(uint64_t(key - loKey) * uint64_t(before) / span);
        if (guess <= lo) guess = lo + 1;
        if (guess >= hi) guess = hi - 1;
        probe(guess);
        // A guess is seldom exact but mostly near: a second probe a little
        // way past it, towards the key, mostly closes the range around it.
        const int64_t reach = before / 32 + 1;
        if (lo == guess && hi - lo > reach + 1)
            probe(lo + reach);
        else if (hi == guess && hi - lo > reach + 1)
            probe(hi - reach);
        if (hi - lo > 1 && hi - lo > before / 2) probe(lo + (hi - lo) / 2);
    }
    return uint32_t(hi);
}

}  // namespace interpolated_search

// The first i in [0, n) with keyAt(i) >= key, or n when there is none.
// keyAt(0..n-1) must not descend.
template <typename KeyAt>
uint32_t FirstKeyAtOrAbove(uint32_t n, uint32_t key, KeyAt keyAt) {
    if (n == 0) return 0;
    const uint32_t first = keyAt(0);
    if (key <= first) return 0;
    const uint32_t last = keyAt(n - 1);
    if (key > last) return n;
    return interpolated_search::Narrow(0, first, int64_t(n) - 1, last, key, keyAt);
}

// The same when the caller knows already a key below (`below`, under key
// and under keyAt(0)) and that keyAt(n - 1) is `last`, at least key (n > 0):
// two probes fewer.
template <typename KeyAt>
uint32_t FirstKeyAtOrAboveBetween(uint32_t n, uint32_t key, uint32_t below, uint32_t last, KeyAt keyAt) {
    return interpolated_search::Narrow(-1, below, int64_t(n) - 1, last, key, keyAt);
}
