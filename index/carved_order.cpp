#include "index/carved_order.h"

#include <algorithm>
#include <new>

#include "index/extension_table.h"

void CarvedOrder::Merge(const CarvedOrder& next) {
    outOfOrder = outOfOrder || next.outOfOrder;
    pairsIncomplete = pairsIncomplete || next.pairsIncomplete;
    if (pairsIncomplete) return;
    try {
        idPairs.insert(idPairs.end(), next.idPairs.begin(), next.idPairs.end());
    } catch (const std::bad_alloc&) {
        pairsIncomplete = true;
    }
}

void CarvedOrderNoter::NoteIds(int32_t earlier, int32_t later) {
    if (earlier == later) return;
    // No extension (any negative id) orders after every extension, whatever
    // the table holds.
    if (earlier < 0 || later < 0) {
        if (later >= 0) notes_.outOfOrder = true;
        return;
    }
    const uint64_t pair = (uint64_t(uint32_t(earlier)) << 32) | uint32_t(later);
    uint64_t& slot = recent_[(pair * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    if (slot == pair || notes_.pairsIncomplete) return;
    slot = pair;
    if (notes_.idPairs.size() >= kMaxPairs) {
        notes_.pairsIncomplete = true;
        return;
    }
    try {
        notes_.idPairs.push_back(pair);
    } catch (const std::bad_alloc&) {
        notes_.pairsIncomplete = true;
    }
}

bool CarvedOrderHolds(const CarvedOrder& order) {
    if (order.outOfOrder) return false;
    for (const uint64_t pair : order.idPairs)
        if (ExtensionTable.CompareIds(int32_t(pair >> 32), int32_t(uint32_t(pair))) > 0) return false;
    return true;
}
