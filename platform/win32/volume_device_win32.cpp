// The volume seam on Windows: each control is one DeviceIoControl on the
// volume handle ("\\.\X:"), bytes passed through as they are; the result is
// GetLastError() of a failed call, 0 otherwise. The drive functions are the
// system's own. The callers trust none of the bytes that come back.
#include <windows.h>
#include <winioctl.h>

#include "platform/volume_device.h"
#include "platform/volume_map.h"

namespace {

// Owns the volume handle. It is not opened as overlapped, so each call blocks until its answer is
// there. Controls with a fixed-size answer or none go straight to Control; those that fill a
// caller's buffer go through Reply, which also hands back the byte count.
class Win32VolumeDevice final : public VolumeDevice {
public:
    explicit Win32VolumeDevice(HANDLE handle) : handle_(handle) {}
    ~Win32VolumeDevice() override { CloseHandle(handle_); }
    // A copy would close the same handle twice.
    Win32VolumeDevice(const Win32VolumeDevice&) = delete;
    Win32VolumeDevice& operator=(const Win32VolumeDevice&) = delete;

    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override {
        // Needed although its value is not used: without an OVERLAPPED, DeviceIoControl must have
        // somewhere to put the count.
        DWORD returned = 0;
        return Control(FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &out, sizeof out, returned);
    }
    uint32_t QueryUsnJournal(UsnJournalData& out) override {
        DWORD returned = 0;
        return Control(FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &out, sizeof out, returned);
    }
    uint32_t CreateUsnJournal(const CreateUsnJournalData& in) override {
        DWORD returned = 0;
        return Control(FSCTL_CREATE_USN_JOURNAL, &in, sizeof in, nullptr, 0, returned);
    }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) override {
        DWORD returned = 0;
        return Control(FSCTL_DELETE_USN_JOURNAL, &in, sizeof in, nullptr, 0, returned);
    }
    // One call returns as many records as fit in outSize, so a full listing takes repeated calls.
    // At the end of the table NTFS answers ERROR_HANDLE_EOF, which comes back like any other error
    // code.
    uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize, uint32_t& bytesReturned) override {
        return Reply(FSCTL_ENUM_USN_DATA, &in, sizeof in, out, outSize, bytesReturned);
    }
    uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                            uint32_t& bytesReturned) override {
        return Reply(FSCTL_READ_USN_JOURNAL, &in, sizeof in, out, outSize, bytesReturned);
    }
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override {
        return Reply(FSCTL_GET_NTFS_FILE_RECORD, &in, sizeof in, out, outSize, bytesReturned);
    }
    // Offset and size must be whole sectors, as Windows demands of volume handles; nothing is
    // rounded here, unlike in ReadOnlyFile::ReadAt.
    uint32_t ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) override {
        bytesRead = 0;
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(offset);
        // The seek and the read share the handle's one file position, so two calls on the same
        // device must not overlap.
        if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) return GetLastError();
        DWORD read = 0;
        if (!ReadFile(handle_, out, size, &read, nullptr)) return GetLastError();
        bytesRead = read;
        return 0;
    }

private:
    uint32_t Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) {
        // DeviceIoControl declares its input buffer as non-const, hence the cast.
        if (!DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr))
            return GetLastError();
        return 0;
    }
    uint32_t Reply(DWORD code, const void* in, DWORD inSize, void* out, uint32_t outSize, uint32_t& bytesReturned) {
        DWORD returned = 0;
        const uint32_t error = Control(code, in, inSize, out, outSize, returned);
        // A failed call reports 0 bytes, whatever was left in returned, so a caller going by the
        // count finds nothing to parse.
        bytesReturned = error == 0 ? static_cast<uint32_t>(returned) : 0;
        return error;
    }

    HANDLE handle_;
};

// UTF-16 units are wchar_t on Windows.
LPCWSTR Wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
LPWSTR Wide(char16_t* text) { return reinterpret_cast<LPWSTR>(text); }

class Win32DriveSource final : public DriveSource {
public:
    uint32_t LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) override {
        // The system counts the final zero in the size it asks for but not
        // in the length it writes; the buffer's whole size is its room.
        return GetLogicalDriveStringsW(bufferUnits, Wide(buffer));
    }
    uint32_t DriveType(const char16_t* root) override { return GetDriveTypeW(Wide(root)); }
    bool VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits, char16_t* fileSystemName,
                           uint32_t fileSystemNameUnits) override {
        return GetVolumeInformationW(Wide(root), Wide(label), labelUnits, nullptr, nullptr, nullptr,
                                     Wide(fileSystemName), fileSystemNameUnits) != 0;
    }
    std::unique_ptr<VolumeDevice> OpenVolume(char letter, uint32_t& error) override {
        // "\\.\%c:" of the letter.
        const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', wchar_t(letter), L':', 0};
        HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return nullptr;
        }
        error = 0;
        return std::make_unique<Win32VolumeDevice>(handle);
    }
};

}  // namespace

std::unique_ptr<DriveSource> MakeSystemDriveSource() { return std::make_unique<Win32DriveSource>(); }
