// PrivateHeap: the one growable heap behind every large index structure.
// Win32 uses HeapCreate/HeapAlloc; elsewhere the C allocator, which is
// thread-safe already. A heap that cannot be created is reported with
// "创建堆句柄失败:%d" (every allocation then fails); failures of Alloc and
// AllocZeroed are reported with "申请内存失败:%d" and give null;
// AllocUnchecked reports nothing.
#pragma once

#include <cstddef>

class CPrivateHeap {
public:
    // initialBytes: what the heap commits at once (0: one page). Elsewhere
    // than on Win32 it is not used.
    explicit CPrivateHeap(size_t initialBytes = 0);
    virtual ~CPrivateHeap();
    CPrivateHeap(const CPrivateHeap&) = delete;
    CPrivateHeap& operator=(const CPrivateHeap&) = delete;

    void* Alloc(size_t bytes);
    void* AllocZeroed(size_t bytes);
    void* AllocUnchecked(size_t bytes);
    void Free(void* block);
    // A block of the new size holding min(old, new) bytes of the old one; the
    // old block is freed. On failure the old block stays and null is returned.
    void* Resize(void* block, size_t bytes);
    size_t SizeOf(const void* block);

private:
    void* handle_ = nullptr;  // the Win32 heap; unused elsewhere
};

extern CPrivateHeap PrivateHeap;
