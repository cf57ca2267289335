#include "index/carved_order.h"

#include <algorithm>
#include <new>

#include "index/collation.h"
#include "index/extension_table.h"

namespace {

// The names' order, compared from the end of their shared bytes when
// those are whole ASCII units (the previous name holds no marker): the
// units before are the same in both, so they decide nothing.
int CompareAfterShared(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, bool aAscii,
                       uint32_t shared) {
    const uint32_t from = aAscii && shared <= aLength && shared <= bLength ? shared : 0;
    return CompareNames(a + from, a + aLength, b + from, b + bLength);
}

}  // namespace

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

void CarvedOrderNoter::Dirs(const DirRecord& previous, const DirRecord& record, uint32_t shared) {
    if (CompareAfterShared(previous.NameBytes(), uint32_t(previous.NameLength()), record.NameBytes(),
                           uint32_t(record.NameLength()), !previous.IsNonAscii(), shared) > 0)
        notes_.outOfOrder = true;
}

void CarvedOrderNoter::Files(const FileRecord& previous, const FileRecord& record, uint32_t shared) {
    const int names = CompareAfterShared(previous.NameBytes(), uint32_t(previous.NameLength()), record.NameBytes(),
                                         uint32_t(record.NameLength()), !previous.IsNonAscii(), shared);
    if (names > 0) notes_.outOfOrder = true;
    if (names == 0) NoteIds(previous.ExtensionId(), record.ExtensionId());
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
    uint64_t& slot = recent_[(pair * 0x9E3779B97F4A7C15ull) >> 56];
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
