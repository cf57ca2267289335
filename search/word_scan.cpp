#include "search/word_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIDEX_X86 1
#endif

namespace {

// How often a byte turns up in file names, roughly (letters by their share
// in English words, digits and separators as common as the middling
// letters): the word whose first and last bytes are rarest is tried first.
int ByteWeight(uint8_t b) {
    static const uint8_t kLetter[26] = {
        // a  b  c  d   e  f  g  h  i  j  k  l  m  n  o  p  q  r  s  t  u  v  w  x  y  z
        82, 15, 28, 43, 127, 22, 20, 61, 70, 2, 8, 40, 24, 67, 75, 19, 1, 60, 63, 91, 28, 10, 24, 2, 20, 1};
    if (b >= 'a' && b <= 'z') return kLetter[b - 'a'];
    if (b >= 'A' && b <= 'Z') return kLetter[b - 'A'];
    if (b >= '0' && b <= '9') return 30;
    if (b == '.' || b == '_' || b == '-' || b == ' ') return 40;
    return 5;
}

// Every word's bytes and fold bits, for the checks past the filter.
struct WordBytes {
    const uint8_t* text;
    const uint8_t* fold;
};

inline bool MiddleAgrees(const uint8_t* at, const ScanWord& w, WordBytes b) {
    const uint8_t* text = b.text + w.offset;
    const uint8_t* fold = b.fold + w.offset;
    for (int i = 1; i + 1 < w.length; ++i)
        if ((at[i] | fold[i]) != text[i]) return false;
    return true;
}

inline bool HoldsScalar(const uint8_t* name, int length, const ScanWord& w, WordBytes b) {
    const int m = w.length;
    for (int p = 0; p + m <= length; ++p)
        if ((name[p] | w.firstFold) == w.first && (name[p + m - 1] | w.lastFold) == w.last &&
            MiddleAgrees(name + p, w, b))
            return true;
    return false;
}

inline int FirstMissingScalar(const uint8_t* name, int length, const ScanWord* words, int count,
                              const uint8_t* text, const uint8_t* fold) {
    const WordBytes b{text, fold};
    for (int i = 0; i < count; ++i)
        if (length < words[i].length || !HoldsScalar(name, length, words[i], b)) return i;
    return -1;
}

const uint8_t* NextHitScalar(const uint8_t* from, const uint8_t* end, const ScanWord& w, const uint8_t* text,
                             const uint8_t* fold, uint8_t*) {
    const WordBytes b{text, fold};
    const std::ptrdiff_t positions = (end - from) - w.length + 1;
    for (std::ptrdiff_t p = 0; p < positions; ++p)
        if ((from[p] | w.firstFold) == w.first && (from[p + w.length - 1] | w.lastFold) == w.last &&
            MiddleAgrees(from + p, w, b))
            return from + p;
    return nullptr;
}

#ifdef LUMIDEX_X86

// Bit k of `bits` is the start position base + k where the first and last
// bytes agree: whether the bytes between agree too at one of them.
inline bool AnyCandidateHolds(uint32_t bits, const uint8_t* name, int base, const ScanWord& w, WordBytes b) {
    while (bits) {
        if (MiddleAgrees(name + base + __builtin_ctz(bits), w, b)) return true;
        bits &= bits - 1;
    }
    return false;
}

// The positions below `limit` of a 16- or 32-bit mask.
inline uint32_t Below(int limit) { return limit >= 32 ? ~0u : (1u << limit) - 1; }

inline int FirstMissingSse2(const uint8_t* name, int length, const ScanWord* words, int count,
                            const uint8_t* text, const uint8_t* fold) {
    const WordBytes wb{text, fold};
    for (int i = 0; i < count; ++i) {
        const ScanWord& w = words[i];
        const int positions = length - w.length + 1;
        if (positions <= 0) return i;
        const __m128i first = _mm_set1_epi8(static_cast<char>(w.first));
        const __m128i last = _mm_set1_epi8(static_cast<char>(w.last));
        const __m128i firstFold = _mm_set1_epi8(static_cast<char>(w.firstFold));
        const __m128i lastFold = _mm_set1_epi8(static_cast<char>(w.lastFold));
        bool found = false;
        for (int base = 0; base < positions && !found; base += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(name + base)), firstFold);
            const __m128i b = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + base + w.length - 1)), lastFold);
            const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
            const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(both)) & Below(positions - base);
            found = bits && AnyCandidateHolds(bits, name, base, w, wb);
        }
        if (!found) return i;
    }
    return -1;
}

// Inlined into the AVX2 walk of many names (MatchManyAvx2); the plain
// function pointer below takes its out-of-line copy.
__attribute__((target("avx2"))) inline int FirstMissingAvx2(const uint8_t* name, int length,
                                                            const ScanWord* words, int count, const uint8_t* text,
                                                            const uint8_t* fold) {
    const WordBytes wb{text, fold};
    for (int i = 0; i < count; ++i) {
        const ScanWord& w = words[i];
        const int positions = length - w.length + 1;
        if (positions <= 0) return i;
        const __m256i first = _mm256_set1_epi8(static_cast<char>(w.first));
        const __m256i last = _mm256_set1_epi8(static_cast<char>(w.last));
        const __m256i firstFold = _mm256_set1_epi8(static_cast<char>(w.firstFold));
        const __m256i lastFold = _mm256_set1_epi8(static_cast<char>(w.lastFold));
        bool found = false;
        for (int base = 0; base < positions && !found; base += 32) {
            const __m256i a =
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + base)), firstFold);
            const __m256i b = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + base + w.length - 1)), lastFold);
            const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last));
            const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(both)) & Below(positions - base);
            found = bits && AnyCandidateHolds(bits, name, base, w, wb);
        }
        if (!found) return i;
    }
    return -1;
}

// The first candidate of `bits` (start positions at + k) whose middle bytes
// agree too, as the address in `report` at the same offset; null for none.
inline const uint8_t* FirstHolding(uint32_t bits, const uint8_t* at, const uint8_t* report, const ScanWord& w,
                                   WordBytes b) {
    while (bits) {
        const int k = __builtin_ctz(bits);
        if (MiddleAgrees(at + k, w, b)) return report + k;
        bits &= bits - 1;
    }
    return nullptr;
}

// The vector steps read only inside [from, end): the last positions, fewer
// than one step, are tested on a copy in `pad`.
const uint8_t* NextHitSse2(const uint8_t* from, const uint8_t* end, const ScanWord& w, const uint8_t* text,
                           const uint8_t* fold, uint8_t* pad) {
    const WordBytes wb{text, fold};
    const int m = w.length;
    if (end - from < m) return nullptr;
    const __m128i first = _mm_set1_epi8(static_cast<char>(w.first));
    const __m128i last = _mm_set1_epi8(static_cast<char>(w.last));
    const __m128i firstFold = _mm_set1_epi8(static_cast<char>(w.firstFold));
    const __m128i lastFold = _mm_set1_epi8(static_cast<char>(w.lastFold));
    auto candidates = [&](const uint8_t* at) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), firstFold);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m - 1)), lastFold);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    };
    const uint8_t* p = from;
    for (; end - p >= m + 15; p += 16) {
        const uint32_t bits = candidates(p);
        if (bits)
            if (const uint8_t* hit = FirstHolding(bits, p, p, w, wb)) return hit;
    }
    const int left = static_cast<int>(end - p);
    const int positions = left - m + 1;
    if (positions <= 0) return nullptr;
    std::memcpy(pad, p, static_cast<size_t>(left));
    return FirstHolding(candidates(pad) & Below(positions), pad, p, w, wb);
}

struct WordVectors {
    __m256i first, last, firstFold, lastFold;
};

