#include "index/list_order.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "index/collation.h"
#include "index/name_list.h"
#include "index/parallel_sort.h"

namespace {

// Blocks a thread takes at least: below that a thread costs more than it saves.
constexpr uint32_t kBlocksPerThread = 8;

// The last record of the last non-empty block before block b, or null.
const void* LastRecordBefore(const CNameList& list, uint32_t b) {
    while (b-- > 0) {
        const NameBlock* block = list.BlockAt(b);
        if (block->end > block->begin) return block->slots[block->end - 1];
    }
    return nullptr;
}

// Every record of blocks [first, last) orders after or equal to the one
// before it, the one before the first of them included.
template <typename Record, typename Compare>
bool BlocksInOrder(const CNameList& list, uint32_t first, uint32_t last, Compare compare) {
    const auto* previous = static_cast<const Record*>(LastRecordBefore(list, first));
    for (uint32_t b = first; b < last; ++b) {
        const NameBlock* block = list.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const auto* record = static_cast<const Record*>(block->slots[s]);
            if (previous && compare(previous, record) > 0) return false;
            previous = record;
        }
    }
    return true;
}

template <typename Record, typename Compare>
bool InOrder(CNameList& list, int threads, Compare compare) {
    CNameListLock hold(list);
    const uint32_t blocks = list.BlockCount();
    const int parts = static_cast<int>(std::clamp<uint32_t>(blocks / kBlocksPerThread, 1, std::max(threads, 1)));
    std::atomic<bool> inOrder{true};
    // Each part checks the pairs that end in its blocks, so the parts
    // together check every adjacent pair exactly once.
    quicksort::RunInParts(blocks, parts, [&](size_t first, size_t last) {
        if (!BlocksInOrder<Record>(list, static_cast<uint32_t>(first), static_cast<uint32_t>(last), compare))
            inOrder.store(false, std::memory_order_relaxed);
    });
    return inOrder.load();
}

}  // namespace

int ListOrderThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

bool ListsInNameOrder(int threads) {
    return InOrder<DirRecord>(DirList, threads, CompareDirRecords) &&
           InOrder<FileRecord>(FileList, threads, CompareFileRecords);
}
