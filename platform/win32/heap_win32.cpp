// PrivateHeap on a Win32 private heap: one growable heap, serialised by the
// system, so the index's memory stays apart from the C runtime's and is
// given back to the system in one piece at exit.
#include <windows.h>

#include "platform/heap.h"
#include "platform/messages.h"

CPrivateHeap::CPrivateHeap(size_t initialBytes) {
    // Maximum 0: a growable heap.
    handle_ = HeapCreate(0, initialBytes, 0);
    if (!handle_) ShowErrorBox("创建堆句柄失败:%d", static_cast<int>(GetLastError()));
}

CPrivateHeap::~CPrivateHeap() {
    if (handle_) HeapDestroy(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

void* CPrivateHeap::Alloc(size_t bytes) {
    void* block = AllocUnchecked(bytes);
    if (!block) ShowErrorBox("申请内存失败:%d", static_cast<int>(GetLastError()));
    return block;
}

void* CPrivateHeap::AllocZeroed(size_t bytes) {
    void* block = handle_ ? HeapAlloc(static_cast<HANDLE>(handle_), HEAP_ZERO_MEMORY, bytes ? bytes : 1) : nullptr;
    if (!block) ShowErrorBox("申请内存失败:%d", static_cast<int>(GetLastError()));
    return block;
}

void* CPrivateHeap::AllocUnchecked(size_t bytes) {
    if (!handle_) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return HeapAlloc(static_cast<HANDLE>(handle_), 0, bytes ? bytes : 1);
}

void CPrivateHeap::Free(void* block) {
    if (block && handle_) HeapFree(static_cast<HANDLE>(handle_), 0, block);
}

void* CPrivateHeap::Resize(void* block, size_t bytes) {
    if (!block) return AllocUnchecked(bytes);
    if (!handle_) return nullptr;
    // HeapReAlloc keeps the old block when it fails, as callers expect.
    return HeapReAlloc(static_cast<HANDLE>(handle_), 0, block, bytes ? bytes : 1);
}

size_t CPrivateHeap::SizeOf(const void* block) {
    if (!block || !handle_) return 0;
    SIZE_T size = HeapSize(static_cast<HANDLE>(handle_), 0, block);
    return size == static_cast<SIZE_T>(-1) ? 0 : size;
}
