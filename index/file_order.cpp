#include "index/file_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "index/file_pool_place.h"
#include "index/parallel_sort.h"

namespace {

// The sources lie all over the old pool: ask for one this far ahead while
// copying the current one.
constexpr size_t kPrefetchAhead = 8;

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
    std::vector<FilePoolPlace> runPlace;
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
    FilePoolPlace next;
    for (int p = 0; p < parts; ++p) {
        runPlace[size_t(p)] = next;
        const size_t end = p + 1 < parts ? runBegin[size_t(p) + 1] : count;
        for (size_t i = runBegin[size_t(p)]; i < end; ++i) next.Place(sizes[i]);
    }
    CMemoryPool fresh(pool.MaxChunks());
    if (!fresh.ExtendTo(next.chunk + 1, next.used)) return false;
    // Nothing can fail from here on: files changes only now.
    quicksort::RunInParts(count, parts, [&](size_t begin, size_t end) {
        const size_t run = size_t(std::find(runBegin.begin(), runBegin.end(), begin) - runBegin.begin());
        FilePoolPlace place = runPlace[run];
        for (size_t i = begin; i < end; ++i) {
            const uint32_t at = place.Place(sizes[i]);
            uint8_t* copy = fresh.ChunkAt(place.chunk) + at;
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
