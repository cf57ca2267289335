/*
 * Reads the 64-bit file index of the directory at a path, through a handle held just for the
 * query.
 */
#include <windows.h>

#include "platform/directory_file_index.h"

bool ReadDirectoryFileIndex(const char16_t* path, uint64_t& fileIndex) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok) return false;
    fileIndex = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
