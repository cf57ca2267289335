// The plain-word test of a run of list slots: which of the records the
// slots refer to hold every word.
//
// One by one, each record's name goes to the word scan (ASCII) or the
// automaton (names with a marker byte). Records lie packed in pool memory,
// and after a load they were carved in list order, so neighbouring slots
// mostly refer to records back to back: the records of such a stretch are
// scanned at once, as one range of raw bytes (headers and small holes
// included), for the word tried first. Each hit maps back to the record
// holding it; a hit not wholly inside that record's name bytes is no hit,
// and the record of a real hit is then tested for the other words (or
// whole by the automaton, for a name with a marker byte). With AVX2 the
// filter and the mapping share one loop, so a common word's many hits cost
// no call each. A record without a hit lacks the first word: the automaton, too, finds an ASCII word only as a run of
// equal bytes outside any marker. Stretches of fewer than
// kMinStretchRecords records go one by one, so records spread over memory
// (after a scan, or many journal changes) cost what they cost before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "search/automaton.h"
#include "search/word_scan.h"

namespace word_scan_slots {

// A slot joins the stretch of the one before when its record starts
// 1..kStretchStepBytes bytes after that record's start. A step below a
// page means every byte in between lies on the page of one of the two
// records, so reading it never faults; the bound also keeps the holes read
// for nothing small.
constexpr int kStretchStepShift = 9;
constexpr uintptr_t kStretchStepBytes = uintptr_t{1} << kStretchStepShift;  // 512
static_assert(kStretchStepBytes < 4096, "a step stays within a neighbouring page");
constexpr uint32_t kMinStretchRecords = 4;

inline uintptr_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Nonzero when slot j does not join the stretch of slot j - 1.
inline uintptr_t StepBreaks(void* const* slots, uint32_t j) {
    return (AddressOf(slots[j]) - AddressOf(slots[j - 1]) - 1) >> kStretchStepShift;
}

// How many slots from `first` on form a stretch (at least 1).
inline uint32_t StretchLength(void* const* slots, uint32_t first, uint32_t n) {
    uint32_t j = first + 1;
    // Eight steps at a time, without a branch for each: most slots join.
    for (; j + 8 <= n; j += 8) {
        void* const* p = slots + j;
        uintptr_t breaks = 0;
        for (int i = 0; i < 8; ++i) breaks |= AddressOf(p[i]) - AddressOf(p[i - 1]) - 1;
        if (breaks >> kStretchStepShift) break;
    }
    while (j < n && !StepBreaks(slots, j)) ++j;
    return j - first;
}

#if defined(__x86_64__) || defined(__i386__)
// The same with four steps to a vector, for a CPU with AVX2.
__attribute__((target("avx2"))) inline uint32_t StretchLengthAvx2(void* const* slots, uint32_t first, uint32_t n) {
    static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "addresses of 4 or 8 bytes");
    uint32_t j = first + 1;
    if constexpr (sizeof(void*) == 8) {
        const __m256i one = _mm256_set1_epi64x(1);
        for (; j + 8 <= n; j += 8) {
            void* const* p = slots + j;
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3));
            const __m256i steps = _mm256_or_si256(_mm256_sub_epi64(_mm256_sub_epi64(a0, b0), one),
                                                  _mm256_sub_epi64(_mm256_sub_epi64(a1, b1), one));
            const __m256i breaks = _mm256_srli_epi64(steps, kStretchStepShift);
            if (!_mm256_testz_si256(breaks, breaks)) break;
        }
    }
    while (j < n && !StepBreaks(slots, j)) ++j;
    return j - first;
}
#endif

// StretchLength, the AVX2 form when avx2 (which this CPU then runs).
inline uint32_t StretchLengthAt(bool avx2, void* const* slots, uint32_t first, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    if (avx2) return StretchLengthAvx2(slots, first, n);
#else
    (void)avx2;
#endif
    return StretchLength(slots, first, n);
}

