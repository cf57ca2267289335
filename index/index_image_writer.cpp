// Writing the index file's parts. Every entry goes out in one Write call.
#include <algorithm>
#include <cstring>

#include "index/index_image.h"
#include "index/write_mgr.h"
#include "platform/little_endian.h"

namespace {

using little_endian::Store16;
using little_endian::Store24;
using little_endian::Store32;
using little_endian::Store64;

}  // namespace

// Runs from 70 bytes with no volume present to 486 with all 26; three present volumes give 44 + 3
// * 17 + 23 * 1 = 118. The result is also the offset at which the directory handles start.
uint32_t IndexHeaderBytes(const IndexHeaderInfo& header) {
    uint32_t bytes = kIndexVolumesOffset;
    for (const IndexVolumeEntry& v : header.volumes)
        bytes += v.present ? kIndexVolumePresentBytes : kIndexVolumeAbsentBytes;
    return bytes;
}

void WriteIndexHeader(CWriteMgr& out, const IndexHeaderInfo& header) {
    uint8_t bytes[kIndexMaxHeaderBytes] = {};
    const uint32_t size = IndexHeaderBytes(header);
    Store32(bytes + kIndexHeaderSizeOffset, size);
    Store32(bytes + kIndexMagic1Offset, kIndexMagic1);
    Store32(bytes + kIndexMagic2Offset, kIndexMagic2);
    Store32(bytes + kIndexVersionOffset, kIndexVersion);
    Store32(bytes + kIndexDirCountOffset, header.dirCount);
    Store32(bytes + kIndexFileCountOffset, header.fileCount);
    Store16(bytes + kIndexYearOffset, header.savedAt.year);
    Store16(bytes + kIndexMonthOffset, header.savedAt.month);
    Store16(bytes + kIndexDayOffset, header.savedAt.day);
    Store16(bytes + kIndexHourOffset, header.savedAt.hour);
    uint8_t* p = bytes + kIndexVolumesOffset;
    for (const IndexVolumeEntry& v : header.volumes) {
        *p++ = v.present ? 1 : 0;
        if (!v.present) continue;
        Store64(p, v.journalId);
        Store64(p + 8, static_cast<uint64_t>(v.nextUsn));
        p += 16;
    }
    out.Write(bytes, size);
}

// Compares plain bytes, so the split may fall inside a 3-byte marker; the reader joins prefix and
// suffix before it looks at the name. With nothing remembered yet the result is 0, so the first
// entry of a part stores its whole name. Each part needs a fresh PreviousName, because the reader
// starts each part with one.
uint32_t PreviousName::SharedPrefix(const uint8_t* name, uint32_t length) const {
    const uint32_t limit = std::min(length, length_);
    uint32_t p = 0;
    while (p < limit && name[p] == bytes_[p]) ++p;
    return p;
}

void PreviousName::Remember(const uint8_t* name, uint32_t length) {
    length_ = std::min(length, kIndexMaxPrefixOrSuffix);
    std::memcpy(bytes_, name, length_);
}

// After "System", the name "System32" gives p = 6 and s = 2: the field is 6 | 2 << 10 = 0x806 and
// the entry takes 13 bytes. On false nothing is written and previous is unchanged, so the next
// entry still matches what the reader will hold.
bool WriteDirEntry(CWriteMgr& out, PreviousName& previous, const DirRecord& record, PoolHandle parent) {
    const uint32_t length = static_cast<uint32_t>(record.NameLength());
    if (length > kIndexMaxPrefixOrSuffix) return false;
    const uint8_t* name = record.NameBytes();
    const uint32_t p = previous.SharedPrefix(name, length);
    const uint32_t s = length - p;
    uint8_t entry[kIndexEntryFixedBytes + kIndexMaxPrefixOrSuffix];
    Store32(entry, record.key);
    // The loader copies this word unchanged into the carved record, so it must be the handle the
    // parent gets when the directories are carved in entry order into an empty pool.
    Store32(entry + 4, parent);
    Store24(entry + 8, PackDirEntryField(p, s, record.IsNonAscii()));
    std::memcpy(entry + kIndexEntryFixedBytes, name + p, s);
    out.Write(entry, kIndexEntryFixedBytes + s);
    previous.Remember(name, length);
    return true;
}

bool WriteFileEntry(CWriteMgr& out, PreviousName& previous, const FileRecord& record, PoolHandle parent) {
    const uint32_t length = static_cast<uint32_t>(record.NameLength());
    if (length > kIndexMaxPrefixOrSuffix) return false;
    const uint8_t* name = record.NameBytes();
    const uint32_t p = previous.SharedPrefix(name, length);
    const uint32_t s = length - p;
    // The width code also travels inside numberAndFlags, and the checker rejects an entry where
    // the two disagree.
    const uint32_t width = static_cast<uint32_t>(ExtensionIdBytes(record.ExtensionWidthCode()));
    uint8_t entry[kIndexEntryFixedBytes + kIndexMaxPrefixOrSuffix + 4];
    Store32(entry, record.numberAndFlags);
    Store32(entry + 4, parent);
    Store24(entry + 8, PackFileEntryField(p, s, width));
    std::memcpy(entry + kIndexEntryFixedBytes, name + p, s);
    // Only the id is copied: an icon slot behind it stays out of the file, and the loader sets it
    // to -1. Width 0 copies nothing.
    std::memcpy(entry + kIndexEntryFixedBytes + s, record.NameEnd(), width);  // the id, little-endian
    out.Write(entry, kIndexEntryFixedBytes + s + width);
    previous.Remember(name, length);
    return true;
}