// Bit k: the first and last bytes of the word agree at start position at +
// k (bytes folded first when kFold).
template <bool kFold>
__attribute__((target("avx2"), always_inline)) inline __m256i AgreeAvx2(const uint8_t* at, int m,
                                                                        const WordVectors& v) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m - 1));
    if constexpr (kFold) {
        a = _mm256_or_si256(a, v.firstFold);
        b = _mm256_or_si256(b, v.lastFold);
    }
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, v.first), _mm256_cmpeq_epi8(b, v.last));
}

template <bool kFold>
__attribute__((target("avx2"), always_inline)) inline uint32_t CandidatesAvx2(const uint8_t* at, int m,
                                                                              const WordVectors& v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(AgreeAvx2<kFold>(at, m, v)));
}

template <bool kFold>
__attribute__((target("avx2"), always_inline)) inline const uint8_t* NextHitAvx2With(
    const uint8_t* from, const uint8_t* end, const ScanWord& w, const WordBytes wb, uint8_t* pad) {
    const int m = w.length;
    const WordVectors v{_mm256_set1_epi8(static_cast<char>(w.first)), _mm256_set1_epi8(static_cast<char>(w.last)),
                        _mm256_set1_epi8(static_cast<char>(w.firstFold)),
                        _mm256_set1_epi8(static_cast<char>(w.lastFold))};
    const uint8_t* p = from;
    // A common word's next hit is mostly near: one step first.
    if (end - p >= m + 31) {
        const uint32_t bits = CandidatesAvx2<kFold>(p, m, v);
        if (bits)
            if (const uint8_t* hit = FirstHolding(bits, p, p, w, wb)) return hit;
        p += 32;
    }
    // Then four steps at a time while they fit: one branch per 128 positions.
    for (; end - p >= m + 127; p += 128) {
        const __m256i b0 = AgreeAvx2<kFold>(p, m, v);
        const __m256i b1 = AgreeAvx2<kFold>(p + 32, m, v);
        const __m256i b2 = AgreeAvx2<kFold>(p + 64, m, v);
        const __m256i b3 = AgreeAvx2<kFold>(p + 96, m, v);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
        if (_mm256_testz_si256(any, any)) continue;
        uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(b0)) |
                        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b1))} << 32;
        for (; bits; bits &= bits - 1)
            if (MiddleAgrees(p + __builtin_ctzll(bits), w, wb)) return p + __builtin_ctzll(bits);
        bits = static_cast<uint32_t>(_mm256_movemask_epi8(b2)) |
               uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b3))} << 32;
        for (; bits; bits &= bits - 1)
            if (MiddleAgrees(p + 64 + __builtin_ctzll(bits), w, wb)) return p + 64 + __builtin_ctzll(bits);
    }
    for (; end - p >= m + 31; p += 32) {
        const uint32_t bits = CandidatesAvx2<kFold>(p, m, v);
        if (bits)
            if (const uint8_t* hit = FirstHolding(bits, p, p, w, wb)) return hit;
    }
    const int left = static_cast<int>(end - p);
    const int positions = left - m + 1;
    if (positions <= 0) return nullptr;
    std::memcpy(pad, p, static_cast<size_t>(left));
    return FirstHolding(CandidatesAvx2<kFold>(pad, m, v) & Below(positions), pad, p, w, wb);
}

__attribute__((target("avx2"))) const uint8_t* NextHitAvx2(const uint8_t* from, const uint8_t* end,
                                                           const ScanWord& w, const uint8_t* text,
                                                           const uint8_t* fold, uint8_t* pad) {
    const WordBytes wb{text, fold};
    if (end - from < w.length) return nullptr;
    // Without a letter at either end (or with the case option) no byte
    // needs folding.
    if (w.firstFold | w.lastFold) return NextHitAvx2With<true>(from, end, w, wb, pad);
    return NextHitAvx2With<false>(from, end, w, wb, pad);
}

#endif

}  // namespace