// The last slot at or after `from` whose record starts at or before `at`
// (slots ascend in address; slots[from] starts at or before `at`).
inline uint32_t SlotHolding(void* const* slots, uint32_t from, uint32_t n, uintptr_t at) {
    constexpr uint32_t kLinear = 8;  // hits of common words lie close together
    uint32_t i = from;
    for (uint32_t k = 0; k < kLinear; ++k) {
        if (i + 1 >= n || AddressOf(slots[i + 1]) > at) return i;
        ++i;
    }
    // Then steps that double while they stay at or before `at`, so the
    // search after them spans about as far as the hit lies.
    uint32_t step = kLinear;
    while (i + step < n && AddressOf(slots[i + step]) <= at) {
        i += step;
        step *= 2;
    }
    void* const* after = std::upper_bound(slots + i + 1, slots + std::min(n, i + step), at,
                                          [](uintptr_t a, void* s) { return a < AddressOf(s); });
    return static_cast<uint32_t>(after - slots) - 1;
}

}  // namespace word_scan_slots

// passed[k] = whether slots[k]'s record holds every word, one name at a
// time; records whose names are shorter than minimalBytes fail at once.
template <typename Record>
void TestSlotsOneByOne(CAsciiWordScan& scan, const CSearchAutomaton& automaton, int minimalBytes,
                       void* const* slots, uint32_t n, uint8_t* passed) {
    constexpr uint32_t kBatch = 256;
    constexpr uint32_t kPrefetchAhead = 8;
    const uint8_t* names[kBatch];
    int32_t lengths[kBatch];
    uint16_t slotOf[kBatch];
    uint8_t holds[kBatch];
    for (uint32_t start = 0; start < n; start += kBatch) {
        const uint32_t count = std::min(kBatch, n - start);
        int ascii = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (k + kPrefetchAhead < count) __builtin_prefetch(slots[start + k + kPrefetchAhead]);
            const Record* r = static_cast<const Record*>(slots[start + k]);
            const int length = r->NameLength();
            passed[start + k] = 0;
            if (length < minimalBytes) continue;
            if (r->IsNonAscii()) {
                passed[start + k] = automaton.Matches(r->NameBytes(), length);
                continue;
            }
            names[ascii] = r->NameBytes();
            lengths[ascii] = length;
            slotOf[ascii] = static_cast<uint16_t>(k);
            ++ascii;
        }
        scan.MatchMany(names, lengths, ascii, holds);
        for (int j = 0; j < ascii; ++j) passed[start + slotOf[j]] = holds[j];
    }
}

// A record of the stretch holds a hit of `word` at `hit`, which lies
// wholly inside its name: passed[slot] gets its answer.
template <typename Record>
void DecideHolder(CAsciiWordScan& scan, const CSearchAutomaton& automaton, int minimalBytes, const ScanWord& word,
                  const Record* r, uint8_t* passed) {
    const int length = r->NameLength();
    if (length < minimalBytes) return;
    const uint8_t* name = r->NameBytes();
    if (r->IsNonAscii())
        *passed = automaton.Matches(name, length);
    else  // a test may have moved another word to the front
        *passed = scan.TriesFirst(word) ? scan.MatchesOthers(name, length) : scan.Matches(name, length);
}

