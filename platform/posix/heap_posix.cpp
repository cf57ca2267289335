// PrivateHeap on the C allocator: malloc is already thread-safe and growable.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "platform/heap.h"
#include "platform/messages.h"

// Passes each heap call straight to the C allocator and ignores the size given to the constructor.
// Requests for zero bytes are raised to one, so a null block means failure; Alloc and AllocZeroed
// also report it.
CPrivateHeap::CPrivateHeap(size_t) {}
CPrivateHeap::~CPrivateHeap() = default;

void* CPrivateHeap::Alloc(size_t bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) ShowErrorBox("申请内存失败:%d", ENOMEM);
    return block;
}

void* CPrivateHeap::AllocZeroed(size_t bytes) {
    void* block = std::calloc(1, bytes ? bytes : 1);
    if (!block) ShowErrorBox("申请内存失败:%d", ENOMEM);
    return block;
}

void* CPrivateHeap::AllocUnchecked(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CPrivateHeap::Free(void* block) { std::free(block); }

// A failed resize returns null and leaves the old block valid, still the caller's to free.
void* CPrivateHeap::Resize(void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }

size_t CPrivateHeap::SizeOf(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }
