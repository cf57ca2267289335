#include "platform/page_block.h"

#include <utility>

void PageBlock::Release(size_t offset, size_t length) const {
    if (!bytes_ || offset >= size_ || length == 0) return;
    if (length > size_ - offset) length = size_ - offset;
    // Only the pages wholly inside the run: its neighbours may still be read.
    const size_t page = SystemPageBytes();
    const size_t first = (offset + page - 1) / page * page;
    const size_t last = (offset + length) / page * page;
    if (last > first) ReleasePages(bytes_ + first, last - first);
}

void PageBlock::Swap(PageBlock& other) {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
}
