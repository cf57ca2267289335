/*
 * Turns the raw bytes of one NTFS file record into checked values, in stages. CheckFileRecord must
 * come first: it restores the stride ends inside the caller's buffer and fills the
 * FileRecordHeader. AttributeWalker takes its start and limit from that header and yields one
 * AttributeView per successful Next call. For a non-resident attribute, DecodeRunlist expands the
 * view's runlist bytes into cluster runs. The views point into the caller's buffer, so they last
 * only as long as it does.
 */
#include "filters/file_record.h"

#include "platform/ntfs_layout.h"

using namespace ntfs;

namespace {

// The update sequence array sits in the header; before NTFS 3.1 it started
// at 0x2A, where 3.1 keeps the record number.
constexpr uint32_t kOldUsaOffset = 0x2A;

}  // namespace

// `header` is written only on kGood. A failure can leave earlier strides already corrected in the
// buffer; checking it again does no harm, since those strides then match their saved pairs.
RecordCheck CheckFileRecord(uint8_t* record, uint32_t length, uint32_t expectedNumber,
                            FileRecordHeader& header) {
    if (length < kRecordHeaderMinSize) return RecordCheck::kTooShort;
    if (Load32(record + kRecordSignature) != kRecordMagic) return RecordCheck::kNotFileRecord;

    const uint32_t allocated = Load32(record + kRecordBytesAllocated);
    const uint32_t size = allocated < length ? allocated : length;
    // From here on size equals the allocated size, so buffer bytes beyond the record do not count.
    if (allocated > length) return RecordCheck::kTooShort;

    // The array: the sequence value, then one saved pair per 512-byte stride.
    const uint32_t usaOffset = Load16(record + kRecordUsaOffset);
    const uint32_t usaCount = Load16(record + kRecordUsaCount);
    // usaCount includes the sequence value: 3 means two strides, which need 1024 bytes. Testing
    // for less than 2 first keeps usaCount - 1 from wrapping when the count is 0.
    if (usaOffset < kOldUsaOffset || usaOffset % 2 != 0 || usaCount < 2 ||
        (usaCount - 1) * kUpdateSequenceStride > size || usaOffset + 2 * usaCount > size)
        return RecordCheck::kBadFixups;
    const uint16_t sequenceValue = Load16(record + usaOffset);
    for (uint32_t i = 1; i < usaCount; ++i) {
        // Stride 1 ends with the pair at offset 510, stride 2 with the one at 1022.
        uint8_t* tail = record + i * kUpdateSequenceStride - 2;
        const uint16_t saved = Load16(record + usaOffset + 2 * i);
        const uint16_t found = Load16(tail);
        // Already corrected (the control's usual answer) or raw (our own
        // readers, or a driver that hands back the disk bytes): both are fine.
        if (found == saved) continue;
        if (found != sequenceValue) return RecordCheck::kBadFixups;
        Store16(tail, saved);
    }

    const uint16_t flags = Load16(record + kRecordFlags);
    if ((flags & kRecordFlagInUse) == 0) return RecordCheck::kNotInUse;

    const uint32_t firstAttribute = Load16(record + kRecordAttrsOffset);
    const uint32_t bytesUsed = Load32(record + kRecordBytesUsed);
    // Attributes may not start inside the update sequence array, and four bytes must remain for a
    // type or the end marker.
    if (bytesUsed > size || firstAttribute < usaOffset + 2 * usaCount || firstAttribute + 4 > bytesUsed)
        return RecordCheck::kBadHeader;

    uint32_t number = expectedNumber;
    // An array that starts lower covers the place of the record number, so the number asked for is
    // passed on instead.
    if (usaOffset >= kRecordHeaderMinSize) {
        number = Load32(record + kRecordNumber);
        if (number != expectedNumber) return RecordCheck::kWrongRecord;
    }

    header.recordNumber = number;
    header.sequence = Load16(record + kRecordSequence);
    header.flags = flags;
    header.baseReference = Load64(record + kRecordBaseReference);
    header.firstAttribute = firstAttribute;
    header.bytesUsed = bytesUsed;
    return RecordCheck::kGood;
}

AttributeWalker::AttributeWalker(const uint8_t* record, const FileRecordHeader& header)
    : record_(record), offset_(header.firstAttribute), limit_(header.bytesUsed) {}

