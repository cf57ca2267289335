// CLineWordScan: which of a line's plain ASCII words (up to kLineWords)
// each record of a run holds, found in one pass over the run's bytes, so a
// line of several words (an OR, a NOT) reads its names once instead of once
// per word.
//
// Each position is tested with a first-and-last-byte filter for every word
// (16 or 32 positions at a time, letters folded on the fly by setting bit
// 0x20 where the word has a letter); only the positions where both agree
// compare the bytes in between. As with the single-word scan of a stretch
// (search/word_scan_slots.h), records back to back in memory are read as
// one range of bytes; a hit not wholly inside one record's name bytes is no
// hit, and a name with a marker byte is judged by the words' automata
// instead (a hit of its bytes may straddle a marker; without a hit it
// holds no word). Slots outside such stretches go one name at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "search/automaton.h"
#include "search/word_scan.h"
#include "search/word_scan_slots.h"

constexpr int kLineWords = 8;

class CLineWordScan {
public:
    // The words in the case mode (each alone: next is not followed); false
    // when there are none, more than kLineWords, or one is not ASCII.
    bool Build(const std::vector<const PlainWord*>& words, bool caseSensitive, ScanLevel level);

    int WordCount() const { return static_cast<int>(words_.size()); }
    int WordLength(int w) const { return words_[static_cast<size_t>(w)].length; }

    // Every hit in [from, end) of a word lying wholly inside it, in rising
    // order of place: hits[i] = (offset from `from`) << 3 | word. Reads
    // only [from, end).
    void FindHits(const uint8_t* from, const uint8_t* end, std::vector<uint32_t>& hits) const;

    // Whether the name holds word w, by the bytes alone (an ASCII name).
    bool Holds(const uint8_t* name, int length, int w) const;

    struct Word {
        uint8_t first, last, firstFold, lastFold;
        int32_t length;
        std::vector<uint8_t> text;  // folded where fold has 0x20
        std::vector<uint8_t> fold;  // 0x20 under a letter when case-blind
    };

private:
    std::vector<Word> words_;
    ScanLevel level_ = ScanLevel::Scalar;
};

// masks[k] for the records of slots [0, n): bit w set when the record's
// name holds word w; automata[w] judges names with a marker byte.
template <typename Record>
void LineWordMasks(const CLineWordScan& scan, const CSearchAutomaton* const* automata, void* const* slots,
                   uint32_t n, uint8_t* masks, std::vector<uint32_t>& hits) {
    const int words = scan.WordCount();
    auto judgeAlone = [&](uint32_t k) {
        const Record* r = static_cast<const Record*>(slots[k]);
        const uint8_t* name = r->NameBytes();
        const int length = r->NameLength();
        const bool nonAscii = r->IsNonAscii();
        uint8_t mask = 0;
        for (int w = 0; w < words; ++w)
            if (nonAscii ? automata[w]->Matches(name, length) : scan.Holds(name, length, w))
                mask = static_cast<uint8_t>(mask | (1u << w));
        masks[k] = mask;
    };
#ifdef LUMIDEX_SCAN_SANITIZED
    // The stretch reads bytes between records, which a sanitizer reports.
    for (uint32_t k = 0; k < n; ++k) judgeAlone(k);
    (void)hits;
#else
    using word_scan_slots::AddressOf;
    uint32_t k = 0;
    while (k < n) {
        const uint32_t length = word_scan_slots::StretchLength(slots, k, n);
        if (length < word_scan_slots::kMinStretchRecords) {
            for (uint32_t j = k; j < k + length; ++j) judgeAlone(j);
            k += length;
            continue;
        }
        void* const* stretch = slots + k;
        uint8_t* stretchMasks = masks + k;
        std::fill(stretchMasks, stretchMasks + length, uint8_t{0});
        const Record* last = static_cast<const Record*>(stretch[length - 1]);
        const uint8_t* from = static_cast<const Record*>(stretch[0])->NameBytes();
        const uint8_t* end = last->NameBytes() + last->NameLength();
        hits.clear();
        scan.FindHits(from, end, hits);
        uint32_t slot = 0;
        for (const uint32_t hit : hits) {
            const uint8_t* at = from + (hit >> 3);
            const int w = static_cast<int>(hit & 7);
            slot = word_scan_slots::SlotHolding(stretch, slot, length, AddressOf(at));
            const Record* r = static_cast<const Record*>(stretch[slot]);
            const uint8_t* name = r->NameBytes();
            if (at < name || at + scan.WordLength(w) > name + r->NameLength()) continue;  // across records
            stretchMasks[slot] = static_cast<uint8_t>(stretchMasks[slot] | (1u << w));
        }
        // A name with a hit and a marker byte: its automata decide.
        for (uint32_t j = 0; j < length; ++j)
            if (stretchMasks[j] && static_cast<const Record*>(stretch[j])->IsNonAscii()) judgeAlone(k + j);
        k += length;
    }
#endif
}
