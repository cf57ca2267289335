#include "standin_system.h"

#include <cstring>
#include <map>
#include <utility>

#include "import_patch.h"

namespace {

using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using DeviceIoControlFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using SetFilePointerExFn = BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

CreateFileWFn realCreateFileW;
DeviceIoControlFn realDeviceIoControl;
ReadFileFn realReadFile;
SetFilePointerExFn realSetFilePointerEx;
CloseHandleFn realCloseHandle;

// The position belongs to the handle, so two handles on one volume read independently. The shared
// pointer keeps the volume alive for an open handle even after SetStandinDrives replaces the
// table.
struct OpenVolume {
    std::shared_ptr<StandinVolume> volume;
    uint64_t position = 0;
};

// Guards the tables: other threads of the process close their own handles.
SRWLOCK lock = SRWLOCK_INIT;
std::vector<StandinDrive> drives;
std::map<HANDLE, OpenVolume> handles;
std::vector<std::string> departures;

// An SRW lock can't be taken twice by one thread, so code holding it must not call another
// function here that takes it. DriveOf and VolumeOf therefore take no lock and rely on their
// caller's.
struct Locked {
    Locked() { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
};

// The result points into drives and holds good just while the caller keeps the lock. Lower case is
// folded first: L'c' is 99, and 99 - 32 = 67 is L'C'.
const StandinDrive* DriveOf(wchar_t letter) {
    if (letter >= L'a' && letter <= L'z') letter = wchar_t(letter - 32);
    for (const StandinDrive& d : drives)
        if (wchar_t(d.letter) == letter) return &d;
    return nullptr;
}

OpenVolume* VolumeOf(HANDLE h) {
    auto it = handles.find(h);
    return it == handles.end() ? nullptr : &it->second;
}

// Matches exactly six characters, such as \\.\C:, and the terminator. The tests run left to right
// and stop at the first mismatch, so a shorter string isn't read past its end. With a trailing
// backslash the path names a directory, fails the last test and goes to the real function.
bool IsVolumePath(LPCWSTR name) {
    return name && name[0] == L'\\' && name[1] == L'\\' && name[2] == L'.' && name[3] == L'\\' && name[4] != 0 &&
           name[5] == L':' && name[6] == 0;
}

HANDLE WINAPI StandinCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (!IsVolumePath(name)) return realCreateFileW(name, access, share, security, disposition, flags, templateFile);
    Locked hold;
    const StandinDrive* d = DriveOf(name[4]);
    if (d == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);  // never a real volume of this machine
        return INVALID_HANDLE_VALUE;
    }
    // A volume opens only shared for reading and writing, as it exists.
    if ((share & (FILE_SHARE_READ | FILE_SHARE_WRITE)) != (FILE_SHARE_READ | FILE_SHARE_WRITE))
        departures.push_back("CreateFileW of a volume without FILE_SHARE_READ | FILE_SHARE_WRITE");
    if (disposition != OPEN_EXISTING) departures.push_back("CreateFileW of a volume not OPEN_EXISTING");
    if ((access & GENERIC_READ) == 0) departures.push_back("CreateFileW of a volume without GENERIC_READ");
    if (flags & FILE_FLAG_OVERLAPPED) departures.push_back("CreateFileW of a volume for overlapped use");
    // Tested after the contract checks, so a wrong share mode or access is recorded even in a
    // scenario where the open is meant to fail.
    if (d->openError != 0) {
        SetLastError(d->openError);
        return INVALID_HANDLE_VALUE;
    }
    // A real handle of our own, so it can never collide with another one.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event exists for its unique handle value; reads and controls go to the volume stored
    // here. Being a kernel handle, it can later be closed by the real CloseHandle.
    handles[h] = OpenVolume{d->volume, 0};
    SetLastError(0);
    return h;
}

BOOL WINAPI StandinDeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   LPDWORD returned, LPOVERLAPPED overlapped) {
    std::shared_ptr<StandinVolume> volume;
    {
        Locked hold;
        OpenVolume* v = VolumeOf(h);
        if (!v) return realDeviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
        if (overlapped) departures.push_back("DeviceIoControl with an OVERLAPPED on a synchronous handle");
        // The copied pointer lets the lock go before Control runs. Control may call a scenario's
        // hook, which can then use functions that take the lock without a deadlock.
        volume = v->volume;
    }
    return volume->Control(code, in, inSize, out, outSize, returned);
}

BOOL WINAPI StandinReadFile(HANDLE h, LPVOID out, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    std::shared_ptr<StandinVolume> volume;
    uint64_t position = 0;
    {
        Locked hold;
        OpenVolume* v = VolumeOf(h);
        if (!v) return realReadFile(h, out, size, read, overlapped);
        if (overlapped) departures.push_back("ReadFile with an OVERLAPPED on a synchronous handle");
        if (!read) departures.push_back("ReadFile without lpNumberOfBytesRead");
        volume = v->volume;
        position = v->position;
    }
    DWORD n = 0;
    const BOOL ok = volume->Read(position, out, size, &n);
    if (read) *read = n;
    Locked hold;
    // The handle is looked up again because it may have been closed while the lock was free. The
    // position moves by the bytes delivered, so a failed read, with n still 0, leaves it in place.
    if (OpenVolume* v = VolumeOf(h)) v->position += n;
    return ok;
}

