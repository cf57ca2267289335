/*
 * Gathers what decides whether carved lists are in name order. Each noter keeps distinct id pairs,
 * JoinCarvedOrder merges the runs' notes, and CarvedOrderHolds compares the pairs once the
 * extension table is loaded.
 */
#include "index/carved_order.h"

#include <new>

#include "index/extension_table.h"

void CarvedOrderNoter::NoteIds(int32_t earlier, int32_t later) {
    if (earlier == later) return;
    // No extension (any negative id) orders after every extension, whatever
    // the table holds.
    if (earlier < 0 || later < 0) {
        // Ids -1 then 5 are out of order; 5 then -1, or two negative ids, are fine.
        if (later >= 0) outOfOrder_ = true;
        return;
    }
    if (incomplete_) return;
    const uint64_t pair = (uint64_t(uint32_t(earlier)) << 32) | uint32_t(later);
    uint32_t slot = static_cast<uint32_t>((pair * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits));
    while (set_[slot] != 0) {
        if (set_[slot] == pair) return;
        slot = (slot + 1) & (kSetSlots - 1);
    }
    // At most 3072 of the 4096 slots fill, so the probe above always reaches an empty one and
    // ends.
    if (count_ == kMaxPairs) {
        incomplete_ = true;
        return;
    }
    set_[slot] = pair;
    ++count_;
}

void CarvedOrderNoter::AppendPairs(std::vector<uint64_t>& pairs) const {
    for (const uint64_t pair : set_)
        if (pair != 0) pairs.push_back(pair);
}

CarvedOrder JoinCarvedOrder(const CarvedOrderNoter* runs, size_t count) {
    CarvedOrder order;
    size_t pairs = 0;
    for (size_t i = 0; i < count; ++i) {
        order.outOfOrder = order.outOfOrder || runs[i].OutOfOrder();
        order.pairsIncomplete = order.pairsIncomplete || runs[i].PairsIncomplete();
        // A pair met in several runs counts, and is appended, once per run.
        pairs += runs[i].PairCount();
    }
    if (order.outOfOrder || order.pairsIncomplete) return order;
    try {
        order.idPairs.reserve(pairs);
        for (size_t i = 0; i < count; ++i) runs[i].AppendPairs(order.idPairs);
    } catch (const std::bad_alloc&) {
        order.idPairs.clear();
        order.pairsIncomplete = true;
    }
    return order;
}

// Does not read pairsIncomplete: check that first, because true then covers only the pairs kept.
bool CarvedOrderHolds(const CarvedOrder& order) {
    if (order.outOfOrder) return false;
    for (const uint64_t pair : order.idPairs)
        if (ExtensionTable.CompareIds(int32_t(pair >> 32), int32_t(uint32_t(pair))) > 0) return false;
    return true;
}
