#include <windows.h>

#include "platform/page_block.h"

size_t SystemPageBytes() {
    static const size_t bytes = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize ? static_cast<size_t>(info.dwPageSize) : size_t{4096};
    }();
    return bytes;
}

bool PageBlock::Allocate(size_t bytes) {
    Free();
    const size_t page = SystemPageBytes();
    const size_t mapped = (bytes == 0 ? page : (bytes + page - 1) / page * page);
    void* p = VirtualAlloc(nullptr, mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return false;
    bytes_ = static_cast<uint8_t*>(p);
    size_ = bytes;
    mapped_ = mapped;
    return true;
}

void PageBlock::ReleasePages(uint8_t* start, size_t length) const {
    // Decommitted: the memory goes back, the addresses stay reserved.
    VirtualFree(start, length, MEM_DECOMMIT);
}

void PageBlock::Free() {
    if (bytes_) VirtualFree(bytes_, 0, MEM_RELEASE);
    bytes_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}
