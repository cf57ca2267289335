/*
 * Folds a few volume values and the source's size into one running 64-bit hash, then either the
 * modification time or, where the source gives none, the raw $MFT in chunks. Each step depends on
 * the value before it, so changing the order, the chunk size or the constants can change the ids
 * of unchanged images.
 */
#include "platform/ntfs_image/content_identity.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kRecordsPerRead = 256;

struct Hash {
    uint64_t value = kFnvOffset;
    // Takes a whole 64-bit word per step, so results differ from byte-wise FNV-1a.
    void Add(uint64_t word) { value = (value ^ word) * kFnvPrime; }
    void AddBytes(const uint8_t* bytes, size_t size) {
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            Add(word);
        }
        // The tail goes in one byte per step: 13 bytes make one word and five single steps.
        for (; i < size; ++i) Add(bytes[i]);
    }
};

void AddMftRecords(const ntfs_image::NtfsImage& image, Hash& hash) {
    const uint64_t recordSize = image.Geometry().bytesPerRecord;
    const uint64_t count = image.RecordCount();
    std::vector<uint8_t> chunk(size_t(kRecordsPerRead * recordSize));
    for (uint64_t first = 0; first < count; first += kRecordsPerRead) {
        // The last chunk may be short: 600 records are read as 256, 256 and 88.
        const uint64_t n = std::min(kRecordsPerRead, count - first);
        if (image.ReadRawRecords(first, n, chunk.data()))
            hash.AddBytes(chunk.data(), size_t(n * recordSize));
        else
            hash.Add(~first);  // an unreadable stretch still counts, as itself
    }
}

}  // namespace

uint64_t ImageContentId(const ntfs_image::NtfsImage& image) {
    Hash hash;
    hash.Add(image.Geometry().serialNumber);
    hash.Add(image.VolumeOffset());
    hash.Add(image.MftValidDataLength());
    const ByteSource& source = *image.Bytes().file;
    hash.Add(source.Size());
    uint64_t modified = 0;
    if (source.ModificationTime(modified))
        hash.Add(modified);
    else
        AddMftRecords(image, hash);
    // 0 is reserved, so it shares the id 1.
    return hash.value == 0 ? 1 : hash.value;
}
