#include "index/list_window.h"

#include "index/compact_name.h"

namespace {

const uint8_t* NameOf(const void* record, ListKind kind, int* length) {
    if (kind == ListKind::kDirs) {
        const auto* d = static_cast<const DirRecord*>(record);
        *length = d->NameLength();
        return d->NameBytes();
    }
    const auto* f = static_cast<const FileRecord*>(record);
    *length = f->NameLength();
    return f->NameBytes();
}

// Where the name stands against the names that begin with the prefix:
// -1 before all of them, 0 one of them, 1 after all of them. Follows the
// list order unit by unit: a name that ends first orders first, and so
// does one ended by a marker cut off by its end; a marker orders after
// every ASCII unit.
int AgainstPrefix(const uint8_t* name, int length, const uint8_t* prefix, int prefixLength) {
    for (int i = 0; i < prefixLength; ++i) {
        if (i == length) return -1;
        const uint8_t c = name[i];
        if (c >= 0x80) return length - i < 3 ? -1 : 1;
        const uint8_t folded = FoldTable[c];
        if (folded != prefix[i]) return folded < prefix[i] ? -1 : 1;
    }
    return 0;
}

// The first position whose name stands at or after `bound` (0: with the
// prefix or after; 1: after), as block and slot; the block count when none.
struct Position {
    uint32_t block;
    uint32_t slot;
};

Position FirstAtOrAfter(const CNameList& list, const uint8_t* prefix, int length, int bound) {
    const ListKind kind = list.Kind();
    auto at = [&](const void* record) {
        int n = 0;
        const uint8_t* name = NameOf(record, kind, &n);
        return AgainstPrefix(name, n, prefix, length);
    };
    // Blocks are in order: the first whose last name is at or after the bound.
    uint32_t lo = 0, hi = list.BlockCount();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const NameBlock* block = list.BlockAt(mid);
        if (!block->IsEmpty() && at(block->Last()) >= bound)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == list.BlockCount()) return {lo, 0};
    const NameBlock* block = list.BlockAt(lo);
    uint32_t first = block->begin, last = block->end;
    while (first < last) {
        const uint32_t mid = first + (last - first) / 2;
        if (at(block->slots[mid]) >= bound)
            last = mid;
        else
            first = mid + 1;
    }
    return {lo, first};
}

}  // namespace

ListWindow WholeList(const CNameList& list) {
    ListWindow window;
    const uint32_t blocks = list.BlockCount();
    if (blocks == 0 || (blocks == 1 && list.BlockAt(0)->IsEmpty())) return window;
    const uint32_t last = blocks - 1;
    window.firstBlock = 0;
    window.firstSlot = list.BlockAt(0)->begin;
    window.lastBlock = last;
    window.lastEnd = list.BlockAt(last)->end;
    window.empty = false;
    return window;
}

ListWindow PrefixWindow(const CNameList& list, const uint8_t* prefix, int length) {
    ListWindow window;
    const Position first = FirstAtOrAfter(list, prefix, length, 0);
    if (first.block == list.BlockCount()) return window;
    const Position end = FirstAtOrAfter(list, prefix, length, 1);
    // end is the first position after the run; the run's last block is
    // end's block, or the one before when end stands at its block's first slot.
    uint32_t lastBlock = end.block, lastEnd = end.slot;
    if (end.block == list.BlockCount() || end.slot == list.BlockAt(end.block)->begin) {
        if (end.block == 0) return window;
        lastBlock = end.block - 1;
        lastEnd = list.BlockAt(lastBlock)->end;
    }
    if (lastBlock < first.block || (lastBlock == first.block && lastEnd <= first.slot)) return window;
    window.firstBlock = first.block;
    window.firstSlot = first.slot;
    window.lastBlock = lastBlock;
    window.lastEnd = lastEnd;
    window.empty = false;
    return window;
}
