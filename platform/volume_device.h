// The seam between the index and a volume: one call per NTFS file-system
// control, with DeviceIoControl's shape (input block, output bytes, bytes
// returned, a Win32 error code as the result: 0 on success).
//
// Backends: the Win32 volume device (platform/win32), our reader of real
// NTFS bytes from an image file or block device (platform/ntfs_image), and
// an in-memory volume with a journal model for tests (platform/memory_volume).
// Callers treat every output byte as untrusted, whatever the backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ntfs_controls.h"

class VolumeDevice {
public:
    virtual ~VolumeDevice() = default;

    // FSCTL_GET_NTFS_VOLUME_DATA.
    virtual uint32_t GetNtfsVolumeData(NtfsVolumeData& out) = 0;
    // FSCTL_QUERY_USN_JOURNAL.
    virtual uint32_t QueryUsnJournal(UsnJournalData& out) = 0;
    // FSCTL_CREATE_USN_JOURNAL.
    virtual uint32_t CreateUsnJournal(const CreateUsnJournalData& in) = 0;
    // FSCTL_DELETE_USN_JOURNAL (the program only ever sends the notify flag).
    virtual uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) = 0;
    // FSCTL_ENUM_USN_DATA: out receives the next cursor (8 bytes) and then
    // UsnRecordV2 records; kErrorHandleEof when the enumeration is over.
    virtual uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize,
                                 uint32_t& bytesReturned) = 0;
    // FSCTL_READ_USN_JOURNAL: out receives the next USN (8 bytes) and then
    // UsnRecordV2 records.
    virtual uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                                    uint32_t& bytesReturned) = 0;
    // FSCTL_GET_NTFS_FILE_RECORD: out receives NtfsFileRecordOutputHeader and
    // the record bytes of the nearest in-use record at or below the number.
    virtual uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                                       uint32_t& bytesReturned) = 0;
    // Raw bytes of the volume: SetFilePointerEx to `offset` from the start of
    // the volume, then ReadFile of `size` bytes (whole sectors on Win32). Used
    // for the clusters of a non-resident attribute list. A backend without
    // raw access answers kErrorInvalidFunction.
    virtual uint32_t ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) {
        bytesRead = 0;
        return kErrorInvalidFunction;
    }

    // Not controls: what a backend that reads the volume's structures
    // itself had to leave out, for the summaries to tell. A live Windows
    // volume reads its own records and reports none.
    // In-use file records that the latest enumeration from record 0 could
    // not read or that did not hold together.
    virtual uint64_t UnreadableRecordCount() { return 0; }
    // Journal records passed over because they did not hold together, over
    // every journal read so far.
    virtual uint64_t SkippedJournalRecordCount() { return 0; }
};

// The machine's drives, at the level of the Win32 drive functions. The real
// Win32 source asks the system; the mapped source (platform/volume_map.h)
// serves images and in-memory volumes under chosen letters.
class DriveSource {
public:
    virtual ~DriveSource() = default;

    // GetLogicalDriveStringsW: entries of 4 units ("C:\" and a zero), then a
    // final zero. Returns the units written, as the Win32 call does.
    virtual uint32_t LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) = 0;
    // GetDriveTypeW of a root such as "C:\".
    virtual uint32_t DriveType(const char16_t* root) = 0;
    // GetVolumeInformationW: label and file-system name, zero-terminated.
    virtual bool VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits,
                                   char16_t* fileSystemName, uint32_t fileSystemNameUnits) = 0;
    // CreateFileW of "\\.\%c:" for reading and writing. On failure returns
    // null and sets error to the system error code.
    virtual std::unique_ptr<VolumeDevice> OpenVolume(char letter, uint32_t& error) = 0;
};

// The process's drive source: set once at start-up, before discovery (the
// program chooses it, app/common/drive_choice.h). Drives() falls back to the
// machine's own drives when nothing was set.
DriveSource& Drives();
void SetDriveSource(std::unique_ptr<DriveSource> source);
// Defined first among the process-wide objects (app/common/process_globals.cpp):
// the volumes opened from it go before it at exit.
extern std::unique_ptr<DriveSource> ProcessDriveSource;
