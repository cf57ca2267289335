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

uint32_t SyncFolder(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    // The error is taken before close, which could overwrite errno.
    const uint32_t error = ::fsync(fd) == 0 ? 0 : LastError();
    ::close(fd);
    return error;
}

}  // namespace

// An existing file is emptied as soon as this succeeds. On failure out is kNoFileHandle, which
// CloseFile accepts.
uint32_t CreateFileForWrite(const std::string& path, FileHandle& out) {
    out = kNoFileHandle;
    CountFileStep();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return LastError();
    out = fd;
    return 0;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 4 of 10 are
// taken, p moves by 4 and count falls to 6.
uint32_t WriteFileBytes(FileHandle file, const void* bytes, uint32_t count) {
    CountFileStep();
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(static_cast<int>(file), p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        // Zero bytes accepted sets no errno, and retrying could loop forever.
        if (n == 0) return kErrorDiskFull;
        p += n;
        count -= static_cast<uint32_t>(n);
    }
    return 0;
}

// Needed before ReplaceFileWith: otherwise the new name could survive a crash while the contents
// behind it do not.
uint32_t FlushFile(FileHandle file) {
    CountFileStep();
    return ::fsync(static_cast<int>(file)) == 0 ? 0 : LastError();
}

uint32_t OpenFileForRead(const std::string& path, FileHandle& out) {
    out = kNoFileHandle;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LastError();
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

// Success with read below count means the file ended, so callers must check both. After an error,
// read still holds the number of bytes already stored.
uint32_t ReadFileBytes(FileHandle file, void* bytes, uint32_t count, uint32_t& read) {
    read = 0;
    auto* p = static_cast<uint8_t*>(bytes);
    while (read < count) {
        const ssize_t n = ::read(static_cast<int>(file), p + read, count - read);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) break;
        read += static_cast<uint32_t>(n);
    }
    return 0;
}

uint32_t CloseFile(FileHandle file) {
    if (file == kNoFileHandle) return 0;
    return ::close(static_cast<int>(file)) == 0 ? 0 : LastError();
}

// The rename happens before the folder flush, so an error from SyncFolder comes back with the new
// file already in place under its final name.
uint32_t ReplaceFileWith(const std::string& from, const std::string& to) {
    CountFileStep();
    if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
    return SyncFolder(to);
}

// A missing file counts as success, so this can be repeated without harm.
uint32_t RemoveFileIfPresent(const std::string& path) {
    CountFileStep();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return LastError();
    return 0;
}

// Links are followed, and a directory of that name gives false.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileNotFoundError(uint32_t error) { return error == kErrorFileNotFound || error == kErrorPathNotFound; }
