/*
 * Turns the raw bytes of a file record into checked views. PrepareRecord comes first: it tests the
 * signature, has ApplyFixups restore the stride ends in place and validates the header, after
 * which ReadRecordHeader and AttributeWalker can read the same buffer. The walker fills
 * AttributeViews whose pointers lead into that buffer, so it must outlive them and stay unchanged.
 * AttributeNameIs and ParseFileName then interpret the bytes a view points to.
 */
#include "platform/ntfs_image/file_record.h"

#include "platform/ntfs_layout.h"

using namespace ntfs;

namespace ntfs_image {

// On disk the last two bytes of each stride hold the sequence value, and the real bytes wait in
// the array. With 512-byte strides, 1024 bytes need a count of 3, and the bytes at 510 and 1022
// are restored from the two entries after the sequence value. Run it once per freshly read buffer,
// since a second pass would compare restored data with the sequence value. A false return may
// leave earlier strides already restored.
bool ApplyFixups(uint8_t* bytes, uint32_t size) {
    if (size < kUpdateSequenceStride || size % kUpdateSequenceStride != 0) return false;
    const uint32_t arrayOffset = Load16(bytes + kRecordUsaOffset);
    const uint32_t count = Load16(bytes + kRecordUsaCount);
    const uint32_t strides = size / kUpdateSequenceStride;
    // The array (sequence value plus one entry per stride) must lie inside
    // the first stride, before the bytes it protects, and be aligned.
    if (count != strides + 1 || arrayOffset % 2 != 0 || arrayOffset < 8 ||
        arrayOffset + 2 * count > kUpdateSequenceStride - 2)
        return false;
    const uint16_t sequence = Load16(bytes + arrayOffset);
    for (uint32_t i = 0; i < strides; ++i) {
        uint8_t* tail = bytes + (i + 1) * kUpdateSequenceStride - 2;
        if (Load16(tail) != sequence) return false;
        tail[0] = bytes[arrayOffset + 2 + 2 * i];
        tail[1] = bytes[arrayOffset + 3 + 2 * i];
    }
    return true;
}

RecordState PrepareRecord(uint8_t* bytes, uint32_t size, uint64_t number) {
    const uint32_t magic = Load32(bytes + kRecordSignature);
    if (magic != kRecordMagic) {
        // Never-written slots are zeros (or the formatter's pattern); "BAAD"
        // marks a record the file system itself found torn.
        return magic == kRecordMagicBad ? RecordState::kCorrupt : RecordState::kFree;
    }
    if (!ApplyFixups(bytes, size)) return RecordState::kCorrupt;
    const uint32_t arrayOffset = Load16(bytes + kRecordUsaOffset);
    const uint32_t arrayEnd = arrayOffset + 2 * Load16(bytes + kRecordUsaCount);
    const uint32_t firstAttribute = Load16(bytes + kRecordAttrsOffset);
    const uint32_t bytesUsed = Load32(bytes + kRecordBytesUsed);
    const uint32_t allocated = Load32(bytes + kRecordBytesAllocated);
    // The walker starts at firstAttribute and stops at bytesUsed, so both are pinned here: the
    // attributes begin after the update-sequence array, on an 8-byte boundary, and end inside the
    // record.
    if (allocated != size || bytesUsed > size || firstAttribute < arrayEnd || firstAttribute % 8 != 0 ||
        firstAttribute + 8 > bytesUsed)  // an end marker needs at least a type
        return RecordState::kCorrupt;
    // NTFS 3.1 records (array at 0x30 or later) also hold their own number:
    // a record found in the wrong slot is not that slot's record.
    if (arrayOffset >= kRecordHeaderMinSize && Load32(bytes + kRecordNumber) != uint32_t(number))
        return RecordState::kCorrupt;
    // A deleted record has passed the same checks, so its header can still be read although the
    // state is kFree.
    return (Load16(bytes + kRecordFlags) & kRecordFlagInUse) ? RecordState::kInUse : RecordState::kFree;
}

RecordHeader ReadRecordHeader(const uint8_t* bytes) {
    RecordHeader header;
    header.sequence = Load16(bytes + kRecordSequence);
    header.flags = Load16(bytes + kRecordFlags);
    header.bytesUsed = Load32(bytes + kRecordBytesUsed);
    header.baseReference = Load64(bytes + kRecordBaseReference);
    header.firstAttribute = Load16(bytes + kRecordAttrsOffset);
    return header;
}

AttributeWalker::AttributeWalker(const uint8_t* record, uint32_t recordSize)
    : record_(record), end_(Load32(record + kRecordBytesUsed)), offset_(Load16(record + kRecordAttrsOffset)) {
    if (end_ > recordSize) end_ = recordSize;  // PrepareRecord rules this out; stay safe anyway
}

bool AttributeWalker::Next(AttributeView& out) {
    if (damaged_ || offset_ + 4 > end_) return false;
    const uint8_t* a = record_ + offset_;
    out.type = Load32(a + kAttrType);
    if (out.type == kAttrEnd) return false;
    // The end marker may consist of its type alone, so room for a whole header is demanded only
    // once the type is known to be something else.
    const uint32_t room = end_ - offset_;
    if (room < kAttrCommonHeaderSize) return Fail();
    out.length = Load32(a + kAttrLength);
    out.nonResident = a[kAttrNonResident] != 0;
    const uint32_t headerSize = out.nonResident ? kAttrNonResidentHeaderSize : kAttrResidentHeaderSize;
    // The lower bound keeps the header reads below inside the attribute and makes each step move
    // forward; the multiple of 8 keeps the next attribute aligned.
    if (out.length < headerSize || out.length > room || out.length % 8 != 0) return Fail();
    out.nameUnits = a[kAttrNameLength];
    const uint32_t nameOffset = Load16(a + kAttrNameOffset);
    if (out.nameUnits != 0 && (nameOffset < kAttrCommonHeaderSize || nameOffset + 2 * out.nameUnits > out.length))
        return Fail();
    out.name = a + nameOffset;
    out.flags = Load16(a + kAttrFlags);
    out.instance = Load16(a + kAttrInstance);
    out.value = nullptr;
    out.valueLength = 0;
    // Fields of the other form are cleared because callers reuse one view for the whole walk and
    // would otherwise see the previous attribute's values.
    out.lowestVcn = out.highestVcn = out.allocatedSize = out.dataSize = out.initializedSize = 0;
    out.runlist = nullptr;
    out.runlistSize = 0;
    if (!out.nonResident) {
        const uint32_t valueLength = Load32(a + kAttrValueLength);
        const uint32_t valueOffset = Load16(a + kAttrValueOffset);
        // Written as a subtraction because a 32-bit sum could wrap: offset 24 plus length
        // 0xFFFFFFFF gives 23, which would pass.
        if (valueOffset > out.length || valueLength > out.length - valueOffset) return Fail();
        out.value = a + valueOffset;
        out.valueLength = valueLength;
    } else {
        const uint32_t runlistOffset = Load16(a + kAttrRunlistOffset);
        if (runlistOffset < kAttrNonResidentHeaderSize || runlistOffset > out.length) return Fail();
        out.lowestVcn = Load64(a + kAttrLowestVcn);
        out.highestVcn = Load64(a + kAttrHighestVcn);
        out.allocatedSize = Load64(a + kAttrAllocatedSize);
        out.dataSize = Load64(a + kAttrDataSize);
        out.initializedSize = Load64(a + kAttrInitializedSize);
        out.runlist = a + runlistOffset;
        // The size reaches to the end of the attribute, so it can include padding after the
        // runlist proper.
        out.runlistSize = out.length - runlistOffset;
    }
    offset_ += out.length;
    return true;
}

// Latches the failure, so later calls to Next return false as well and Damaged() tells this end
// from a normal one.
bool AttributeWalker::Fail() {
    damaged_ = true;
    return false;
}

bool AttributeNameIs(const AttributeView& attribute, const char* ascii) {
    uint32_t i = 0;
    for (; ascii[i] != 0; ++i)
        if (i >= attribute.nameUnits || Load16(attribute.name + 2 * i) != uint8_t(ascii[i])) return false;
    return i == attribute.nameUnits;
}

bool ParseFileName(const uint8_t* value, uint32_t valueLength, FileNameView& out) {
    if (value == nullptr || valueLength < kFnHeaderSize) return false;
    out.nameUnits = value[kFnNameLength];
    // The unit count is a single byte, so the sum cannot overflow. The name is left pointing into
    // the value, not copied.
    if (kFnHeaderSize + 2 * out.nameUnits > valueLength) return false;
    out.parentReference = Load64(value + kFnParentReference);
    out.fileAttributes = Load32(value + kFnFileAttributes);
    out.nameSpace = value[kFnNamespace];
    out.name = value + kFnName;
    return true;
}

}  // namespace ntfs_image
