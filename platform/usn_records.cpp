#include "platform/usn_records.h"

#include <bit>

UsnRecordReader::UsnRecordReader(const void* reply, uint32_t size)
    : bytes_(static_cast<const uint8_t*>(reply)), size_(size), offset_(8) {
    // A shorter reply leaves the cursor at 0, so HasCursor is what tells it from a real cursor of
    // 0.
    if (size_ >= 8) std::memcpy(&cursor_, bytes_, 8);
}

UsnParse UsnRecordReader::Next(UsnRecordView& out) {
    // Also keeps the unsigned size_ - offset_ below from wrapping around.
    if (size_ < 8 || offset_ >= size_) return UsnParse::kEnd;
    const UsnParse result = ParseUsnRecord(bytes_ + offset_, size_ - offset_, out);
    if (result != UsnParse::kRecord) {
        offset_ = size_;  // nothing after a bad record can be trusted
        return UsnParse::kCorrupt;
    }
    // The parser has checked that the length is at least 60 and within the limit, so the offset
    // always grows and never passes size_.
    offset_ += out.recordLength;
    return UsnParse::kRecord;
}

// The view is filled only after every check has passed, so on kCorrupt it keeps its old contents.
UsnParse ParseUsnRecord(const uint8_t* bytes, uint32_t limit, UsnRecordView& out) {
    if (limit < kUsnRecordV2NameOffset) return UsnParse::kCorrupt;
    UsnRecordV2 header;
    std::memcpy(&header, bytes, sizeof header);
    if (header.recordLength < kUsnRecordV2NameOffset || header.recordLength > limit ||
        header.recordLength % 8 != 0 || header.majorVersion != 2)
        return UsnParse::kCorrupt;
    // Added in 32 bits: two 16-bit fields reach at most 131070, so the sum cannot wrap and slip
    // under the record length.
    const uint32_t nameEnd = uint32_t(header.fileNameOffset) + header.fileNameLength;
    if (header.fileNameOffset < kUsnRecordV2NameOffset || header.fileNameLength % 2 != 0 ||
        nameEnd > header.recordLength)
        return UsnParse::kCorrupt;
    out.fileReferenceNumber = header.fileReferenceNumber;
    out.parentFileReferenceNumber = header.parentFileReferenceNumber;
    out.usn = header.usn;
    out.timeStamp = header.timeStamp;
    out.reason = header.reason;
    out.sourceInfo = header.sourceInfo;
    out.securityId = header.securityId;
    out.fileAttributes = header.fileAttributes;
    out.name = bytes + header.fileNameOffset;
    out.nameUnits = header.fileNameLength / 2u;
    out.recordLength = header.recordLength;
    return UsnParse::kRecord;
}

// The records are UTF-16LE and so is char16_t on every target this builds
// for (the index files make the same assumption): names are copied whole.
static_assert(std::endian::native == std::endian::little, "USN record names are copied as they lie");

uint32_t CopyUsnName(const UsnRecordView& record, char16_t* out, uint32_t maxUnits) {
    const uint32_t units = record.nameUnits < maxUnits ? record.nameUnits : maxUnits;
    std::memcpy(out, record.name, sizeof(char16_t) * units);
    return units;
}

uint32_t WriteUsnRecord(uint8_t* out, const UsnRecordView& record, const char16_t* name, uint32_t nameUnits) {
    const uint32_t size = UsnRecordSize(nameUnits);
    const uint32_t nameEnd = kUsnRecordV2NameOffset + 2 * nameUnits;
    std::memset(out + nameEnd, 0, size - nameEnd);  // the padding; the rest is written below
    UsnRecordV2 header{};
    header.recordLength = size;
    header.majorVersion = 2;
    header.minorVersion = 0;
    header.fileReferenceNumber = record.fileReferenceNumber;
    header.parentFileReferenceNumber = record.parentFileReferenceNumber;
    header.usn = record.usn;
    header.timeStamp = record.timeStamp;
    header.reason = record.reason;
    header.sourceInfo = record.sourceInfo;
    header.securityId = record.securityId;
    header.fileAttributes = record.fileAttributes;
    header.fileNameLength = static_cast<uint16_t>(2 * nameUnits);
    header.fileNameOffset = static_cast<uint16_t>(kUsnRecordV2NameOffset);
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + kUsnRecordV2NameOffset, name, sizeof(char16_t) * nameUnits);
    return size;
}
