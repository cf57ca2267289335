#include "index/list_order.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "index/collation.h"
#include "index/extension_table.h"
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
bool BlocksInOrder(const CNameList& list, uint32_t first, uint32_t last, const Compare& compare) {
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
bool InOrder(CNameList& list, int threads, const Compare& compare) {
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

// The file order of CompareFileRecords, with each extension id's place in
// text order taken once beforehand: the shared table's lock, taken for
// every pair of equal names, made the threads queue on one cache line.
class FileOrder {
public:
    bool Prepare() {
        const uint32_t count = ExtensionTable.Count();
        try {
            std::vector<std::u16string_view> texts(count);
            std::vector<uint32_t> ids(count);
            for (uint32_t id = 0; id < count; ++id) {
                texts[id] = ExtensionTable.TextOf(static_cast<int32_t>(id));
                ids[id] = id;
            }
            // Unit by unit, unsigned, the shorter first: the table's order.
            std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
            rank_.assign(count, 0);
            for (uint32_t place = 1; place < count; ++place)
                rank_[ids[place]] = rank_[ids[place - 1]] + (texts[ids[place]] != texts[ids[place - 1]] ? 1 : 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    int operator()(const FileRecord* x, const FileRecord* y) const {
        const int r = CompareNames(x->NameBytes(), x->NameEnd(), y->NameBytes(), y->NameEnd());
        if (r != 0) return r;
        const int32_t idX = x->ExtensionId();
        const int32_t idY = y->ExtensionId();
        if (idX == idY) return 0;
        if (idX < 0 || idY < 0) return int(idX < 0) - int(idY < 0);
        const size_t count = rank_.size();
        if (size_t(idX) >= count || size_t(idY) >= count) return ExtensionTable.CompareIds(idX, idY);
        return rank_[idX] < rank_[idY] ? -1 : rank_[idX] > rank_[idY] ? 1 : 0;
    }

private:
    std::vector<uint32_t> rank_;
};

}  // namespace

int ListOrderThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

bool ListsInNameOrder(int threads) {
    if (!InOrder<DirRecord>(DirList, threads, CompareDirRecords)) return false;
    FileOrder fileOrder;
    if (!fileOrder.Prepare()) return InOrder<FileRecord>(FileList, threads, CompareFileRecords);
    return InOrder<FileRecord>(FileList, threads, fileOrder);
}
