// PageBlock: memory taken from the system in whole pages, whose pages can be
// handed back one run at a time while the rest is still in use. The index
// load reads its file into one and gives back each part once it is carved,
// so the file's bytes and the carved index are not held in full side by side.
#pragma once

#include <cstddef>
#include <cstdint>

class PageBlock {
public:
    PageBlock() = default;
    ~PageBlock() { Free(); }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    // bytes of zeroed memory (at least one page); false when the system
    // refuses, with the block empty.
    bool Allocate(size_t bytes);
    uint8_t* Data() const { return bytes_; }
    size_t Size() const { return size_; }
    // Hands back the whole pages inside [offset, offset + length); the bytes
    // there must not be used again. Safe from several threads at once for
    // runs that do not overlap.
    void Release(size_t offset, size_t length) const;
    void Free();
    void Swap(PageBlock& other);

private:
    void ReleasePages(uint8_t* start, size_t length) const;

    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // size_ rounded up to whole pages
};

// The system's page size in bytes.
size_t SystemPageBytes();