// One walk over many names per level, so the level's test inlines into it:
// one call per run of names instead of one per name.
template <CAsciiWordScan::FirstMissing kFirstMissing>
inline void CAsciiWordScan::MatchManyWith(const uint8_t* const* names, const int32_t* lengths, int count,
                                          uint8_t* matches) {
    for (int i = 0; i < count; ++i) {
        if (!OverreadAllowed(names[i], lengths[i])) {
            matches[i] = MatchesCopied(names[i], lengths[i]);
            continue;
        }
        const int missing = kFirstMissing(names[i], lengths[i], words_.data(), wordCount_, text_.data(), fold_.data());
        matches[i] = missing < 0 ? 1 : TurnedAway(missing);
    }
}

ScanLevel BestScanLevel() {
#ifdef LUMIDEX_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ScanLevel::Avx2 : ScanLevel::Sse2;
#else
    return ScanLevel::Scalar;
#endif
}

bool AppendFoldedWord(const PlainWord& word, bool caseSensitive, std::vector<uint8_t>& text,
                      std::vector<uint8_t>& fold) {
    for (int i = 0; i < word.length; ++i) {
        const char16_t unit = word.text[i];
        if (unit >= 0x80) return false;
        uint8_t b = static_cast<uint8_t>(unit);
        // Case-blind words come lowered; an upper-case letter would stand
        // for its lower-case form all the same.
        if (!caseSensitive && b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        const bool letter = b >= 'a' && b <= 'z';
        text.push_back(b);
        fold.push_back(!caseSensitive && letter ? 0x20 : 0);
    }
    return true;
}

bool CAsciiWordScan::Build(const PlainWord* words, bool caseSensitive, ScanLevel level) {
#ifndef LUMIDEX_X86
    level = ScanLevel::Scalar;
#endif
    level_ = level;
    firstMissing_ = FirstMissingScalar;
    nextHit_ = NextHitScalar;
    wordCount_ = 0;
    words_.clear();
    text_.clear();
    fold_.clear();
    for (const PlainWord* w = words; w; w = w->next) {
        if (w->length <= 0) continue;  // the empty word is in every name
        ScanWord word{};
        word.length = w->length;
        word.offset = static_cast<int32_t>(text_.size());
        if (!AppendFoldedWord(*w, caseSensitive, text_, fold_)) return false;
        word.first = text_[word.offset];
        word.firstFold = fold_[word.offset];
        word.last = text_.back();
        word.lastFold = fold_.back();
        words_.push_back(word);
    }
    auto rarity = [](const ScanWord& w) { return ByteWeight(w.first) * ByteWeight(w.last); };
    std::stable_sort(words_.begin(), words_.end(), [&](const ScanWord& a, const ScanWord& b) {
        const int ra = rarity(a), rb = rarity(b);
        return ra != rb ? ra < rb : a.length > b.length;
    });
    wordCount_ = static_cast<int>(words_.size());
    firstMissing_ = FirstMissingScalar;
    nextHit_ = NextHitScalar;
#ifdef LUMIDEX_X86
    if (level == ScanLevel::Avx2) {
        firstMissing_ = FirstMissingAvx2;
        nextHit_ = NextHitAvx2;
    }
    if (level == ScanLevel::Sse2) {
        firstMissing_ = FirstMissingSse2;
        nextHit_ = NextHitSse2;
    }
#endif
    return true;
}

#ifdef LUMIDEX_X86
__attribute__((target("avx2"))) void CAsciiWordScan::MatchManyAvx2(const uint8_t* const* names,
                                                                 const int32_t* lengths, int count,
                                                                 uint8_t* matches) {
    // The loop of MatchManyWith, written out (a template instance would not
    // carry the target), with the first word's constants held in registers:
    // most names leave at the first word. The stores to `matches` could
    // alias anything, so everything the loop reads is copied in first.
    if (wordCount_ == 0) {
        for (int i = 0; i < count; ++i) matches[i] = 1;
        return;
    }
    ScanWord* const words = words_.data();
    const int wordCount = wordCount_;
    const WordBytes wb{text_.data(), fold_.data()};
    ScanWord w = words[0];
    __m256i first = _mm256_set1_epi8(static_cast<char>(w.first));
    __m256i last = _mm256_set1_epi8(static_cast<char>(w.last));
    __m256i firstFold = _mm256_set1_epi8(static_cast<char>(w.firstFold));
    __m256i lastFold = _mm256_set1_epi8(static_cast<char>(w.lastFold));
    for (int i = 0; i < count; ++i) {
        const uint8_t* name = names[i];
        const int length = lengths[i];
        if (!OverreadAllowed(name, length)) {
            matches[i] = MatchesCopied(name, length);
            w = words[0];  // the copy's walk may have reordered the words
            first = _mm256_set1_epi8(static_cast<char>(w.first));
            last = _mm256_set1_epi8(static_cast<char>(w.last));
            firstFold = _mm256_set1_epi8(static_cast<char>(w.firstFold));
            lastFold = _mm256_set1_epi8(static_cast<char>(w.lastFold));
            continue;
        }
        const int positions = length - w.length + 1;
        bool found = false;
        for (int base = 0; base < positions && !found; base += 32) {
            const __m256i a =
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + base)), firstFold);
            const __m256i b = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + base + w.length - 1)), lastFold);
            const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last));
            const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(both)) & Below(positions - base);
            found = bits && AnyCandidateHolds(bits, name, base, w, wb);
        }
        if (!found) {
            matches[i] = 0;
            continue;
        }
        if (wordCount == 1) {
            matches[i] = 1;
            continue;
        }
        const int missing = FirstMissingAvx2(name, length, words + 1, wordCount - 1, wb.text, wb.fold);
        if (missing < 0) {
            matches[i] = 1;
            continue;
        }
        matches[i] = TurnedAway(missing + 1);
        if (missing == 0) {  // the second word moved to the front
            w = words[0];
            first = _mm256_set1_epi8(static_cast<char>(w.first));
            last = _mm256_set1_epi8(static_cast<char>(w.last));
            firstFold = _mm256_set1_epi8(static_cast<char>(w.firstFold));
            lastFold = _mm256_set1_epi8(static_cast<char>(w.lastFold));
        }
    }
}
#endif