BOOL WINAPI StandinSetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    Locked hold;
    OpenVolume* v = VolumeOf(h);
    if (!v) return realSetFilePointerEx(h, distance, newPosition, method);
    int64_t base = 0;
    if (method == FILE_CURRENT) base = int64_t(v->position);
    else if (method != FILE_BEGIN) {
        departures.push_back("SetFilePointerEx of a volume from its end");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // From position 4096, a FILE_CURRENT distance of -512 gives 3584. A distance of -8192 gives
    // -4096, which fails and leaves the position as it was.
    const int64_t to = base + distance.QuadPart;
    if (to < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    v->position = uint64_t(to);
    if (newPosition) newPosition->QuadPart = to;
    return TRUE;
}

BOOL WINAPI StandinCloseHandle(HANDLE h) {
    {
        Locked hold;
        // Erased before the real close: once that has run, Windows may give the same value to
        // another object, and a leftover entry would capture its calls. Erasing a handle that
        // isn't in the table does nothing.
        handles.erase(h);
    }
    return realCloseHandle(h);
}

DWORD WINAPI StandinGetLogicalDriveStringsW(DWORD units, LPWSTR buffer) {
    Locked hold;
    // Each drive takes four units (letter, colon, backslash, zero) and the list one more zero. Two
    // drives need 9 units, and the successful call returns 8.
    const DWORD needed = DWORD(drives.size() * 4 + 1);
    // Too small: nothing written, the size needed with the final zero.
    if (buffer == nullptr || units < needed) return needed;
    DWORD at = 0;
    for (const StandinDrive& d : drives) {
        buffer[at++] = wchar_t(d.letter);
        buffer[at++] = L':';
        buffer[at++] = L'\\';
        buffer[at++] = 0;
    }
    buffer[at] = 0;
    return at;  // without the final zero
}

UINT WINAPI StandinGetDriveTypeW(LPCWSTR root) {
    Locked hold;
    const StandinDrive* d = root ? DriveOf(root[0]) : nullptr;
    return d ? d->driveType : DRIVE_NO_ROOT_DIR;
}

// Copies text and its zero; false (ERROR_BAD_LENGTH) when the buffer lacks room.
bool PutText(const std::u16string& text, LPWSTR out, DWORD units) {
    if (out == nullptr) return true;
    // Equality fails too, since the zero needs a unit: "NTFS" fits in 5 units but not in 4. A null
    // buffer was accepted above, as the caller didn't ask for that text.
    if (units <= text.size()) return false;
    std::memcpy(out, text.data(), text.size() * 2);
    out[text.size()] = 0;
    return true;
}

BOOL WINAPI StandinGetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelUnits, LPDWORD serial,
                                         LPDWORD maxComponent, LPDWORD flags, LPWSTR fileSystem,
                                         DWORD fileSystemUnits) {
    Locked hold;
    const StandinDrive* d = root ? DriveOf(root[0]) : nullptr;
    if (d == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!PutText(d->label, label, labelUnits) || !PutText(d->fileSystem, fileSystem, fileSystemUnits)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (serial) *serial = DWORD(d->volume ? d->volume->volumeData.VolumeSerialNumber.LowPart : 0);
    if (maxComponent) *maxComponent = 255;
    if (flags) *flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return TRUE;
}

// A name that can't be patched is added to missing and the caller goes on, so one run gathers all
// such names, separated by commas.
template <typename Fn>
void Patch(const char* name, Fn replacement, Fn* original, std::string& missing) {
    void* was = PatchImport("kernel32.dll", name, reinterpret_cast<void*>(replacement));
    if (was == nullptr) {
        missing += std::string(missing.empty() ? "" : ", ") + name;
        return;
    }
    if (original) *original = reinterpret_cast<Fn>(was);
}

}  // namespace

bool InstallStandinSystem(std::string& missing) {
    missing.clear();
    Patch("CreateFileW", &StandinCreateFileW, &realCreateFileW, missing);
    Patch("DeviceIoControl", &StandinDeviceIoControl, &realDeviceIoControl, missing);
    Patch("ReadFile", &StandinReadFile, &realReadFile, missing);
    Patch("SetFilePointerEx", &StandinSetFilePointerEx, &realSetFilePointerEx, missing);
    Patch("CloseHandle", &StandinCloseHandle, &realCloseHandle, missing);
    // Fn can't be deduced from a nullptr original, so it is spelled out. The drive calls keep no
    // original because they answer from the table for every argument.
    Patch<decltype(&StandinGetLogicalDriveStringsW)>("GetLogicalDriveStringsW", &StandinGetLogicalDriveStringsW,
                                                     nullptr, missing);
    Patch<decltype(&StandinGetDriveTypeW)>("GetDriveTypeW", &StandinGetDriveTypeW, nullptr, missing);
    Patch<decltype(&StandinGetVolumeInformationW)>("GetVolumeInformationW", &StandinGetVolumeInformationW, nullptr,
                                                   missing);
    return missing.empty();
}

void SetStandinDrives(std::vector<StandinDrive> list) {
    Locked hold;
    drives = std::move(list);
}

std::vector<std::string> TakeSystemDepartures() {
    Locked hold;
    return std::exchange(departures, {});
}

// Entries leave the table in StandinCloseHandle alone, so a count above zero after the program has
// finished with its volumes shows a handle left open.
size_t OpenStandinHandles() {
    Locked hold;
    return handles.size();
}
