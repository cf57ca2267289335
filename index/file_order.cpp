#include "index/file_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "index/parallel_sort.h"

namespace {

// The sources lie all over the old pool: ask for one this far ahead while
// copying the current one.
constexpr size_t kPrefetchAhead = 8;

// Where the next record goes in a fresh pool: Alloc's rule, a record never
// straddles two chunks.
struct Place {
    uint32_t chunk = 0;
    uint32_t used = 0;

    // The place of a record of `size` bytes; the place moves past it.
    Place Take(uint32_t size) {
        if (used + size > kPoolChunkBytes) {
            ++chunk;
            used = 0;
        }
        const Place at = *this;
        used += size;
        return at;
    }
};

bool CarveOneByOne(CMemoryPool& pool, FileRecord** files, size_t count) {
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

// The sizes are read on the threads, the places planned on this one (a
// run of additions), the whole pool reserved at once, and then every run
// of files is copied by its thread from the place its run starts at.
bool CarveInRuns(CMemoryPool& pool, FileRecord** files, size_t count, int parts) {
    std::vector<uint32_t> sizes;
    std::vector<size_t> runBegin;
    std::vector<Place> runPlace;
    try {
        sizes.resize(count);
        runBegin.resize(size_t(parts));
        runPlace.resize(size_t(parts));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int p = 0; p < parts; ++p) runBegin[size_t(p)] = count * size_t(p) / size_t(parts);
    quicksort::RunInParts(count, parts, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i + kPrefetchAhead < end) __builtin_prefetch(files[i + kPrefetchAhead]);
            sizes[i] = files[i]->RecordSize();
        }
    });
    Place next;
    for (int p = 0; p < parts; ++p) {
        runPlace[size_t(p)] = next;
        const size_t end = p + 1 < parts ? runBegin[size_t(p) + 1] : count;
        for (size_t i = runBegin[size_t(p)]; i < end; ++i) next.Take(sizes[i]);
    }
    CMemoryPool fresh(pool.MaxChunks());
    if (!fresh.ExtendTo(next.chunk + 1, next.used)) return false;
    // Nothing can fail from here on: files changes only now.
    quicksort::RunInParts(count, parts, [&](size_t begin, size_t end) {
        const size_t run = size_t(std::find(runBegin.begin(), runBegin.end(), begin) - runBegin.begin());
        Place place = runPlace[run];
        for (size_t i = begin; i < end; ++i) {
            const Place at = place.Take(sizes[i]);
            uint8_t* copy = fresh.ChunkAt(at.chunk) + at.used;
            std::memcpy(copy, files[i], sizes[i]);
            files[i] = reinterpret_cast<FileRecord*>(copy);
        }
    });
    pool.Swap(fresh);
    return true;
}

}  // namespace

bool CarveFilesInOrder(CMemoryPool& pool, FileRecord** files, size_t count, int threads) {
    if (threads <= 1 || count < kParallelCarveMinimum) return CarveOneByOne(pool, files, count);
    return CarveInRuns(pool, files, count, threads);
}
