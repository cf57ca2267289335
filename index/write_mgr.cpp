/*
 * Collects output in a table of fixed-size chunks that is filled strictly in order, so only the
 * current chunk can have free room. Patching relies on that to turn an output offset into a chunk
 * and a position, and the file, hash and copy methods walk the chunks up to current_. Once an
 * allocation fails, failed_ stays set and later writes and patches do nothing.
 */
#include "index/write_mgr.h"

#include <cstring>

#include "index/content_hash.h"
#include "platform/durable_file.h"
#include "platform/heap.h"
#include "platform/little_endian.h"

CWriteMgr::CWriteMgr() {
    chunks_ = static_cast<Chunk**>(PrivateHeap.AllocUnchecked(kWriteInitialChunkTable * sizeof(Chunk*)));
    if (!chunks_) {
        failed_ = true;
        return;
    }
    tableCapacity_ = kWriteInitialChunkTable;
    chunks_[0] = NewChunk();
    if (!chunks_[0]) failed_ = true;
}

CWriteMgr::~CWriteMgr() {
    if (!chunks_) return;
    for (uint32_t i = 0; i <= current_; ++i) PrivateHeap.Free(chunks_[i]);
    PrivateHeap.Free(chunks_);
}

CWriteMgr::Chunk* CWriteMgr::NewChunk() {
    auto* chunk = static_cast<Chunk*>(PrivateHeap.Alloc(sizeof(Chunk)));
    if (chunk) chunk->freeBytes = kWriteChunkDataBytes;
    return chunk;
}

void CWriteMgr::Write(const void* bytes, uint32_t count) {
    if (failed_) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Counted before copying, so after a failed allocation it can exceed the bytes held.
    total_ += count;
    // Any length: a long write fills the current chunk and moves on as many
    // times as it needs.
    while (count > 0) {
        Chunk* chunk = chunks_[current_];
        const uint32_t room = chunk->freeBytes;
        const uint32_t take = count < room ? count : room;
        // Used bytes double as the write position: with 96 bytes free, copying starts at 4000.
        std::memcpy(chunk->data + (kWriteChunkDataBytes - room), p, take);
        chunk->freeBytes -= take;
        p += take;
        count -= take;
        // An exactly filled chunk stays current; the next write takes 0 bytes from it, then adds a
        // chunk.
        if (count == 0) break;
        if (current_ + 1 == tableCapacity_) {
            const uint32_t capacity = tableCapacity_ + kWriteChunkTableGrowth;
            // Held apart from chunks_, so a failed resize doesn't overwrite the pointer the
            // destructor frees.
            auto* table = static_cast<Chunk**>(PrivateHeap.Resize(chunks_, capacity * sizeof(Chunk*)));
            if (!table) {
                failed_ = true;
                return;
            }
            chunks_ = table;
            tableCapacity_ = capacity;
        }
        Chunk* next = NewChunk();
        if (!next) {
            failed_ = true;
            return;
        }
        // current_ advances only once the chunk exists, so loops up to it never meet an unset
        // entry.
        chunks_[++current_] = next;
    }
}

int CWriteMgr::Patch(int slot, uint32_t value) {
    if (failed_ || slot < 0) return 0;
    // Slot 1023, at offset 4092, is the last that fits the first chunk.
    const uint64_t offset = uint64_t(slot) * 4;
    if (offset + 4 > kWriteChunkDataBytes || offset + 4 > UsedBytes(0)) return 0;
    std::memcpy(chunks_[0]->data + offset, &value, 4);
    return 1;
}

int CWriteMgr::PatchAt(uint64_t offset, uint32_t value) {
    if (failed_ || offset + 4 > total_) return 0;
    // Every chunk before the current one is full.
    uint8_t bytes[4];
    little_endian::Store32(bytes, value);
    // Each byte is placed separately: at offset 4094, two go to the end of chunk 0 and two to the
    // start of chunk 1.
    for (int i = 0; i < 4; ++i, ++offset)
        chunks_[offset / kWriteChunkDataBytes]->data[offset % kWriteChunkDataBytes] = bytes[i];
    return 1;
}

int CWriteMgr::WriteToFile(const std::string& path, uint32_t& error) const {
    error = 0;
    if (failed_) return 0;
    FileHandle file;
    error = CreateFileForWrite(path, file);
    if (error) return 0;
    for (uint32_t i = 0; i <= current_ && !error; ++i) {
        if (UsedBytes(i) > 0) error = WriteFileBytes(file, chunks_[i]->data, UsedBytes(i));
    }
    if (!error) error = FlushFile(file);
    CloseFile(file);
    return error ? 0 : 1;
}

uint64_t CWriteMgr::ContentHash() const {
    ContentHash64 hash;
    if (!failed_)
        for (uint32_t i = 0; i <= current_; ++i) hash.Update(chunks_[i]->data, UsedBytes(i));
    // After a failure this is the hash of no input.
    return hash.Digest();
}

std::string CWriteMgr::Bytes() const {
    std::string out;
    if (failed_) return out;
    out.reserve(static_cast<size_t>(total_));
    for (uint32_t i = 0; i <= current_; ++i)
        out.append(reinterpret_cast<const char*>(chunks_[i]->data), UsedBytes(i));
    return out;
}
