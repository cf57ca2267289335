// The index file ("c:\ntfslx.db") byte for byte, in one place. All numbers
// are little-endian. Four parts follow each other:
//
//   header            44 fixed bytes, then 26 volume entries (drive A first):
//                     one byte 1/0 for present/absent, and after a 1 the
//                     journal id (8) and the journal position (8)
//   directory handles one 4-byte PoolHandle per DirKeyMap entry with a
//                     record, in ascending key order
//   directory entries one per DirRecord in DirList order
//   file entries      one per FileRecord in FileList order, to the end
//
// An entry is key/numberAndFlags (4), parent PoolHandle (4), a 3-byte field
// and the name bytes that differ from the previous entry's name of the same
// part (prefix-compressed); a file entry ends with its extension id.
#pragma once

#include <cstdint>

// Header offsets.
constexpr uint32_t kIndexTotalSizeOffset = 0;
constexpr uint32_t kIndexHeaderSizeOffset = 4;      // = offset of the directory handles
constexpr uint32_t kIndexDirEntriesOffset = 8;      // = end of the directory handles
constexpr uint32_t kIndexFileEntriesOffset = 12;    // = end of the directory entries
constexpr uint32_t kIndexMagic1Offset = 16;
constexpr uint32_t kIndexMagic2Offset = 20;
constexpr uint32_t kIndexVersionOffset = 24;
constexpr uint32_t kIndexDirCountOffset = 28;
constexpr uint32_t kIndexFileCountOffset = 32;      // written, never relied on
constexpr uint32_t kIndexYearOffset = 36;
constexpr uint32_t kIndexMonthOffset = 38;
constexpr uint32_t kIndexDayOffset = 40;
constexpr uint32_t kIndexHourOffset = 42;
constexpr uint32_t kIndexVolumesOffset = 44;

// The header words CWriteMgr::Patch fills in once their values are known.
constexpr int kIndexTotalSizeSlot = 0;
constexpr int kIndexDirEntriesSlot = 2;
constexpr int kIndexFileEntriesSlot = 3;

constexpr uint32_t kIndexMagic1 = 0x3A7F1B2C;
constexpr uint32_t kIndexMagic2 = 0x1B2C3A7F;
constexpr uint32_t kIndexVersion = 0x01000001;

constexpr int kIndexVolumeCount = 26;
constexpr uint32_t kIndexVolumeAbsentBytes = 1;
constexpr uint32_t kIndexVolumePresentBytes = 17;  // flag, journal id, next USN
// 44 + 26 absent entries; the smallest file the loader reads.
constexpr uint32_t kIndexMinHeaderBytes = kIndexVolumesOffset + kIndexVolumeCount * kIndexVolumeAbsentBytes;
constexpr uint32_t kIndexMaxHeaderBytes = kIndexVolumesOffset + kIndexVolumeCount * kIndexVolumePresentBytes;
static_assert(kIndexMinHeaderBytes == 70 && kIndexMaxHeaderBytes == 486);

// Entries: key or numberAndFlags, parent handle, the 3-byte field.
constexpr uint32_t kIndexEntryFixedBytes = 11;
constexpr uint32_t kIndexEntryParentOffset = 4;     // the parent PoolHandle's place in an entry
constexpr uint32_t kIndexEntryFieldBytes = 3;
constexpr uint32_t kIndexPrefixMask = 0x3FF;        // bits 0..9: p, bytes shared with the previous name
constexpr int kIndexSuffixShift = 10;               // bits 10..19: s, bytes stored here
constexpr uint32_t kIndexSuffixMask = 0x3FF;
constexpr uint32_t kIndexMaxPrefixOrSuffix = 1023;
constexpr uint32_t kIndexDirNonAsciiBit = 0x100000;  // bit 20 of a directory entry
constexpr uint32_t kIndexDirReservedBits = 0xE00000; // bits 21..23 of a directory entry: 0
constexpr int kIndexFileWidthShift = 20;             // bits 20..22 of a file entry: the id width as one bit
constexpr uint32_t kIndexFileReservedBits = 0x800000;  // bit 23 of a file entry: 0

inline uint32_t PackDirEntryField(uint32_t prefix, uint32_t suffix, bool nonAscii) {
    return prefix | (suffix << kIndexSuffixShift) | (nonAscii ? kIndexDirNonAsciiBit : 0);
}
// widthBytes is 0, 1, 2 or 4: the field holds it as 0, 0x100000, 0x200000 or 0x400000.
inline uint32_t PackFileEntryField(uint32_t prefix, uint32_t suffix, uint32_t widthBytes) {
    return prefix | (suffix << kIndexSuffixShift) | (widthBytes << kIndexFileWidthShift);
}
inline uint32_t EntryPrefix(uint32_t field) { return field & kIndexPrefixMask; }
inline uint32_t EntrySuffix(uint32_t field) { return (field >> kIndexSuffixShift) & kIndexSuffixMask; }
inline uint32_t FileEntryWidthBytes(uint32_t field) { return (field >> kIndexFileWidthShift) & 0x7; }

// The save stamp beside the pair: see index/index_pair.h.

// The pair record "ntfslx.pair", beside the two files: our own addition,
// so that both files keep their format byte for byte. It names
// the one index file and the one extension file that the last save wrote
// (size and XXH64 of each), so that a pair mixed from two saves, or a file
// damaged since, is never used. 48 bytes:
//   0 magic "LXPR", 4 version 1, 8 index bytes, 16 index hash,
//   24 extension bytes, 32 extension hash, 40 XXH64 of bytes 0..39.
constexpr uint32_t kPairMagic = 0x5250584C;  // "LXPR"
constexpr uint32_t kPairVersion = 1;
constexpr uint32_t kPairFileBytes = 48;
constexpr uint32_t kPairCheckedBytes = 40;
