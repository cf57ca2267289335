#include <sys/mman.h>
#include <unistd.h>

#include "platform/page_block.h"

size_t SystemPageBytes() {
    static const size_t bytes = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<size_t>(page) : size_t{4096};
    }();
    return bytes;
}

bool PageBlock::Allocate(size_t bytes) {
    Free();
    const size_t page = SystemPageBytes();
    const size_t mapped = (bytes == 0 ? page : (bytes + page - 1) / page * page);
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    // Large blocks in huge pages where the system allows: a fault per 4 KiB
    // page costs more than reading the file into it.
    constexpr size_t kHugeBytes = size_t{2} << 20;
    if (mapped >= 4 * kHugeBytes) madvise(p, mapped, MADV_HUGEPAGE);
#endif
    bytes_ = static_cast<uint8_t*>(p);
    size_ = bytes;
    mapped_ = mapped;
    return true;
}

void PageBlock::ReleasePages(uint8_t* start, size_t length) const {
    // Private anonymous pages: dropped at once, zero if ever touched again.
    madvise(start, length, MADV_DONTNEED);
}

void PageBlock::Free() {
    if (bytes_) munmap(bytes_, mapped_);
    bytes_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}
