// A file or block device opened for reading at byte offsets, from any
// thread at once (no shared file position). Used by the NTFS image reader.
#pragma once

#include <cstdint>
#include <string>

// Bytes read at offsets: a file, or (in tests and fuzzing) memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to length bytes at offset; returns the bytes read, which is
    // less than length only at the end or on a read error.
    virtual uint64_t ReadAt(uint64_t offset, void* out, uint64_t length) const = 0;
};

class ReadOnlyFile final : public ByteSource {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile() override;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // path is UTF-8. Returns 0 or a Win32 error code (kErrorFileNotFound,
    // kErrorAccessDenied, ...).
    uint32_t Open(const std::string& path);
    bool IsOpen() const;
    // Bytes in the file or device (block devices report their size too).
    uint64_t Size() const override { return size_; }
    uint64_t ReadAt(uint64_t offset, void* out, uint64_t length) const override;

private:
    intptr_t handle_ = -1;  // a descriptor, or a Win32 HANDLE
    uint64_t size_ = 0;
};
