// The NTFS file-system controls the index uses, as data: their input and
// output blocks in the published byte layouts, the USN reason flags and the
// Win32 error codes they answer with. Every volume backend (the Win32 device,
// our NTFS image reader, the in-memory volume) speaks exactly these bytes, so
// the core parses one format whichever backend answered.
//
// Names carry our own spelling so they never collide with <windows.h>.
#pragma once

#include <cstdint>

#pragma pack(push, 1)

// FSCTL_GET_NTFS_VOLUME_DATA output (NTFS_VOLUME_DATA_BUFFER).
struct NtfsVolumeData {
    int64_t volumeSerialNumber;
    int64_t numberSectors;
    int64_t totalClusters;
    int64_t freeClusters;
    int64_t totalReserved;
    uint32_t bytesPerSector;
    uint32_t bytesPerCluster;             // byte 44
    uint32_t bytesPerFileRecordSegment;   // byte 48
    uint32_t clustersPerFileRecordSegment;
    int64_t mftValidDataLength;
    int64_t mftStartLcn;
    int64_t mft2StartLcn;
    int64_t mftZoneStart;
    int64_t mftZoneEnd;
};
static_assert(sizeof(NtfsVolumeData) == 96);

// FSCTL_QUERY_USN_JOURNAL output (USN_JOURNAL_DATA, version 0).
struct UsnJournalData {
    uint64_t usnJournalId;
    int64_t firstUsn;
    int64_t nextUsn;
    int64_t lowestValidUsn;
    int64_t maxUsn;
    uint64_t maximumSize;
    uint64_t allocationDelta;
};
static_assert(sizeof(UsnJournalData) == 56);

// FSCTL_CREATE_USN_JOURNAL input.
struct CreateUsnJournalData {
    uint64_t maximumSize;
    uint64_t allocationDelta;
};
static_assert(sizeof(CreateUsnJournalData) == 16);

// FSCTL_DELETE_USN_JOURNAL input.
struct DeleteUsnJournalData {
    uint64_t usnJournalId;
    uint32_t deleteFlags;
    uint32_t reserved;
};
static_assert(sizeof(DeleteUsnJournalData) == 16);
constexpr uint32_t kUsnDeleteFlagDelete = 1;
constexpr uint32_t kUsnDeleteFlagNotify = 2;

// FSCTL_ENUM_USN_DATA input (MFT_ENUM_DATA, version 0). The output is the
// next cursor (8 bytes) followed by UsnRecordV2 records, each 8-byte aligned.
struct MftEnumData {
    uint64_t startFileReferenceNumber;
    int64_t lowUsn;
    int64_t highUsn;
};
static_assert(sizeof(MftEnumData) == 24);

// FSCTL_READ_USN_JOURNAL input (READ_USN_JOURNAL_DATA, version 0). The output
// is the next USN (8 bytes) followed by UsnRecordV2 records.
struct ReadUsnJournalData {
    int64_t startUsn;
    uint32_t reasonMask;
    uint32_t returnOnlyOnClose;
    uint64_t timeout;
    uint64_t bytesToWaitFor;
    uint64_t usnJournalId;
};
static_assert(sizeof(ReadUsnJournalData) == 40);

// USN_RECORD_V2 header; the name (UTF-16LE, not terminated) follows at
// fileNameOffset. recordLength includes the padding to 8 bytes.
struct UsnRecordV2 {
    uint32_t recordLength;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint64_t fileReferenceNumber;
    uint64_t parentFileReferenceNumber;
    int64_t usn;
    int64_t timeStamp;
    uint32_t reason;
    uint32_t sourceInfo;
    uint32_t securityId;
    uint32_t fileAttributes;
    uint16_t fileNameLength;   // in bytes
    uint16_t fileNameOffset;   // from the start of the record
};
static_assert(sizeof(UsnRecordV2) == 60);
constexpr uint32_t kUsnRecordV2NameOffset = 60;

// FSCTL_GET_NTFS_FILE_RECORD input and output header. The output holds the
// number of the record actually returned (the nearest in-use one at or below
// the request), its length, and then the record's bytes, fixups applied.
struct NtfsFileRecordInput {
    uint64_t fileReferenceNumber;
};
struct NtfsFileRecordOutputHeader {
    uint64_t fileReferenceNumber;
    uint32_t fileRecordLength;
};
static_assert(sizeof(NtfsFileRecordOutputHeader) == 12);

