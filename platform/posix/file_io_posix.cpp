// Whole-file I/O on POSIX descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/ntfs_controls.h"

namespace {

// The Win32 code for the errno values a user can meet; anything else is
// passed on as it is.
uint32_t Win32ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return kErrorAccessDenied;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        default:
            return static_cast<uint32_t>(error);
    }
}

}  // namespace

// Either the whole file is delivered or contents is left empty, whichever step fails.
uint32_t ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& contents) {
    contents.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Win32ErrorOf(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return Win32ErrorOf(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return kErrorAccessDenied;
    }
    // Checked before the buffer is sized, so an oversized file costs no memory; a file of exactly
    // maxBytes passes.
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return kErrorFileCorrupt;
    }
    // The length is fixed here: bytes appended later are not read, and an empty file skips the
    // loop and succeeds.
    contents.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::read(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read of 0 leaves errno unset, so 0 marks an early end: if 100 bytes were expected
            // and 60 arrive, the next read gives 0 and the result is kErrorHandleEof.
            const int error = n < 0 ? errno : 0;
            ::close(fd);
            contents.clear();
            return error ? Win32ErrorOf(error) : kErrorHandleEof;  // shrank while we read
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return kErrorSuccess;
}

// Writes in place after truncating, so the old contents are gone even when a later step fails.
// Nothing is flushed to disk here.
uint32_t WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Win32ErrorOf(errno);
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 sets no errno, so a full disk is reported instead of a stale value.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return Win32ErrorOf(error);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a delayed write error only at close, so its result counts as part
    // of the write.
    if (::close(fd) != 0) return Win32ErrorOf(errno);
    return kErrorSuccess;
}
