// The index files on POSIX: plain open/write/fsync/rename. A rename is only
// durable once the folder holding it is flushed too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/durable_file.h"
#include "platform/ntfs_controls.h"

namespace {

constexpr uint32_t kErrorDiskFull = 112;

// The Win32 codes for the errno values a user can meet, as the messages
// show them; anything else is passed on as it is.
uint32_t Win32ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        // ENOTDIR means a parent in the path is not a directory, so the file cannot exist and
        // IsFileNotFoundError accepts it too.
        case ENOTDIR:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return kErrorAccessDenied;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case ENOSPC:
            return kErrorDiskFull;
        default:
            return static_cast<uint32_t>(error);
    }
}

// Call this straight after the failing call, before anything else can change errno.
uint32_t LastError() { return Win32ErrorOf(errno); }

// "a/b/index" gives "a/b", "/index" gives "/", and a bare "index" gives "." for the current
// directory.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Opens with O_NONBLOCK, so that a FIFO without its other end gives an
// answer at once, and keeps only regular files.
uint32_t OpenRegularFile(const std::string& path, int flags, int& out) {
    out = -1;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ENXIO ? kErrorBadFileType : LastError();  // ENXIO: a FIFO nobody reads
    struct stat st;
    const uint32_t error = ::fstat(fd, &st) != 0 ? LastError() : S_ISREG(st.st_mode) ? 0 : kErrorBadFileType;
    if (error) {
        ::close(fd);
        return error;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const uint32_t failed = LastError();
        ::close(fd);
        return failed;
    }
    out = fd;
    return 0;
}

}  // namespace

uint32_t CreateFileForWrite(const std::string& path, FileHandle& out) {
    out = kNoFileHandle;
    if (const uint32_t injected = CountFileStep()) return injected;
    int fd = -1;
    // Not O_TRUNC at open: a device must not be touched before it is known
    // to be one.
    if (const uint32_t error = OpenRegularFile(path, O_WRONLY | O_CREAT, fd)) return error;
    if (::ftruncate(fd, 0) != 0) {
        const uint32_t error = LastError();
        ::close(fd);
        return error;
    }
    out = fd;
    return 0;
}

uint32_t WriteFileBytes(FileHandle file, const void* bytes, uint32_t count) {
    if (const uint32_t injected = CountFileStep()) return injected;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(static_cast<int>(file), p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return kErrorDiskFull;
        p += n;
        count -= static_cast<uint32_t>(n);
    }
    return 0;
}

uint32_t FlushFile(FileHandle file) {
    if (const uint32_t injected = CountFileStep()) return injected;
    return ::fsync(static_cast<int>(file)) == 0 ? 0 : LastError();
}

uint32_t OpenFileForRead(const std::string& path, FileHandle& out) {
    out = kNoFileHandle;
    int fd = -1;
    if (const uint32_t error = OpenRegularFile(path, O_RDONLY, fd)) return error;
    out = fd;
    return 0;
}

// Anything but a regular file is refused, since st_size is only dependable as a content length
// there; size is set on success alone.
uint32_t GetFileByteSize(FileHandle file, uint64_t& size) {
    struct stat st;
    if (::fstat(static_cast<int>(file), &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

namespace {

// Calls readOnce(destination, bytes left, bytes in so far) until count bytes
// are in or the file ends; an interrupted call is retried.
template <typename ReadOnce>
uint32_t ReadUntilFull(void* bytes, uint32_t count, uint32_t& read, ReadOnce readOnce) {
    read = 0;
    auto* p = static_cast<uint8_t*>(bytes);
    while (read < count) {
        const ssize_t n = readOnce(p + read, count - read, read);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) break;
        read += static_cast<uint32_t>(n);
    }
    return 0;
}

}  // namespace

uint32_t ReadFileBytesAt(FileHandle file, uint64_t offset, void* bytes, uint32_t count, uint32_t& read) {
    return ReadUntilFull(bytes, count, read, [&](uint8_t* to, uint32_t left, uint32_t done) {
        return ::pread(static_cast<int>(file), to, left, static_cast<off_t>(offset + done));
    });
}

uint32_t ReadFileBytes(FileHandle file, void* bytes, uint32_t count, uint32_t& read) {
    return ReadUntilFull(bytes, count, read,
                         [&](uint8_t* to, uint32_t left, uint32_t) { return ::read(static_cast<int>(file), to, left); });
}

uint32_t CloseFile(FileHandle file) {
    if (file == kNoFileHandle) return 0;
    return ::close(static_cast<int>(file)) == 0 ? 0 : LastError();
}

uint32_t ReplaceFileWith(const std::string& from, const std::string& to) {
    if (const uint32_t error = RenameFileOver(from, to)) return error;
    return FlushFolderOf(to);
}

uint32_t RenameFileOver(const std::string& from, const std::string& to) {
    if (const uint32_t injected = CountFileStep()) return injected;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

uint32_t FlushFolderOf(const std::string& path) {
    if (const uint32_t injected = CountFileStep()) return injected;
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    const uint32_t error = ::fsync(fd) == 0 ? 0 : LastError();
    ::close(fd);
    return error;
}

uint32_t RemoveFileIfPresent(const std::string& path) {
    if (const uint32_t injected = CountFileStep()) return injected;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return LastError();
    return 0;
}

// Links are followed, and a directory of that name gives false.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileNotFoundError(uint32_t error) { return error == kErrorFileNotFound || error == kErrorPathNotFound; }
