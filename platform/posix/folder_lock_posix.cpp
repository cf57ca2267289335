#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ntfs_controls.h"

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(20);

uint32_t OpenError(int error) {
    if (error == ENOENT || error == ENOTDIR) return kErrorPathNotFound;
    if (error == EACCES || error == EPERM) return kErrorAccessDenied;
    return static_cast<uint32_t>(error);
}

}  // namespace

FolderLock::~FolderLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));  // closing releases the flock
}

uint32_t FolderLock::Acquire(const std::string& folder, uint32_t waitMilliseconds) {
    if (handle_ != -1) return 0;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OpenError(errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            return 0;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            return static_cast<uint32_t>(error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return kErrorTimeout;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}
