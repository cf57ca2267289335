#include "index/file_order.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// The sources lie all over the old pool: ask for one this far ahead while
// copying the current one.
constexpr size_t kPrefetchAhead = 8;

}  // namespace

bool CarveFilesInOrder(CMemoryPool& pool, FileRecord** files, size_t count) {
    CMemoryPool fresh(pool.MaxChunks());
    // Copies first, pointers after, so that a failure part way leaves files
    // as it was. The first pass notes where each fresh chunk starts in
    // files; the second then finds every copy by walking the chunks in
    // order, reading sizes from the copies rather than from the old pool.
    std::vector<size_t> firstInChunk;
    try {
        firstInChunk.reserve(count / 64 + 1);
        firstInChunk.push_back(0);
        for (size_t i = 0; i < count; ++i) {
            if (i + kPrefetchAhead < count) __builtin_prefetch(files[i + kPrefetchAhead]);
            const uint32_t size = files[i]->RecordSize();
            const uint32_t chunksBefore = fresh.ChunkCount();
            uint8_t* copy = fresh.Alloc(size);
            if (!copy) return false;
            if (fresh.ChunkCount() != chunksBefore) firstInChunk.push_back(i);
            std::memcpy(copy, files[i], size);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    firstInChunk.push_back(count);
    for (size_t chunk = 0; chunk + 1 < firstInChunk.size(); ++chunk) {
        uint8_t* at = fresh.ChunkAt(static_cast<uint32_t>(chunk));
        for (size_t i = firstInChunk[chunk]; i < firstInChunk[chunk + 1]; ++i) {
            files[i] = reinterpret_cast<FileRecord*>(at);
            at += files[i]->RecordSize();
        }
    }
    pool.Swap(fresh);
    return true;  // fresh now holds the old chunks and frees them on return
}
