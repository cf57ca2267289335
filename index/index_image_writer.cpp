// Writing the index file's parts. Every entry goes out in one Write call.
#include <algorithm>
#include <cstring>

#include "index/index_image.h"
#include "index/write_mgr.h"

namespace {

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
void Put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace

uint32_t IndexHeaderBytes(const IndexHeaderInfo& header) {
    uint32_t bytes = kIndexVolumesOffset;
    for (const IndexVolumeEntry& v : header.volumes)
        bytes += v.present ? kIndexVolumePresentBytes : kIndexVolumeAbsentBytes;
    return bytes;
}

void WriteIndexHeader(CWriteMgr& out, const IndexHeaderInfo& header) {
    uint8_t bytes[kIndexMaxHeaderBytes] = {};
    const uint32_t size = IndexHeaderBytes(header);
    Put32(bytes + kIndexHeaderSizeOffset, size);
    Put32(bytes + kIndexMagic1Offset, kIndexMagic1);
    Put32(bytes + kIndexMagic2Offset, kIndexMagic2);
    Put32(bytes + kIndexVersionOffset, kIndexVersion);
    Put32(bytes + kIndexDirCountOffset, header.dirCount);
    Put32(bytes + kIndexFileCountOffset, header.fileCount);
    Put16(bytes + kIndexYearOffset, header.savedAt.year);
    Put16(bytes + kIndexMonthOffset, header.savedAt.month);
    Put16(bytes + kIndexDayOffset, header.savedAt.day);
    Put16(bytes + kIndexHourOffset, header.savedAt.hour);
    uint8_t* p = bytes + kIndexVolumesOffset;
    for (const IndexVolumeEntry& v : header.volumes) {
        *p++ = v.present ? 1 : 0;
        if (!v.present) continue;
        Put64(p, v.journalId);
        Put64(p + 8, static_cast<uint64_t>(v.nextUsn));
        p += 16;
    }
    out.Write(bytes, size);
}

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

bool WriteDirEntry(CWriteMgr& out, PreviousName& previous, const DirRecord& record, PoolHandle parent) {
    const uint32_t length = static_cast<uint32_t>(record.NameLength());
    if (length > kIndexMaxPrefixOrSuffix) return false;
    const uint8_t* name = record.NameBytes();
    const uint32_t p = previous.SharedPrefix(name, length);
    const uint32_t s = length - p;
    uint8_t entry[kIndexEntryFixedBytes + kIndexMaxPrefixOrSuffix];
    Put32(entry, record.key);
    Put32(entry + 4, parent);
    Put24(entry + 8, PackDirEntryField(p, s, record.IsNonAscii()));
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
    const uint32_t width = static_cast<uint32_t>(ExtensionIdBytes(record.ExtensionWidthCode()));
    uint8_t entry[kIndexEntryFixedBytes + kIndexMaxPrefixOrSuffix + 4];
    Put32(entry, record.numberAndFlags);
    Put32(entry + 4, parent);
    Put24(entry + 8, PackFileEntryField(p, s, width));
    std::memcpy(entry + kIndexEntryFixedBytes, name + p, s);
    std::memcpy(entry + kIndexEntryFixedBytes + s, record.NameEnd(), width);  // the id, little-endian
    out.Write(entry, kIndexEntryFixedBytes + s + width);
    previous.Remember(name, length);
    return true;
}