// TestStretch's answers from the slot `slot`, whose record starts at or
// before `from`, on: each hit of NextHit mapped back to its record.
template <typename Record>
void TestStretchByHits(CAsciiWordScan& scan, const CSearchAutomaton& automaton, int minimalBytes,
                       void* const* slots, uint32_t n, uint8_t* passed, const uint8_t* from, uint32_t slot) {
    using word_scan_slots::AddressOf;
    const Record* lastRecord = static_cast<const Record*>(slots[n - 1]);
    const uint8_t* const end = lastRecord->NameBytes() + lastRecord->NameLength();
    while (const uint8_t* hit = scan.NextHit(from, end)) {
        slot = word_scan_slots::SlotHolding(slots, slot, n, AddressOf(hit));
        const Record* r = static_cast<const Record*>(slots[slot]);
        const uint8_t* name = r->NameBytes();
        const int length = r->NameLength();
        const uintptr_t nameEnd = AddressOf(name) + static_cast<uintptr_t>(length);
        if (AddressOf(hit) < AddressOf(name) ||
            AddressOf(hit) + static_cast<uintptr_t>(scan.FirstWordLength()) > nameEnd) {
            from = hit + 1;  // across a header or two records
            continue;
        }
        DecideHolder(scan, automaton, minimalBytes, scan.FirstWord(), r, passed + slot);
        from = name + length;  // the record is decided
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace word_scan_slots {

// Byte k of the answer is all ones when the word's first and last bytes
// agree at the start at + k (the bytes folded first when kFold).
template <bool kFold>
__attribute__((target("avx2"), always_inline)) inline __m256i AgreeAvx2(const uint8_t* at, int m, __m256i first,
                                                                        __m256i last, __m256i firstFold,
                                                                        __m256i lastFold) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m - 1));
    if constexpr (kFold) {
        a = _mm256_or_si256(a, firstFold);
        b = _mm256_or_si256(b, lastFold);
    }
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last));
}

}  // namespace word_scan_slots

// TestStretch with AVX2, the filter and the mapping of its hits in one
// loop: 128 starts compared at a time (no call per hit, no setup per call),
// each candidate mapped to its record, and once a record is decided its
// other candidates are dropped. The last starts, fewer than 128 (whose
// loads would pass the stretch's end), go through TestStretchByHits.
// Starts at `p`, within the record of slots[*slot] or after it; returns
// null when the stretch is done, else the place to go on from with the
// word now tried first (a test moved it to the front), *slot its record's
// slot or one before.
template <typename Record, bool kFold>
__attribute__((target("avx2"))) const uint8_t* TestStretchAvx2(CAsciiWordScan& scan,
                                                               const CSearchAutomaton& automaton, int minimalBytes,
                                                               void* const* slots, uint32_t n, uint8_t* passed,
                                                               const uint8_t* p, uint32_t* slotAt) {
    using word_scan_slots::AddressOf;
    using word_scan_slots::AgreeAvx2;
    const Record* lastRecord = static_cast<const Record*>(slots[n - 1]);
    const uint8_t* const end = lastRecord->NameBytes() + lastRecord->NameLength();
    const ScanWord word = scan.FirstWord();  // the filter's word, though a test below may reorder
    const int m = word.length;
    const bool middle = m > 2;
    const bool alone = scan.WordCount() == 1;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(word.first));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(word.last));
    const __m256i firstFold = _mm256_set1_epi8(static_cast<char>(word.firstFold));
    const __m256i lastFold = _mm256_set1_epi8(static_cast<char>(word.lastFold));
    uint32_t slot = *slotAt;
    const uint8_t* resume = p;  // the starts before it lie in decided records
    while (end - p >= m + 127) {
        const __m256i b0 = AgreeAvx2<kFold>(p, m, first, last, firstFold, lastFold);
        const __m256i b1 = AgreeAvx2<kFold>(p + 32, m, first, last, firstFold, lastFold);
        const __m256i b2 = AgreeAvx2<kFold>(p + 64, m, first, last, firstFold, lastFold);
        const __m256i b3 = AgreeAvx2<kFold>(p + 96, m, first, last, firstFold, lastFold);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
        if (_mm256_testz_si256(any, any)) {
            p += 128;
            continue;
        }
        // The 128 starts as two words of bits, each hit taken from the
        // lower word while it has any. Which hit comes next never waits
        // for the record reads of the one before (a decided record only
        // makes later hits skip), so the loads run ahead.
        uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(b0)) |
                       uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b1))} << 32;
        uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(b2)) |
                        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b3))} << 32;
        while (low | high) {
            const bool inLow = low != 0;
            const uint8_t* hit = p + (inLow ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high));
            high = inLow ? high : high & (high - 1);
            low = low & (low - 1);
            if (hit < resume || (middle && !scan.MiddleAgrees(hit, word))) continue;  // decided, or no word
            slot = word_scan_slots::SlotHolding(slots, slot, n, AddressOf(hit));
            const Record* r = static_cast<const Record*>(slots[slot]);
            const uint8_t* name = r->NameBytes();
            const int length = r->NameLength();
            if (hit < name || hit + m > name + length) continue;  // across a header or two records
            resume = name + length;
            if (alone && !r->IsNonAscii()) {
                passed[slot] = length >= minimalBytes;
            } else {
                DecideHolder(scan, automaton, minimalBytes, word, r, passed + slot);
                if (!scan.TriesFirst(word)) {
                    *slotAt = slot;
                    return resume;
                }
            }
        }
        p += 128;
    }
    TestStretchByHits<Record>(scan, automaton, minimalBytes, slots, n, passed, std::max(p, resume), slot);
    return nullptr;
}
#endif

