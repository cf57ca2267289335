// A 64-bit content hash (the XXH64 algorithm, seed 0), fed in pieces. The
// pair record uses it to tell whether an index file and an extension file
// are the two that one save wrote.
#pragma once

#include <cstddef>
#include <cstdint>

class ContentHash64 {
public:
    ContentHash64();
    void Update(const void* bytes, size_t count);
    uint64_t Digest() const;

private:
    uint64_t lanes_[4];
    uint8_t pending_[32];
    uint32_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};

uint64_t HashBytes64(const void* bytes, size_t count);
