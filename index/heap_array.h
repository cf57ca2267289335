// A fixed-size array from PrivateHeap for the index file's temporary tables:
// a failed allocation is a result to check (Ok()), never an exception.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/heap.h"

template <typename T>
class HeapArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HeapArray() = default;
    explicit HeapArray(size_t count, bool zeroed = false) { Reset(count, zeroed); }
    ~HeapArray() { PrivateHeap.Free(items_); }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;

    // Drops the old items; false when the new block cannot be had.
    bool Reset(size_t count, bool zeroed = false) {
        PrivateHeap.Free(items_);
        items_ = nullptr;
        count_ = 0;
        if (count > SIZE_MAX / sizeof(T)) return false;
        items_ = static_cast<T*>(PrivateHeap.AllocUnchecked(count * sizeof(T)));
        if (!items_) return false;
        if (zeroed) std::memset(static_cast<void*>(items_), 0, count * sizeof(T));
        count_ = count;
        return true;
    }
    bool Ok() const { return items_ != nullptr; }
    size_t Count() const { return count_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T* Data() { return items_; }
    const T* Data() const { return items_; }

private:
    T* items_ = nullptr;
    size_t count_ = 0;
};
