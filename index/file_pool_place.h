// Where the next file record lands in a FilePool carved from empty: the
// same rule as CMemoryPool::Alloc, without a chunk limit (files are named by
// address only). The checker plans the carve with it, and the pieces of a
// parallel carve start from the places it noted.
#pragma once

#include <cstdint>

#include "index/memory_pool.h"
#include "index/records.h"

// The bytes a file record of this entry takes: flags, parent, length
// (1 or 2 bytes), name, extension id, icon slot.
inline uint32_t FileEntryRecordBytes(uint32_t flags, uint32_t nameLength, uint32_t idWidth) {
    return 8 + ((flags & FR_LONGNAME) ? 2 : 1) + nameLength + idWidth + ((flags & FR_ICONSLOT) ? 4 : 0);
}

struct FilePoolPlace {
    uint32_t chunk = 0;
    uint32_t used = 0;
    // size <= kPoolChunkBytes: moves past a record of size and gives where it starts.
    uint32_t Place(uint32_t size) {
        if (used + size > kPoolChunkBytes) {
            ++chunk;
            used = 0;
        }
        const uint32_t at = used;
        used += size;
        return at;
    }
};
