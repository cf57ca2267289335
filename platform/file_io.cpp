// Whole-file reads and writes, on the same file calls as the index files
// (platform/durable_file.h), so each system's open/read/write and error
// mapping is written once.
#include "platform/file_io.h"

#include <algorithm>

#include "platform/durable_file.h"
#include "platform/ntfs_controls.h"

namespace {

// The file calls move at most this much at a time (their counts are 32-bit).
constexpr size_t kChunkBytes = 0x40000000;

}  // namespace

uint32_t ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& contents) {
    contents.clear();
    FileHandle file = kNoFileHandle;
    uint32_t error = OpenFileForRead(path, file);
    if (error != kErrorSuccess) return error;
    uint64_t size = 0;
    error = GetFileByteSize(file, size);
    if (error == kErrorSuccess && size > maxBytes) error = kErrorFileCorrupt;
    if (error == kErrorSuccess) contents.resize(static_cast<size_t>(size));
    for (size_t done = 0; error == kErrorSuccess && done < contents.size();) {
        const uint32_t ask = static_cast<uint32_t>(std::min(contents.size() - done, kChunkBytes));
        uint32_t got = 0;
        error = ReadFileBytes(file, contents.data() + done, ask, got);
        if (error == kErrorSuccess && got < ask) error = kErrorHandleEof;  // it shrank while we read
        done += got;
    }
    CloseFile(file);
    if (error != kErrorSuccess) contents.clear();
    return error;
}

uint32_t WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
    FileHandle file = kNoFileHandle;
    uint32_t error = CreateFileForWrite(path, file);
    if (error != kErrorSuccess) return error;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t done = 0; error == kErrorSuccess && done < size; done += kChunkBytes) {
        const uint32_t count = static_cast<uint32_t>(std::min(size - done, kChunkBytes));
        error = WriteFileBytes(file, p + done, count);
    }
    const uint32_t closed = CloseFile(file);  // without a flush, a failed write may show only here
    return error != kErrorSuccess ? error : closed;
}
