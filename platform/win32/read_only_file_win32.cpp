#include "platform/read_only_file.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/ntfs_controls.h"

namespace {

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
    // -1 is the value of INVALID_HANDLE_VALUE and marks an object with nothing open.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ReadOnlyFile::IsOpen() const { return handle_ != -1; }

uint32_t ReadOnlyFile::Open(const std::string& path) {
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    // A pipe or a character device holds no volume's bytes at offsets.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return kErrorBadFileType;
    }
    LARGE_INTEGER size{};
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        size_ = static_cast<uint64_t>(size.QuadPart);
        FILETIME written{};
        if (GetFileTime(file, nullptr, nullptr, &written)) {
            hasModified_ = true;
            modified_ = ((uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime) * 100u;
        }
    } else if (DeviceIoControl(file, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                               nullptr)) {
        size_ = static_cast<uint64_t>(length.Length.QuadPart);  // a disk or partition device
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return kErrorSuccess;
}

namespace {

// The handle is opened without FILE_FLAG_OVERLAPPED, so ReadFile with an OVERLAPPED still waits
// and simply reads at the offset given.
uint64_t ReadDirect(HANDLE file, uint64_t offset, uint8_t* to, uint64_t length) {
    uint64_t done = 0;
    while (done < length) {
        // 1 GiB is a multiple of 4096, so the pieces of a split request stay aligned.
        const DWORD want = length - done < (1u << 30) ? static_cast<DWORD>(length - done) : (1u << 30);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!ReadFile(file, to + done, want, &got, &at) || got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

// Disk and volume devices take only whole sectors at sector offsets; reads
// that are not are made through an aligned bounce buffer (4096 covers every
// sector size NTFS supports).
uint64_t ReadOnlyFile::ReadAt(uint64_t offset, void* out, uint64_t length) const {
    if (handle_ == -1) return 0;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    constexpr uint64_t kAlign = 4096;
    uint8_t* to = static_cast<uint8_t*>(out);
    if (offset % kAlign == 0 && length % kAlign == 0) return ReadDirect(file, offset, to, length);
    // Rounds the range outwards: offset 5000 with length 100 gives start 4096 and end 8192.
    const uint64_t start = offset / kAlign * kAlign;
    const uint64_t end = (offset + length + kAlign - 1) / kAlign * kAlign;
    std::vector<uint8_t> bounce(static_cast<size_t>(end - start));
    const uint64_t got = ReadDirect(file, start, bounce.data(), end - start);
    // The first offset - start bytes are only lead-in. If the file in that example has 5050 bytes,
    // got is 954, of which 904 are lead-in, so 50 are usable.
    if (got <= offset - start) return 0;
    const uint64_t usable = got - (offset - start) < length ? got - (offset - start) : length;
    std::memcpy(to, bounce.data() + (offset - start), static_cast<size_t>(usable));
    return usable;
}
