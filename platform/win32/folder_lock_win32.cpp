#include "platform/folder_lock.h"

#include <windows.h>

#include "platform/ntfs_controls.h"

namespace {

constexpr DWORD kRetryPauseMilliseconds = 20;

std::wstring LockFilePath(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += "ntfslx.lock";
    const int units = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), units);
    return wide;
}

}  // namespace

FolderLock::~FolderLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

uint32_t FolderLock::Acquire(const std::string& folder, uint32_t waitMilliseconds) {
    if (handle_ != -1) return 0;
    const std::wstring path = LockFilePath(folder);
    const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
    for (;;) {
        // No sharing at all: a second opener fails until this handle closes.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(h);
            return 0;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION) return error;
        if (GetTickCount64() >= deadline) return kErrorTimeout;
        Sleep(kRetryPauseMilliseconds);
    }
}
