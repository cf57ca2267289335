/*
 * Finds a probe's block by binary search over saved sort keys, one per block. Build takes each key
 * from the block's last record, and Choose makes the probe's key with the same tables, so the two
 * compare directly. Records are read again only when incomplete keys tie.
 */
#include "index/block_fence.h"

#include <new>

#include "index/collation.h"
#include "platform/heap.h"

bool CFileBlockFence::Build(const CNameList& files) {
    Clear();
    const uint32_t blocks = files.BlockCount();
    try {
        lastKeys_.resize(blocks);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* tables = static_cast<SortKeyTables*>(PrivateHeap.AllocUnchecked(sizeof(SortKeyTables)));
    if (!tables) return false;
    if (!BuildSortKeyTables(*tables)) {
        PrivateHeap.Free(tables);
        return false;
    }
    // An only block may be empty; blocks are never empty otherwise.
    for (uint32_t b = 0; b < blocks; ++b) {
        const NameBlock* block = files.BlockAt(b);
        // Last() reads slot end - 1, which holds no record in an empty block.
        if (block->IsEmpty()) {
            FreeSortKeyTables(*tables);
            PrivateHeap.Free(tables);
            lastKeys_.clear();
            return false;
        }
        lastKeys_[b] = FileSortKey(*tables, static_cast<const FileRecord*>(block->Last()));
    }
    // Set only after every key is stored, so a build that fails midway leaves Choose deferring to
    // the list.
    tables_ = tables;
    return true;
}

void CFileBlockFence::Clear() {
    if (tables_) {
        FreeSortKeyTables(*tables_);
        PrivateHeap.Free(tables_);
        tables_ = nullptr;
    }
    lastKeys_.clear();
}

int32_t CFileBlockFence::Choose(const CNameList& files, const FileRecord* probe) const {
    if (!tables_) return CNameList::kChooseBlock;
    const int32_t id = probe->ExtensionId();
    if (id >= 0 && uint32_t(id) >= tables_->extensionCount) return CNameList::kChooseBlock;
    const SortKey key = FileSortKey(*tables_, probe);
    // The first block whose last record the probe does not order after.
    auto atOrBefore = [&](uint32_t b) {
        const int c = CompareSortKeys(key, lastKeys_[b]);
        if (c != 0) return c < 0;
        if (key.Complete()) return true;  // equal keys, nothing left out: equal records
        return CompareFileRecords(probe, static_cast<const FileRecord*>(files.BlockAt(b)->Last())) <= 0;
    };
    // With three blocks and a probe belonging in block 1, mid 1 holds (hi = 1), mid 0 fails (lo =
    // 1), giving 1.
    uint32_t lo = 0, hi = uint32_t(lastKeys_.size());
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (atOrBefore(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo < lastKeys_.size() ? int32_t(lo) : -1;
}
