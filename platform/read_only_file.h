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
    // When the bytes were last written, in nanoseconds of the system's
    // clock, as it was at the open. False when the source keeps no such time
    // that follows its contents (memory; a block device, whose node's time
    // does not change when the disk is written).
    virtual bool ModificationTime(uint64_t& nanoseconds) const {
        nanoseconds = 0;
        return false;
    }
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
    bool ModificationTime(uint64_t& nanoseconds) const override {
        nanoseconds = modified_;
        return hasModified_;
    }

private:
    intptr_t handle_ = -1;  // a descriptor, or a Win32 HANDLE
    uint64_t size_ = 0;
    bool hasModified_ = false;  // a regular file
    uint64_t modified_ = 0;
};
