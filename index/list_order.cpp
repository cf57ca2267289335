#include "index/list_order.h"

#include "index/name_list.h"
#include "index/collation.h"

namespace {

template <typename Record, typename Compare>
bool InOrder(CNameList& list, Compare compare) {
    CNameListLock hold(list);
    const Record* previous = nullptr;
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        const NameBlock* block = list.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const auto* record = static_cast<const Record*>(block->slots[s]);
            if (previous && compare(previous, record) > 0) return false;
            previous = record;
        }
    }
    return true;
}

}  // namespace

bool ListsInNameOrder() {
    return InOrder<DirRecord>(DirList, CompareDirRecords) && InOrder<FileRecord>(FileList, CompareFileRecords);
}