void CAsciiWordScan::MatchMany(const uint8_t* const* names, const int32_t* lengths, int count, uint8_t* matches) {
#ifdef LUMIDEX_X86
    if (level_ == ScanLevel::Avx2) return MatchManyAvx2(names, lengths, count, matches);
    if (level_ == ScanLevel::Sse2) return MatchManyWith<FirstMissingSse2>(names, lengths, count, matches);
#endif
    MatchManyWith<FirstMissingScalar>(names, lengths, count, matches);
}

const uint8_t* CAsciiWordScan::NextHit(const uint8_t* from, const uint8_t* end) {
    // The last steps copy fewer than one step of positions plus a word.
    static_assert(kPadBytes + kScanOverread >= (kWordUnits - 1) + 32, "the pad holds a tail of any word");
    if (wordCount_ == 0 || from >= end) return nullptr;
    return nextHit_(from, end, words_[0], text_.data(), fold_.data(), pad_);
}

bool CAsciiWordScan::MatchesCopied(const uint8_t* bytes, int length, int skip) {
    FirstMissing walk = firstMissing_;
    const uint8_t* name = pad_;
    if (length > kPadBytes) {
        walk = FirstMissingScalar;
        name = bytes;
    } else if (length > 0) {
        std::memcpy(pad_, bytes, static_cast<size_t>(length));
    }
    const int missing = walk(name, length, words_.data() + skip, wordCount_ - skip, text_.data(), fold_.data());
    return missing < 0 ? true : TurnedAway(missing + skip);
}

bool CAsciiWordScan::TurnedAway(int missing) {
    // The word that turns a name away moves up one place: the order
    // settles on the words this index holds least.
    if (missing > 0) std::swap(words_[missing], words_[missing - 1]);
    return false;
}
