// Whole-file I/O on Win32 handles. Paths arrive as UTF-8 and go to the
// wide-character calls, so Chinese folder names work whatever the code page.
#include <windows.h>

#include <string>

#include "platform/file_io.h"
#include "platform/ntfs_controls.h"

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

}  // namespace

// contents ends up with the whole file or nothing: it is emptied at the start and again when a
// read fails midway. An empty file is a success with no bytes.
uint32_t ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& contents) {
    contents.clear();
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        // The code is saved first, because CloseHandle may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(file);
        return error;
    }
    // Tested before the resize, so an oversized file never costs its memory; exactly maxBytes is
    // still accepted.
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxBytes) {
        CloseHandle(file);
        return kErrorFileCorrupt;
    }
    contents.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < contents.size()) {
        const size_t left = contents.size() - done;
        // ReadFile takes a 32-bit count, so one request is capped at 1 GiB: 2.5 GiB is asked for
        // as 1, 1 and 0.5.
        const DWORD ask = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD got = 0;
        const BOOL ok = ReadFile(file, contents.data() + done, ask, &got, nullptr);
        if (!ok || got == 0) {
            const DWORD error = ok ? kErrorHandleEof : GetLastError();  // ok and nothing: it shrank
            CloseHandle(file);
            contents.clear();
            return error;
        }
        done += got;
    }
    CloseHandle(file);
    return kErrorSuccess;
}

// Opens with no sharing, so it fails while another reader or writer has the file open.
// CREATE_ALWAYS drops the old contents at once, before the first byte is written.
uint32_t WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < size) {
        const size_t left = size - done;
        const DWORD ask = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        const BOOL ok = WriteFile(file, p + done, ask, &written, nullptr);
        // Zero bytes written without an error would loop for ever, so that ends as
        // ERROR_DISK_FULL.
        if (!ok || written == 0) {
            const DWORD error = ok ? ERROR_DISK_FULL : GetLastError();
            CloseHandle(file);
            return error;
        }
        done += written;
    }
    // A failed close is reported as well, even though every write succeeded.
    if (!CloseHandle(file)) return GetLastError();
    return kErrorSuccess;
}
