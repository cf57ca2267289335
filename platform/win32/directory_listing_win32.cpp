#include <windows.h>

#include <string>

#include "platform/directory_listing.h"

namespace {

// From MAX_PATH units on, the Win32 path rules refuse a path that the
// "\\?\" form takes whole (up to 32,767 units), so a deep folder is still
// listed. Only full paths get that form ("D:\..." and "\\server\share\..."),
// and only without "/", "\.\" and "\..\": it takes every character as it is.
std::wstring Win32Path(const std::u16string& path) {
    std::wstring wide(reinterpret_cast<const wchar_t*>(path.c_str()), path.size());
    if (wide.size() < MAX_PATH) return wide;
    if (wide.find(L'/') != std::wstring::npos || wide.find(L"\\.\\") != std::wstring::npos ||
        wide.find(L"\\..\\") != std::wstring::npos)
        return wide;
    const bool drive = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
    const bool share = wide.compare(0, 2, L"\\\\") == 0 && wide.compare(0, 4, L"\\\\?\\") != 0 &&
                       wide.compare(0, 4, L"\\\\.\\") != 0;
    if (drive) return L"\\\\?\\" + wide;
    if (share) return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}

void Fill(const WIN32_FIND_DATAW& data, DirectoryEntry& entry) {
    entry.name.assign(reinterpret_cast<const char16_t*>(data.cFileName));
    entry.attributes = data.dwFileAttributes;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.reparseTag = data.dwReserved0;
    entry.lastWriteTime =
        (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    entry.sizeHigh = data.nFileSizeHigh;
    entry.sizeLow = data.nFileSizeLow;
}

}  // namespace

DirectoryListing::~DirectoryListing() {
    if (handle_) FindClose(static_cast<HANDLE>(handle_));
}

bool DirectoryListing::Start(const std::u16string& directory, DirectoryEntry& entry) {
    entry = DirectoryEntry{};
    const std::u16string pattern = directory + u"*.*";
    WIN32_FIND_DATAW data;
    HANDLE handle = FindFirstFileW(Win32Path(pattern).c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return false;
    handle_ = handle;
    Fill(data, entry);
    return true;
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
    if (!handle_) return false;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(static_cast<HANDLE>(handle_), &data)) return false;
    Fill(data, entry);
    return true;
}

bool ReadDirectoryIdentity(const std::u16string& directory, DirectoryIdentity& out) {
    // Attributes only: a directory that may be listed can be asked this much.
    HANDLE handle = CreateFileW(Win32Path(directory).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.fileIndex = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
