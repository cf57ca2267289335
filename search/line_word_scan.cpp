/*
 * Finds where up to eight words occur in a range of bytes, with or without regard to letter case.
 * Build turns each word into comparison bytes plus a fold mask and must succeed before a search;
 * FindHits and Holds then only read that state. FindHits picks a walker by scan level: the vector
 * ones filter many positions at once on a word's first and last byte, confirm the survivors with
 * Agrees, and leave the tail to the scalar walker. Holds runs Agrees along a single name.
 */
#include "search/line_word_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIDEX_X86 1
#endif

namespace {

using Word = CLineWordScan::Word;

inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The word at `at` (its bytes readable), eight bytes at a time where it
// is that long: the last eight may overlap the ones before.
inline bool Agrees(const uint8_t* at, const Word& w) {
    const uint8_t* text = w.text.data();
    const uint8_t* fold = w.fold.data();
    const int n = w.length;
    // Short words go byte by byte, since an eight-byte load would run past the end of their text
    // and fold vectors.
    if (n < 8) {
        for (int i = 0; i < n; ++i)
            if ((at[i] | fold[i]) != text[i]) return false;
        return true;
    }
    for (int i = 0; i + 8 <= n; i += 8)
        if ((Load8(at + i) | Load8(fold + i)) != Load8(text + i)) return false;
    // For length 11 the loop compared bytes 0 to 7 and this load takes 3 to 10; for length 8 it
    // repeats the same bytes.
    return (Load8(at + n - 8) | Load8(fold + n - 8)) == Load8(text + n - 8);
}

// Positions [p, stop) one at a time, each word that fits before end.
void HitsScalar(const uint8_t* from, const uint8_t* p, const uint8_t* stop, const uint8_t* end,
                const std::vector<Word>& words, std::vector<uint32_t>& hits) {
    for (; p < stop; ++p)
        for (size_t w = 0; w < words.size(); ++w)
            if (p + words[w].length <= end && Agrees(p, words[w]))
                hits.push_back(static_cast<uint32_t>(p - from) << 3 | static_cast<uint32_t>(w));
}

// The positions of a vector step whose first and last bytes agree with
// word w's, as a bit mask; the candidates are then compared whole, in
// rising order of place and, at one place, of word.
template <int kWidth, uint32_t (*kStep)(const uint8_t*, const Word&)>
inline void HitsVector(const uint8_t* from, const uint8_t* end, const std::vector<Word>& words,
                       std::vector<uint32_t>& hits) {
    // The longest word sets the reach of a step: with width 16 and length 5, the last-byte load
    // starts at p + 4 and ends at p + 19, so 20 bytes must remain.
    int longest = 0;
    for (const Word& w : words) longest = std::max(longest, w.length);
    const uint8_t* p = from;
    uint32_t masks[kLineWords];
    // Every load of a step stays inside [from, end).
    while (end - p >= kWidth + longest - 1) {
        uint32_t any = 0;
        for (size_t w = 0; w < words.size(); ++w) {
            masks[w] = kStep(p, words[w]);
            any |= masks[w];
        }
        // Clearing the lowest set bit each round visits places upwards: 0b10100 gives 2, then 4.
        for (; any; any &= any - 1) {
            const int bit = __builtin_ctz(any);
            for (size_t w = 0; w < words.size(); ++w)
                if (((masks[w] >> bit) & 1) && Agrees(p + bit, words[w]))
                    hits.push_back(static_cast<uint32_t>(p + bit - from) << 3 | static_cast<uint32_t>(w));
        }
        p += kWidth;
    }
    // Fewer than kWidth + longest - 1 bytes remain, yet words may still start there. All these
    // places lie after the ones stepped over, so hits stay in order.
    HitsScalar(from, p, end, end, words, hits);
}

#ifdef LUMIDEX_X86
#ifdef __SSE2__
// SSE2 is part of every x86-64 target.
inline uint32_t StepSse2(const uint8_t* p, const Word& w) {
    // The fold byte 0x20 makes 'A' (0x41) equal 'a' (0x61); a zero fold leaves the byte exact.
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                   _mm_set1_epi8(static_cast<char>(w.firstFold)));
    // Loading from length - 1 further on puts the last byte of the word starting at p + k into
    // lane k, so both comparisons line up by starting place.
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w.length - 1)),
                                   _mm_set1_epi8(static_cast<char>(w.lastFold)));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(w.first))),
                                       _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(w.last))));
    return static_cast<uint32_t>(_mm_movemask_epi8(both));
}
#endif

// Needs a processor with AVX2, whatever the rest of the build targets, so it may run only at that
// scan level.
__attribute__((target("avx2"))) inline uint32_t StepAvx2(const uint8_t* p, const Word& w) {
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                      _mm256_set1_epi8(static_cast<char>(w.firstFold)));
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w.length - 1)),
                                      _mm256_set1_epi8(static_cast<char>(w.lastFold)));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(static_cast<char>(w.first))),
                                          _mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(w.last))));
    return static_cast<uint32_t>(_mm256_movemask_epi8(both));
}

// Flattened, so the loop and its steps are compiled for AVX2 together.
__attribute__((target("avx2"), flatten)) void HitsAvx2(const uint8_t* from, const uint8_t* end,
                                                       const std::vector<Word>& words, std::vector<uint32_t>& hits) {
    HitsVector<32, StepAvx2>(from, end, words, hits);
}
#endif

}  // namespace

bool CLineWordScan::Build(const std::vector<const PlainWord*>& words, bool caseSensitive, ScanLevel level) {
    words_.clear();
#ifndef LUMIDEX_X86
    level = ScanLevel::Scalar;
#endif
    level_ = level;
    // A hit keeps its word number in three bits, and a step's mask array has kLineWords entries,
    // so more words would not fit.
    if (words.empty() || words.size() > static_cast<size_t>(kLineWords)) return false;
    for (const PlainWord* p : words) {
        // The first and last bytes are taken below, which needs a word of at least one byte.
        if (p->length <= 0) return false;
        Word w;
        w.length = p->length;
        if (!AppendFoldedWord(*p, caseSensitive, w.text, w.fold)) {
            words_.clear();
            return false;
        }
        w.first = w.text.front();
        w.last = w.text.back();
        w.firstFold = w.fold.front();
        w.lastFold = w.fold.back();
        words_.push_back(std::move(w));
    }
    return true;
}

// Hits are appended, so the caller empties the vector first. Word 2 at offset 5 is stored as 5 <<
// 3 | 2 = 42. The offset has 29 bits, so the range must stay below 512 MiB.
void CLineWordScan::FindHits(const uint8_t* from, const uint8_t* end, std::vector<uint32_t>& hits) const {
#ifdef LUMIDEX_X86
    if (level_ == ScanLevel::Avx2) {
        HitsAvx2(from, end, words_, hits);
        return;
    }
#ifdef __SSE2__
    if (level_ == ScanLevel::Sse2) {
        HitsVector<16, StepSse2>(from, end, words_, hits);
        return;
    }
#endif
#endif
    HitsScalar(from, from, end, end, words_, hits);
}

bool CLineWordScan::Holds(const uint8_t* name, int length, int w) const {
    const Word& word = words_[static_cast<size_t>(w)];
    // A name shorter than the word never enters the loop and gives false.
    for (int p = 0; p + word.length <= length; ++p)
        if (Agrees(name + p, word)) return true;
    return false;
}