// The same answers for a stretch: slots ascending in address, each step
// below word_scan_slots::kStretchStepBytes. Reads the bytes from the first
// record's name to the last record's name end, and nothing past them.
template <typename Record>
void TestStretch(CAsciiWordScan& scan, const CSearchAutomaton& automaton, int minimalBytes, void* const* slots,
                 uint32_t n, uint8_t* passed) {
    std::memset(passed, 0, n);
#if defined(__x86_64__) || defined(__i386__)
    if (scan.Level() == ScanLevel::Avx2) {
        const uint8_t* at = static_cast<const Record*>(slots[0])->NameBytes();
        uint32_t slot = 0;
        while (at) {
            // Without a letter at either end (or with the case option) no
            // byte needs folding.
            const ScanWord& word = scan.FirstWord();
            at = word.firstFold | word.lastFold
                     ? TestStretchAvx2<Record, true>(scan, automaton, minimalBytes, slots, n, passed, at, &slot)
                     : TestStretchAvx2<Record, false>(scan, automaton, minimalBytes, slots, n, passed, at, &slot);
        }
        return;
    }
#endif
    TestStretchByHits<Record>(scan, automaton, minimalBytes, slots, n, passed,
                              static_cast<const Record*>(slots[0])->NameBytes(), 0);
}

// passed[k] for every slot: stretches scanned at once, the other slots one
// by one. Under a sanitizer everything goes one by one: the stretch reads
// bytes between records, which a sanitizer reports.
template <typename Record>
void TestSlots(CAsciiWordScan& scan, const CSearchAutomaton& automaton, int minimalBytes, void* const* slots,
               uint32_t n, uint8_t* passed) {
#ifdef LUMIDEX_SCAN_SANITIZED
    TestSlotsOneByOne<Record>(scan, automaton, minimalBytes, slots, n, passed);
#else
    if (scan.WordCount() == 0) {
        TestSlotsOneByOne<Record>(scan, automaton, minimalBytes, slots, n, passed);
        return;
    }
    uint32_t loose = 0;  // the first slot not yet decided
    uint32_t k = 0;
    const bool avx2 = scan.Level() == ScanLevel::Avx2;
    while (k < n) {
        const uint32_t length = word_scan_slots::StretchLengthAt(avx2, slots, k, n);
        if (length >= word_scan_slots::kMinStretchRecords) {
            if (loose < k)
                TestSlotsOneByOne<Record>(scan, automaton, minimalBytes, slots + loose, k - loose, passed + loose);
            TestStretch<Record>(scan, automaton, minimalBytes, slots + k, length, passed + k);
            loose = k + length;
        }
        k += length;
    }
    if (loose < n) TestSlotsOneByOne<Record>(scan, automaton, minimalBytes, slots + loose, n - loose, passed + loose);
#endif
}
