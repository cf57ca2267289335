// CWriteMgr: the index file is built whole in memory, in 4 KiB chunks taken
// from PrivateHeap, and then written with one call per chunk. A chunk is a
// 32-bit count of free bytes followed by 4096 data bytes; the output is the
// used part of every chunk from 0 to the current one.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kWriteChunkDataBytes = 4096;
constexpr uint32_t kWriteInitialChunkTable = 512;
constexpr uint32_t kWriteChunkTableGrowth = 32;

class CWriteMgr {
public:
    CWriteMgr();
    virtual ~CWriteMgr();
    CWriteMgr(const CWriteMgr&) = delete;
    CWriteMgr& operator=(const CWriteMgr&) = delete;

    // Appends the bytes (of any length).
    void Write(const void* bytes, uint32_t count);
    // Overwrites the 32-bit word at output offset 4 * slot; the word must lie
    // in the first chunk and be written already. 1 on success, else 0.
    int Patch(int slot, uint32_t value);
    // Overwrites the 32-bit word at any output offset written already (it
    // may span two chunks). 1 on success, else 0.
    int PatchAt(uint64_t offset, uint32_t value);
    uint64_t Total() const { return total_; }
    // False once a chunk could not be allocated: the output is incomplete and
    // must not be stored.
    bool Failed() const { return failed_; }

    // Creates (or truncates) the file, writes the output one chunk per call
    // and flushes it to stable storage. 1 when all of it is on disk, else 0
    // with the system error code in error.
    int WriteToFile(const std::string& path, uint32_t& error) const;
    // XXH64 of the output, as a reader of the file would compute it.
    uint64_t ContentHash() const;
    // The output in one piece (tests and tools).
    std::string Bytes() const;

private:
    struct Chunk {
        uint32_t freeBytes;
        uint8_t data[kWriteChunkDataBytes];
    };
    Chunk* NewChunk();
    uint32_t UsedBytes(uint32_t index) const { return kWriteChunkDataBytes - chunks_[index]->freeBytes; }

    Chunk** chunks_ = nullptr;
    uint32_t current_ = 0;
    uint64_t total_ = 0;
    uint32_t tableCapacity_ = 0;
    bool failed_ = false;
};