#pragma pack(pop)

// USN reason flags.
constexpr uint32_t kUsnReasonDataOverwrite = 0x00000001;
constexpr uint32_t kUsnReasonDataExtend = 0x00000002;
constexpr uint32_t kUsnReasonDataTruncation = 0x00000004;
constexpr uint32_t kUsnReasonNamedDataOverwrite = 0x00000010;
constexpr uint32_t kUsnReasonNamedDataExtend = 0x00000020;
constexpr uint32_t kUsnReasonNamedDataTruncation = 0x00000040;
constexpr uint32_t kUsnReasonFileCreate = 0x00000100;
constexpr uint32_t kUsnReasonFileDelete = 0x00000200;
constexpr uint32_t kUsnReasonEaChange = 0x00000400;
constexpr uint32_t kUsnReasonSecurityChange = 0x00000800;
constexpr uint32_t kUsnReasonRenameOldName = 0x00001000;
constexpr uint32_t kUsnReasonRenameNewName = 0x00002000;
constexpr uint32_t kUsnReasonIndexableChange = 0x00004000;
constexpr uint32_t kUsnReasonBasicInfoChange = 0x00008000;
constexpr uint32_t kUsnReasonHardLinkChange = 0x00010000;
constexpr uint32_t kUsnReasonCompressionChange = 0x00020000;
constexpr uint32_t kUsnReasonEncryptionChange = 0x00040000;
constexpr uint32_t kUsnReasonObjectIdChange = 0x00080000;
constexpr uint32_t kUsnReasonReparsePointChange = 0x00100000;
constexpr uint32_t kUsnReasonStreamChange = 0x00200000;
constexpr uint32_t kUsnReasonTransactedChange = 0x00400000;
constexpr uint32_t kUsnReasonIntegrityChange = 0x00800000;
constexpr uint32_t kUsnReasonClose = 0x80000000;

// File attributes as GetFileAttributes reports them.
constexpr uint32_t kFileAttributeReadOnly = 0x0001;
constexpr uint32_t kFileAttributeHidden = 0x0002;
constexpr uint32_t kFileAttributeSystem = 0x0004;
constexpr uint32_t kFileAttributeDirectory = 0x0010;
constexpr uint32_t kFileAttributeArchive = 0x0020;
constexpr uint32_t kFileAttributeNormal = 0x0080;
constexpr uint32_t kFileAttributeTemporary = 0x0100;
constexpr uint32_t kFileAttributeSparseFile = 0x0200;
constexpr uint32_t kFileAttributeReparsePoint = 0x0400;
constexpr uint32_t kFileAttributeCompressed = 0x0800;
constexpr uint32_t kFileAttributeOffline = 0x1000;
constexpr uint32_t kFileAttributeNotContentIndexed = 0x2000;
constexpr uint32_t kFileAttributeEncrypted = 0x4000;

// Reparse point tags. A tag with the "name surrogate" bit set stands for
// another file or folder (a junction, a symbolic link, a mount point);
// others (cloud-file placeholders, deduplicated files) are the object itself.
constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;
constexpr uint32_t kReparseTagMountPoint = 0xA0000003;  // junctions and volume mount points
constexpr uint32_t kReparseTagSymlink = 0xA000000C;

// Win32 error codes the controls answer with (0 is success).
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidData = 13;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorBadFileType = 222;  // not a regular file (or block device)
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorUnrecognizedVolume = 1005;
constexpr uint32_t kErrorJournalDeleteInProgress = 1178;
constexpr uint32_t kErrorJournalNotActive = 1179;
constexpr uint32_t kErrorJournalEntryDeleted = 1181;
constexpr uint32_t kErrorTimeout = 1460;
constexpr uint32_t kErrorFileCorrupt = 1392;

// GetDriveTypeW results.
constexpr uint32_t kDriveUnknown = 0;
constexpr uint32_t kDriveNoRootDir = 1;
constexpr uint32_t kDriveRemovable = 2;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kDriveRemote = 4;
constexpr uint32_t kDriveCdrom = 5;
constexpr uint32_t kDriveRamdisk = 6;
