// An exclusive lock on a folder, shared by every process of the machine:
// two saves of the index into one folder would otherwise write the same
// temporary names at once. flock on the folder itself on POSIX; on Win32 a
// lock file ("ntfslx.lock") held open without sharing. The lock ends with
// the object (or the process).
#pragma once

#include <cstdint>
#include <string>

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits at most waitMilliseconds for the lock on folder ("" is the
    // working folder). 0 when held; kErrorTimeout when another process kept
    // it all that time; else the error that kept the lock from being made.
    uint32_t Acquire(const std::string& folder, uint32_t waitMilliseconds);
    bool Held() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;  // a descriptor, or a Win32 HANDLE
};