// Both endings repeat: the offset stays on the end marker, or at limit_ after Fail, so another
// call gives the same answer. Use `out` only after kAttribute, since a late failure leaves it
// partly filled.
AttributeStep AttributeWalker::Next(AttributeView& out) {
    // Offsets stay below limit_ (a 32-bit record size), so sums of two of
    // them fit in 64 bits without care.
    const uint64_t at = offset_;
    if (at + 4 > limit_) return AttributeStep::kCorrupt;  // no end marker
    const uint8_t* a = record_ + at;
    const uint32_t type = Load32(a + kAttrType);
    if (type == kAttrEnd) return AttributeStep::kEnd;

    const uint64_t room = limit_ - at;
    // The end marker needs only its four type bytes, so a whole header is demanded only once it is
    // ruled out.
    if (room < kAttrResidentHeaderSize) return Fail();
    const uint32_t length = Load32(a + kAttrLength);
    const bool nonResident = Load8(a + kAttrNonResident) != 0;
    const uint32_t headerSize = nonResident ? kAttrNonResidentHeaderSize : kAttrResidentHeaderSize;
    // The minimum makes the header fields read below lie inside the attribute, and stops a zero
    // length from holding the walk in place.
    if (length < headerSize || length > room) return Fail();

    const uint8_t nameLength = Load8(a + kAttrNameLength);
    if (nameLength != 0) {
        const uint32_t nameOffset = Load16(a + kAttrNameOffset);
        if (nameOffset < kAttrCommonHeaderSize || uint64_t(nameOffset) + 2u * nameLength > length) return Fail();
    }

    out = AttributeView{};
    out.type = type;
    out.header = a;
    out.length = length;
    out.nonResident = nonResident;
    out.nameLength = nameLength;
    if (nonResident) {
        const uint32_t runlistOffset = Load16(a + kAttrRunlistOffset);
        // An offset equal to length passes and gives an empty runlist, which DecodeRunlist answers
        // with -1.
        if (runlistOffset < kAttrNonResidentHeaderSize || runlistOffset > length) return Fail();
        out.lowestVcn = Load64(a + kAttrLowestVcn);
        out.dataSize = Load64(a + kAttrDataSize);
        out.runlist = a + runlistOffset;
        out.runlistLength = length - runlistOffset;
    } else {
        const uint32_t valueOffset = Load16(a + kAttrValueOffset);
        const uint32_t valueLength = Load32(a + kAttrValueLength);
        if (valueOffset < kAttrResidentHeaderSize || uint64_t(valueOffset) + valueLength > length) return Fail();
        out.value = a + valueOffset;
        out.valueLength = valueLength;
    }
    offset_ += length;
    return AttributeStep::kAttribute;
}

AttributeStep AttributeWalker::Fail() {
    offset_ = limit_;  // nothing after a broken attribute can be trusted
    return AttributeStep::kCorrupt;
}

// Each run is a head byte, a length and a signed offset from the previous run's cluster, both
// little-endian. Bytes 21 08 00 10 11 04 F0 00 give 8 clusters at 4096, then 4 at 4096 - 16 =
// 4080, and return 2.
int DecodeRunlist(const uint8_t* runlist, uint32_t length, ClusterRun* runs, int maxRuns) {
    uint32_t at = 0;
    int count = 0;
    int64_t lcn = 0;
    while (at < length) {
        const uint8_t head = runlist[at++];
        if (head == 0) return count;
        const uint32_t lengthBytes = head & 0x0F;
        const uint32_t offsetBytes = head >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) return -1;
        if (lengthBytes + offsetBytes > length - at) return -1;
        uint64_t clusters = 0;
        for (uint32_t i = 0; i < lengthBytes; ++i) clusters |= uint64_t(runlist[at + i]) << (8 * i);
        at += lengthBytes;
        if (clusters == 0 || int64_t(clusters) < 0) return -1;
        int64_t runLcn = -1;
        // A sparse run leaves lcn alone, so the next offset still counts from the last run that
        // had a cluster.
        if (offsetBytes != 0) {
            uint64_t delta = 0;
            for (uint32_t i = 0; i < offsetBytes; ++i) delta |= uint64_t(runlist[at + i]) << (8 * i);
            at += offsetBytes;
            // Sign extension: F0 in one byte has its top bit set and becomes -16. Eight bytes are
            // already full width, and shifting by 64 would be undefined.
            if (offsetBytes < 8 && (delta >> (8 * offsetBytes - 1)) & 1) delta |= ~uint64_t(0) << (8 * offsetBytes);
            // Unsigned wrap-around is defined; a sum that leaves the range
            // of cluster numbers is a corrupt list.
            const int64_t signedDelta = int64_t(delta);
            if ((signedDelta > 0 && lcn > INT64_MAX - signedDelta) || lcn + signedDelta < 0) return -1;
            lcn += signedDelta;
            runLcn = lcn;
        }
        // Tested only when another run has been decoded, so a list of exactly maxRuns runs still
        // reaches its terminating zero.
        if (count == maxRuns) return -1;
        runs[count++] = ClusterRun{runLcn, clusters};
    }
    return -1;  // ran out of bytes before the terminating zero
}
