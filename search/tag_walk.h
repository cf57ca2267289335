// The walk of a block for a test that the slot tags answer (a glob that
// any name passes, the extension filter): the slots the tags take go out
// in runs, so a search that keeps a quarter of the list pays a copy per
// result rather than a call. CountTagged gives the number the walk keeps,
// so that lanes can write their runs straight into their final place.
//
// Test: Selector<Record>() gives the CTagSelector, fallback(bytes, length,
// nonAscii) tests a name whose tag cannot say. Before: the record test
// that runs ahead of the fallback. Keep: Run(records, n) takes a run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "index/name_list.h"
#include "search/slot_take.h"
#include "search/tag_scan.h"

// Records a tag walk gathers before it hands them on.
constexpr uint32_t kTagRunEntries = 512;

namespace tag_walk {

// The taken and to-read bits of slots [i, i + n) of the block, n <= 16.
inline void SelectSixteen(const CTagSelector& selector, const NameBlock* block, uint32_t i, uint32_t n,
                          uint32_t* taken, uint32_t* toRead) {
    const uint8_t* tags = &block->tags.at[i];
    uint8_t copy[16] = {};
    if (i + 16 > kNameBlockSlots) {  // nothing is read past the block
        std::memcpy(copy, tags, n);
        tags = copy;
    }
    selector.Select(tags, taken, toRead);
    const uint32_t live = n == 16 ? 0xFFFFu : (1u << n) - 1;
    *taken &= live;
    *toRead &= live;
}

// Whether the record of a slot the tags could not answer passes.
template <typename Record, typename Test, typename Before>
bool PassesRead(const NameBlock* block, uint32_t slot, Test& test, Before& before) {
    const Record* record = static_cast<const Record*>(block->slots[slot]);
    return before(record) && test.fallback(record->NameBytes(), record->NameLength(), record->IsNonAscii());
}

}  // namespace tag_walk

// Slots [from, to) of the block that pass, to keep.Run in slot order.
template <typename Record, typename Test, typename Before, typename Keep>
void WalkTagsInRuns(const NameBlock* block, uint32_t from, uint32_t to, Test& test, Before& before, Keep& keep) {
    const CTagSelector& selector = test.template Selector<Record>();
    const SlotTake take = ChosenSlotTake();
    void* run[kTagRunEntries + 16];
    uint32_t n = 0;
    for (uint32_t i = from; i < to; i += 16) {
        uint32_t taken, toRead;
        tag_walk::SelectSixteen(selector, block, i, std::min<uint32_t>(16, to - i), &taken, &toRead);
        void* const* slots = &block->slots[i];
        if (toRead == 0 && to - i >= 16) {  // the common case: sixteen live slots the tags decide
            n += take ? take(slots, taken, run + n) : TakeSlotsPortable(slots, taken, run + n);
        } else if (toRead == 0) {
            for (; taken; taken &= taken - 1) run[n++] = slots[__builtin_ctz(taken)];
        } else {
            for (uint32_t bits = taken | toRead; bits; bits &= bits - 1) {
                const int k = __builtin_ctz(bits);
                if (((toRead >> k) & 1) && !tag_walk::PassesRead<Record>(block, i + k, test, before)) continue;
                run[n++] = slots[k];
            }
        }
        if (n >= kTagRunEntries) {
            keep.Run(run, n);
            n = 0;
        }
    }
    if (n > 0) keep.Run(run, n);
}

// How many records WalkTagsInRuns keeps from slots [from, to).
template <typename Record, typename Test, typename Before>
uint32_t CountTagged(const NameBlock* block, uint32_t from, uint32_t to, Test& test, Before& before) {
    const CTagSelector& selector = test.template Selector<Record>();
    uint32_t count = 0;
    for (uint32_t i = from; i < to; i += 16) {
        uint32_t taken, toRead;
        tag_walk::SelectSixteen(selector, block, i, std::min<uint32_t>(16, to - i), &taken, &toRead);
        count += static_cast<uint32_t>(__builtin_popcount(taken & ~toRead));
        for (; toRead; toRead &= toRead - 1)
            count += tag_walk::PassesRead<Record>(block, i + __builtin_ctz(toRead), test, before);
    }
    return count;
}
