// CAsciiWordScan: whether the stored bytes of an ASCII name hold every plain
// word, without stepping an automaton byte by byte.
//
// Each word is looked for with a first-and-last-byte filter: at every start
// position the name byte under the word's first unit and the one under its
// last unit are compared with them, 16 (SSE2) or 32 (AVX2) positions per
// step, letters folded on the fly by setting bit 0x20 where the word has a
// letter; only the positions where both agree compare the bytes in between.
// The words are tried rarest first (by a guess from their bytes, then by
// which word turns names away), so most names leave after one word.
//
// The answers are those of the automaton on ASCII names (every word a run
// of equal bytes in the name, letters folded when case-blind); names with a
// marker byte belong to the automaton.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sanitized_build.h"
#include "search/search_pattern.h"


enum class ScanLevel { Scalar, Sse2, Avx2 };

// The widest level this processor runs (AVX2 only where the CPU has it).
ScanLevel BestScanLevel();

// One word as the filter reads it: its first and last bytes with the bits
// set on a name byte before comparing (0x20 under a letter when case-blind,
// else 0), and where its bytes and bits lie in the scan's store.
struct ScanWord {
    uint8_t first, last, firstFold, lastFold;
    int32_t length;
    int32_t offset;
};

// Appends an ASCII word's bytes as the filters compare them to text (case-
// blind: letters lowered) and the bits set on a name byte first to fold
// (0x20 under a letter when case-blind, else 0). False, with text and fold
// as they may be left, when the word holds a unit of 0x80 or more.
bool AppendFoldedWord(const PlainWord& word, bool caseSensitive, std::vector<uint8_t>& text,
                      std::vector<uint8_t>& fold);

// The vector loads read up to this many bytes past a name.
constexpr int kScanOverread = 32;

class CAsciiWordScan {
public:
    // False when a word holds a unit of 0x80 or more (not an ASCII word).
    bool Build(const PlainWord* words, bool caseSensitive, ScanLevel level);

    // The stored name holds every word. Reads only [bytes, bytes + length):
    // a name whose overread would cross into another page is copied first.
    bool Matches(const uint8_t* bytes, int length) {
        if (!OverreadAllowed(bytes, length)) return MatchesCopied(bytes, length);
        const int missing = firstMissing_(bytes, length, words_.data(), wordCount_, text_.data(), fold_.data());
        return missing < 0 ? true : TurnedAway(missing);
    }

    // The stored name holds every word but the one tried first (which the
    // caller found in it with NextHit). Reads as Matches does.
    bool MatchesOthers(const uint8_t* bytes, int length) {
        if (wordCount_ <= 1) return true;
        if (!OverreadAllowed(bytes, length)) return MatchesCopied(bytes, length, 1);
        const int missing =
            firstMissing_(bytes, length, words_.data() + 1, wordCount_ - 1, text_.data(), fold_.data());
        return missing < 0 ? true : TurnedAway(missing + 1);
    }

    // The same for `count` names at once: matches[i] is 1 when names[i]
    // (lengths[i] bytes) holds every word, else 0.
    void MatchMany(const uint8_t* const* names, const int32_t* lengths, int count, uint8_t* matches);

    int WordCount() const { return static_cast<int>(words_.size()); }
    ScanLevel Level() const { return level_; }

    // The first address p in [from, end) where the word tried first lies
    // wholly inside [from, end), letters folded as in Matches; null when
    // there is none. Reads only [from, end), so the bytes may span several
    // records. Matches may change which word is tried first.
    const uint8_t* NextHit(const uint8_t* from, const uint8_t* end);
    // The length of the word NextHit looks for (0 without words).
    int FirstWordLength() const { return wordCount_ > 0 ? words_[0].length : 0; }

    // The word NextHit looks for (there is one when WordCount() > 0).
    const ScanWord& FirstWord() const { return words_[0]; }
    // Whether `word` is still the one tried first (Matches may reorder).
    bool TriesFirst(const ScanWord& word) const { return words_[0].offset == word.offset; }
    // Whether the bytes of `word` between its first and last agree at `at`,
    // letters folded as in Matches.
    bool MiddleAgrees(const uint8_t* at, const ScanWord& word) const {
        const uint8_t* text = text_.data() + word.offset;
        const uint8_t* fold = fold_.data() + word.offset;
        for (int i = 1; i + 1 < word.length; ++i)
            if ((at[i] | fold[i]) != text[i]) return false;
        return true;
    }

    // Each level's search for one word, as NextHit describes; `pad` holds
    // kPadBytes + kScanOverread bytes for the last vector steps.
    using NextHitOf = const uint8_t* (*)(const uint8_t* from, const uint8_t* end, const ScanWord& word,
                                         const uint8_t* text, const uint8_t* fold, uint8_t* pad);

    // Each level's walk over the words: the index of the first word the
    // name lacks, or -1 when it holds them all.
    using FirstMissing = int (*)(const uint8_t* name, int length, const ScanWord* words, int count,
                                 const uint8_t* text, const uint8_t* fold);

private:
    static constexpr int kPadBytes = 1024;
    // The vector loads may read kScanOverread bytes past the name: allowed
    // when they stay on the page of its last byte (never under a sanitizer,
    // which checks each load against its allocation).
    bool OverreadAllowed(const uint8_t* bytes, int length) const {
#ifdef LUMIDEX_SANITIZED
        (void)bytes;
        (void)length;
        return level_ == ScanLevel::Scalar;
#else
        const uintptr_t end = reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(length);
        return level_ == ScanLevel::Scalar || (length > 0 && ((end - 1) ^ (end + kScanOverread)) < 4096);
#endif
    }
    // Matches (or MatchesOthers, skip 1) on a copy of the name.
    bool MatchesCopied(const uint8_t* bytes, int length, int skip = 0);
    template <FirstMissing kFirstMissing>
    void MatchManyWith(const uint8_t* const* names, const int32_t* lengths, int count, uint8_t* matches);
    void MatchManyAvx2(const uint8_t* const* names, const int32_t* lengths, int count, uint8_t* matches);
    bool TurnedAway(int missing);

    FirstMissing firstMissing_ = nullptr;
    NextHitOf nextHit_ = nullptr;
    int wordCount_ = 0;
    std::vector<ScanWord> words_;  // in the order they are tried next
    std::vector<uint8_t> text_;    // every word's bytes, back to back
    std::vector<uint8_t> fold_;    // the bit set on the name byte under each
    ScanLevel level_ = ScanLevel::Scalar;
    uint8_t pad_[kPadBytes + kScanOverread] = {};
};
