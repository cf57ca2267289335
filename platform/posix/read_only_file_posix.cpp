#include "platform/read_only_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include "platform/ntfs_controls.h"

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool ReadOnlyFile::IsOpen() const { return handle_ >= 0; }

uint32_t ReadOnlyFile::Open(const std::string& path) {
    // O_NONBLOCK: a FIFO must give its answer now, not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return kErrorFileNotFound;
        if (errno == EACCES || errno == EPERM) return kErrorAccessDenied;
        return kErrorReadFault;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return kErrorReadFault;
    }
    // Only these hold a volume's bytes at offsets; a FIFO, a terminal or a
    // character device would be read as a stream, or never end.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? kErrorFileNotFound : kErrorBadFileType;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
#ifdef BLKGETSIZE64
    if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
#endif
    handle_ = fd;
    size_ = size;
    hasModified_ = S_ISREG(st.st_mode);
    modified_ = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
    return kErrorSuccess;
}

uint64_t ReadOnlyFile::ReadAt(uint64_t offset, void* out, uint64_t length) const {
    if (handle_ < 0) return 0;
    uint8_t* to = static_cast<uint8_t*>(out);
    uint64_t done = 0;
    while (done < length) {
        // Each request is capped at 1 GiB, so 2.5 GiB takes at least three reads.
        const uint64_t want = length - done < (1u << 30) ? length - done : (1u << 30);
        const ssize_t got = pread(static_cast<int>(handle_), to + done, want, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here, so callers must compare the result with
        // length.
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}
