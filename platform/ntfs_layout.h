// The published NTFS on-disk layout, in one place: the boot sector, file
// record (MFT record) headers, attribute headers and the bodies of the few
// attributes we read. All values are little-endian on disk; read them with
// the Load helpers (platform/little_endian.h), which never assume alignment.
//
// Users: the NTFS image reader (platform/ntfs_image) and the file-details
// reader (filters/), which parses records returned by
// FSCTL_GET_NTFS_FILE_RECORD. Neither trusts a single byte: every offset and
// length read from disk must be checked against the buffer before use.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"

namespace ntfs {

using little_endian::Load16;
using little_endian::Load32;
using little_endian::Load64;
using little_endian::Load8;
using little_endian::Store16;
using little_endian::Store32;
using little_endian::Store64;

// --- Boot sector (sector 0 of the volume) ----------------------------------
constexpr uint32_t kBootSectorSize = 512;
constexpr uint32_t kBootOemId = 0x03;               // 8 bytes "NTFS    "
constexpr char kBootOemIdText[] = "NTFS    ";
constexpr uint32_t kBootBytesPerSector = 0x0B;      // u16
constexpr uint32_t kBootSectorsPerCluster = 0x0D;   // u8; above 0x80: 2^(256-v) sectors
constexpr uint32_t kBootMediaDescriptor = 0x15;     // u8
constexpr uint32_t kBootTotalSectors = 0x28;        // u64 (the volume, minus the backup boot sector)
constexpr uint32_t kBootMftLcn = 0x30;              // u64 cluster of $MFT
constexpr uint32_t kBootMftMirrLcn = 0x38;          // u64 cluster of $MFTMirr
constexpr uint32_t kBootClustersPerRecord = 0x40;   // s8: >0 clusters, <0 record = 2^-v bytes
constexpr uint32_t kBootClustersPerIndex = 0x44;    // s8, same encoding
constexpr uint32_t kBootSerialNumber = 0x48;        // u64
constexpr uint32_t kBootSignature = 0x1FE;          // u16 0xAA55
constexpr uint16_t kBootSignatureValue = 0xAA55;

// --- File record (MFT record) header ---------------------------------------
constexpr uint32_t kRecordMagic = 0x454C4946;       // "FILE"
constexpr uint32_t kRecordMagicBad = 0x44414142;    // "BAAD": a record the driver found torn
constexpr uint32_t kRecordSignature = 0x00;         // u32
constexpr uint32_t kRecordUsaOffset = 0x04;         // u16 update-sequence array offset
constexpr uint32_t kRecordUsaCount = 0x06;          // u16 entries, the first is the sequence value
constexpr uint32_t kRecordLsn = 0x08;               // u64 $LogFile sequence number
constexpr uint32_t kRecordSequence = 0x10;          // u16 reuse count: the high 16 bits of a reference
constexpr uint32_t kRecordLinkCount = 0x12;         // u16 hard links (directory entries)
constexpr uint32_t kRecordAttrsOffset = 0x14;       // u16 offset of the first attribute
constexpr uint32_t kRecordFlags = 0x16;             // u16 kRecordFlag*
constexpr uint32_t kRecordBytesUsed = 0x18;         // u32
constexpr uint32_t kRecordBytesAllocated = 0x1C;    // u32 (the record size)
constexpr uint32_t kRecordBaseReference = 0x20;     // u64: 0 in a base record, else the base
constexpr uint32_t kRecordNextAttrId = 0x28;        // u16
constexpr uint32_t kRecordNumber = 0x2C;            // u32 (NTFS 3.1 records only)
constexpr uint32_t kRecordHeaderMinSize = 0x30;     // up to and including the record number

constexpr uint16_t kRecordFlagInUse = 0x0001;
constexpr uint16_t kRecordFlagDirectory = 0x0002;   // has a $I30 index
constexpr uint16_t kRecordFlagExtend = 0x0004;      // in $Extend (quota, object id, ...)
constexpr uint16_t kRecordFlagViewIndex = 0x0008;   // has a view index other than $I30

// Update sequence (fixups): the last two bytes of each stride of a record
// hold the sequence value; the real bytes are in the array after it.
constexpr uint32_t kUpdateSequenceStride = 512;

// --- File references --------------------------------------------------------
// A file reference is the record number (low 48 bits) and its sequence
// number (high 16 bits).
constexpr uint64_t kReferenceRecordMask = 0x0000FFFFFFFFFFFFull;
inline uint64_t ReferenceRecord(uint64_t reference) { return reference & kReferenceRecordMask; }
inline uint16_t ReferenceSequence(uint64_t reference) { return uint16_t(reference >> 48); }
inline uint64_t MakeReference(uint64_t record, uint16_t sequence) {
    return (record & kReferenceRecordMask) | (uint64_t(sequence) << 48);
}

// Fixed system file record numbers.
constexpr uint64_t kMftRecordMft = 0;
constexpr uint64_t kMftRecordMftMirr = 1;
constexpr uint64_t kMftRecordLogFile = 2;
constexpr uint64_t kMftRecordVolume = 3;
constexpr uint64_t kMftRecordAttrDef = 4;
constexpr uint64_t kMftRecordRoot = 5;
constexpr uint64_t kMftRecordBitmap = 6;
constexpr uint64_t kMftRecordBoot = 7;
constexpr uint64_t kMftRecordBadClus = 8;
constexpr uint64_t kMftRecordSecure = 9;
constexpr uint64_t kMftRecordUpCase = 10;
constexpr uint64_t kMftRecordExtend = 11;
constexpr uint64_t kMftFirstUserRecord = 16;        // 12-15 reserved; 16-23 reserved for $MFT extensions

// --- Attribute types --------------------------------------------------------
constexpr uint32_t kAttrStandardInformation = 0x10;
constexpr uint32_t kAttrAttributeList = 0x20;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrObjectId = 0x40;
constexpr uint32_t kAttrSecurityDescriptor = 0x50;
constexpr uint32_t kAttrVolumeName = 0x60;
constexpr uint32_t kAttrVolumeInformation = 0x70;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAllocation = 0xA0;
constexpr uint32_t kAttrBitmap = 0xB0;
constexpr uint32_t kAttrReparsePoint = 0xC0;
constexpr uint32_t kAttrEaInformation = 0xD0;
constexpr uint32_t kAttrEa = 0xE0;
constexpr uint32_t kAttrLoggedUtilityStream = 0x100;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;           // ends the attribute chain of a record

// --- Attribute header (common part) -----------------------------------------
constexpr uint32_t kAttrType = 0x00;                // u32
constexpr uint32_t kAttrLength = 0x04;              // u32 whole attribute, 8-aligned
constexpr uint32_t kAttrNonResident = 0x08;         // u8 0 resident, 1 non-resident
constexpr uint32_t kAttrNameLength = 0x09;          // u8 name length in UTF-16 units
constexpr uint32_t kAttrNameOffset = 0x0A;          // u16
constexpr uint32_t kAttrFlags = 0x0C;               // u16 kAttrFlag*
constexpr uint32_t kAttrInstance = 0x0E;            // u16 attribute id
constexpr uint32_t kAttrCommonHeaderSize = 0x10;

constexpr uint16_t kAttrFlagCompressed = 0x0001;
constexpr uint16_t kAttrFlagEncrypted = 0x4000;
constexpr uint16_t kAttrFlagSparse = 0x8000;

// Resident attribute header.
constexpr uint32_t kAttrValueLength = 0x10;         // u32
constexpr uint32_t kAttrValueOffset = 0x14;         // u16
constexpr uint32_t kAttrResidentFlags = 0x16;       // u8 (1: indexed)
constexpr uint32_t kAttrResidentHeaderSize = 0x18;

// Non-resident attribute header.
constexpr uint32_t kAttrLowestVcn = 0x10;           // u64 first cluster this piece maps
constexpr uint32_t kAttrHighestVcn = 0x18;          // u64 last cluster this piece maps
constexpr uint32_t kAttrRunlistOffset = 0x20;       // u16 mapping pairs
constexpr uint32_t kAttrCompressionUnit = 0x22;     // u16 log2 clusters (0: not compressed)
constexpr uint32_t kAttrAllocatedSize = 0x28;       // u64
constexpr uint32_t kAttrDataSize = 0x30;            // u64
constexpr uint32_t kAttrInitializedSize = 0x38;     // u64
constexpr uint32_t kAttrCompressedSize = 0x40;      // u64 (compressed or sparse only)
constexpr uint32_t kAttrNonResidentHeaderSize = 0x40;

// Runlist (mapping pairs): a header byte whose low nibble is the size of the
// run length and high nibble the size of the signed LCN delta (0: a sparse
// run); a 0 header byte ends the list.

// --- $STANDARD_INFORMATION (0x10) body --------------------------------------
constexpr uint32_t kSiCreationTime = 0x00;          // u64 FILETIME
constexpr uint32_t kSiModificationTime = 0x08;      // u64 FILETIME (data written)
constexpr uint32_t kSiMftChangeTime = 0x10;         // u64 FILETIME (record changed)
constexpr uint32_t kSiAccessTime = 0x18;            // u64 FILETIME
constexpr uint32_t kSiFileAttributes = 0x20;        // u32 FILE_ATTRIBUTE_*
constexpr uint32_t kSiMaxVersions = 0x24;
constexpr uint32_t kSiVersion = 0x28;
constexpr uint32_t kSiClassId = 0x2C;
constexpr uint32_t kSiSizeV1 = 0x30;                // NTFS 1.2 size; fields below need 0x48
constexpr uint32_t kSiOwnerId = 0x30;               // u32
constexpr uint32_t kSiSecurityId = 0x34;            // u32
constexpr uint32_t kSiQuotaCharged = 0x38;          // u64
constexpr uint32_t kSiUsn = 0x40;                   // u64 the file's last USN
constexpr uint32_t kSiSizeV3 = 0x48;

// --- $ATTRIBUTE_LIST (0x20) entry -------------------------------------------
constexpr uint32_t kAlType = 0x00;                  // u32
constexpr uint32_t kAlLength = 0x04;                // u16 entry length, 8-aligned
constexpr uint32_t kAlNameLength = 0x06;            // u8
constexpr uint32_t kAlNameOffset = 0x07;            // u8
constexpr uint32_t kAlLowestVcn = 0x08;             // u64
constexpr uint32_t kAlReference = 0x10;             // u64 record holding the attribute
constexpr uint32_t kAlInstance = 0x18;              // u16
constexpr uint32_t kAlEntryMinSize = 0x1A;

// --- $FILE_NAME (0x30) body -------------------------------------------------
constexpr uint32_t kFnParentReference = 0x00;       // u64 directory reference with sequence
constexpr uint32_t kFnCreationTime = 0x08;          // u64 FILETIME
constexpr uint32_t kFnModificationTime = 0x10;
constexpr uint32_t kFnMftChangeTime = 0x18;
constexpr uint32_t kFnAccessTime = 0x20;
constexpr uint32_t kFnAllocatedSize = 0x28;         // u64 (not reliably current)
constexpr uint32_t kFnDataSize = 0x30;              // u64 (not reliably current)
constexpr uint32_t kFnFileAttributes = 0x38;        // u32 FILE_ATTRIBUTE_* | kFnFlagDirectory
constexpr uint32_t kFnReparseOrEa = 0x3C;           // u32
constexpr uint32_t kFnNameLength = 0x40;            // u8 units
constexpr uint32_t kFnNamespace = 0x41;             // u8 kNamespace*
constexpr uint32_t kFnName = 0x42;                  // UTF-16LE name
constexpr uint32_t kFnHeaderSize = 0x42;

// In $FILE_NAME (and in index entries) a directory carries this flag rather
// than FILE_ATTRIBUTE_DIRECTORY (0x10); GetFileAttributes reports 0x10.
constexpr uint32_t kFnFlagDirectory = 0x10000000;
constexpr uint32_t kFnFlagIndexView = 0x20000000;

constexpr uint8_t kNamespacePosix = 0;              // case-sensitive, any unit but '/' and NUL
constexpr uint8_t kNamespaceWin32 = 1;              // the long name, with a DOS partner
constexpr uint8_t kNamespaceDos = 2;                // the 8.3 partner of a Win32 name
constexpr uint8_t kNamespaceWin32AndDos = 3;        // one name that is valid in both

// --- Directory indexes ($I30: $INDEX_ROOT 0x90, $INDEX_ALLOCATION 0xA0) ------
// $INDEX_ROOT body: a small header, then an index header and its entries.
constexpr uint32_t kIrIndexedType = 0x00;           // u32 (0x30 for $I30)
constexpr uint32_t kIrCollation = 0x04;             // u32
constexpr uint32_t kIrIndexBlockSize = 0x08;        // u32 bytes per index block
constexpr uint32_t kIrIndexHeader = 0x10;           // the index header starts here
// Index header, relative to its own start.
constexpr uint32_t kIhEntriesOffset = 0x00;         // u32 first entry, from the index header
constexpr uint32_t kIhIndexLength = 0x04;           // u32 end of the last entry, from the index header
constexpr uint32_t kIhAllocatedLength = 0x08;       // u32
constexpr uint32_t kIhFlags = 0x0C;                 // u8 (1: has blocks below)
constexpr uint32_t kIhSize = 0x10;
// Index block ("INDX"), a multi-sector structure with fixups like a record.
constexpr uint32_t kIndexBlockMagic = 0x58444E49;   // "INDX"
constexpr uint32_t kIbVcn = 0x10;                   // u64
constexpr uint32_t kIbIndexHeader = 0x18;
// Index entry.
constexpr uint32_t kIeReference = 0x00;             // u64 file reference
constexpr uint32_t kIeLength = 0x08;                // u16 whole entry
constexpr uint32_t kIeKeyLength = 0x0A;             // u16
constexpr uint32_t kIeFlags = 0x0C;                 // u16
constexpr uint32_t kIeKey = 0x10;                   // a $FILE_NAME body in $I30
constexpr uint32_t kIeHeaderSize = 0x10;
constexpr uint16_t kIeFlagSubnode = 0x01;           // the entry's last 8 bytes: VCN of the block below
constexpr uint16_t kIeFlagLast = 0x02;              // ends the entries of a node; holds no key

// --- $VOLUME_INFORMATION (0x70) body ----------------------------------------
constexpr uint32_t kViMajorVersion = 0x08;          // u8
constexpr uint32_t kViMinorVersion = 0x09;          // u8
constexpr uint32_t kViFlags = 0x0A;                 // u16 (1: dirty)

// --- $Extend\$UsnJrnl:$Max body ---------------------------------------------
constexpr uint32_t kUsnMaxMaximumSize = 0x00;       // u64
constexpr uint32_t kUsnMaxAllocationDelta = 0x08;   // u64
constexpr uint32_t kUsnMaxJournalId = 0x10;         // u64 (a FILETIME at creation)
constexpr uint32_t kUsnMaxLowestValidUsn = 0x18;    // u64
constexpr uint32_t kUsnMaxSize = 0x20;
// $J packs records per block; a record never crosses this boundary and a
// zero record length means "continue at the next block".
constexpr uint32_t kUsnJournalBlockSize = 0x1000;

}  // namespace ntfs
