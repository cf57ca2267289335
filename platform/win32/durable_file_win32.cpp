// The index files on Win32. MoveFileExW with MOVEFILE_WRITE_THROUGH returns
// only once the rename is on disk, so no folder flush is needed.
#include <windows.h>

#include <vector>

#include "platform/durable_file.h"

namespace {

// One call measures, the second converts. The length is passed explicitly, so the count includes
// no terminator; empty text returns early because MultiByteToWideChar fails on a length of 0.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

// Keeps the handle only when it is a file on a disk: a pipe or a device
// given as an index file is one clear error.
uint32_t KeepDiskFile(HANDLE h, FileHandle& out) {
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return kErrorBadFileType;
    }
    out = reinterpret_cast<FileHandle>(h);
    return 0;
}

uint32_t CreateFileForWrite(const std::string& path, FileHandle& out) {
    out = kNoFileHandle;
    if (const uint32_t injected = CountFileStep()) return injected;
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return KeepDiskFile(h, out);
}

uint32_t WriteFileBytes(FileHandle file, const void* bytes, uint32_t count) {
    if (const uint32_t injected = CountFileStep()) return injected;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(AsHandle(file), p, count, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_DISK_FULL;
        p += written;
        count -= written;
    }
    return 0;
}

uint32_t FlushFile(FileHandle file) {
    if (const uint32_t injected = CountFileStep()) return injected;
    return FlushFileBuffers(AsHandle(file)) ? 0 : GetLastError();
}

uint32_t OpenFileForRead(const std::string& path, FileHandle& out) {
    out = kNoFileHandle;
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return KeepDiskFile(h, out);
}

uint32_t GetFileByteSize(FileHandle file, uint64_t& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(AsHandle(file), &value)) return GetLastError();
    size = static_cast<uint64_t>(value.QuadPart);
    return 0;
}

// Returns 0 at the end of the file too, with read below count; a caller that needs every byte must
// compare the two.
uint32_t ReadFileBytes(FileHandle file, void* bytes, uint32_t count, uint32_t& read) {
    read = 0;
    auto* p = static_cast<uint8_t*>(bytes);
    while (read < count) {
        DWORD got = 0;
        if (!ReadFile(AsHandle(file), p + read, count - read, &got, nullptr)) return GetLastError();
        if (got == 0) break;
        read += got;
    }
    return 0;
}

uint32_t ReadFileBytesAt(FileHandle file, uint64_t offset, void* bytes, uint32_t count, uint32_t& read) {
    read = 0;
    auto* p = static_cast<uint8_t*>(bytes);
    while (read < count) {
        // On a handle opened for synchronous reads, the offset of the
        // OVERLAPPED is where this read starts.
        OVERLAPPED at = {};
        const uint64_t from = offset + read;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        if (!ReadFile(AsHandle(file), p + read, count - read, &got, &at)) {
            const DWORD error = GetLastError();
            return error == ERROR_HANDLE_EOF ? 0 : error;
        }
        if (got == 0) break;
        read += got;
    }
    return 0;
}

uint32_t CloseFile(FileHandle file) {
    // Lets a caller close a handle whose open failed, as both open functions set kNoFileHandle
    // before they try.
    if (file == kNoFileHandle) return 0;
    return CloseHandle(AsHandle(file)) ? 0 : GetLastError();
}

uint32_t ReplaceFileWith(const std::string& from, const std::string& to) {
    if (const uint32_t error = RenameFileOver(from, to)) return error;
    return FlushFolderOf(to);
}

uint32_t RenameFileOver(const std::string& from, const std::string& to) {
    if (const uint32_t injected = CountFileStep()) return injected;
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    return 0;
}

// The write-through rename is durable when it returns.
uint32_t FlushFolderOf(const std::string&) { return 0; }

uint32_t RemoveFileIfPresent(const std::string& path) {
    if (const uint32_t injected = CountFileStep()) return injected;
    if (!DeleteFileW(Wide(path).c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error;
    }
    return 0;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    // A directory of that name does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFileNotFoundError(uint32_t error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
