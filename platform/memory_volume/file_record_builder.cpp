/*
 * Builds a file record front to back in a caller's buffer. BuildFileRecord zeroes the buffer,
 * works out how many names fit, writes the header and then appends attributes; each attribute
 * writer returns its length rounded up to 8, by which the write position advances. The length
 * functions must agree with their writers or reserve more, because the writers do no bounds
 * checks. Fields that no writer sets depend on the initial zeroing. FinishRecord comes last, since
 * it copies bytes from the finished sectors.
 */
#include "platform/memory_volume/file_record_builder.h"

#include <cstring>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"

using namespace ntfs;

namespace {

uint32_t Align8(uint32_t v) { return (v + 7) & ~7u; }

constexpr uint32_t kResidentValueAt = kAttrResidentHeaderSize;
constexpr uint32_t kFirstAttributeAt = 0x38;
constexpr uint16_t kUpdateSequenceValue = 1;

// Writes a resident attribute header for a value of valueLength bytes
// (with an optional name) and returns the attribute's whole length.
uint32_t PutResidentHeader(uint8_t* a, uint32_t type, uint16_t id, uint32_t valueLength, const char16_t* name,
                           uint8_t nameUnits, uint8_t residentFlags) {
    // The name sits between header and value and is padded to 8 bytes so that the value stays
    // aligned: the 4 units of $I30 take 8 bytes, 5 units would take 16.
    const uint32_t nameBytes = Align8(2u * nameUnits);
    const uint32_t valueAt = kResidentValueAt + nameBytes;
    const uint32_t length = Align8(valueAt + valueLength);
    Store32(a + kAttrType, type);
    Store32(a + kAttrLength, length);
    a[kAttrNonResident] = 0;
    a[kAttrNameLength] = nameUnits;
    Store16(a + kAttrNameOffset, nameUnits ? uint16_t(kResidentValueAt) : 0);
    Store16(a + kAttrFlags, 0);
    Store16(a + kAttrInstance, id);
    Store32(a + kAttrValueLength, valueLength);
    Store16(a + kAttrValueOffset, uint16_t(valueAt));
    a[kAttrResidentFlags] = residentFlags;
    for (uint8_t i = 0; i < nameUnits; ++i) Store16(a + kResidentValueAt + 2 * i, name[i]);
    // Only the header and name are written here. The caller fills in the value at the offset
    // stored above, or leaves it zero.
    return length;
}

uint32_t StandardInformationLength() { return Align8(kResidentValueAt + kSiSizeV3); }

uint32_t PutStandardInformation(uint8_t* a, uint16_t id, const FileRecordContent& c) {
    const uint32_t length = PutResidentHeader(a, kAttrStandardInformation, id, kSiSizeV3, nullptr, 0, 0);
    uint8_t* v = a + kResidentValueAt;
    Store64(v + kSiCreationTime, uint64_t(c.creationTime));
    Store64(v + kSiModificationTime, uint64_t(c.modificationTime));
    Store64(v + kSiMftChangeTime, uint64_t(c.changeTime));
    Store64(v + kSiAccessTime, uint64_t(c.accessTime));
    // The directory bit is dropped because NTFS does not keep it in this attribute; a directory
    // shows in the record flags and in the $FILE_NAME flags instead.
    Store32(v + kSiFileAttributes, c.attributes & ~kFileAttributeDirectory);
    Store64(v + kSiUsn, uint64_t(c.usn));
    return length;
}

uint32_t FileNameLength(const FileRecordName& n) { return Align8(kResidentValueAt + kFnHeaderSize + 2 * n.units); }

uint32_t PutFileName(uint8_t* a, uint16_t id, const FileRecordContent& c, const FileRecordName& n) {
    const uint32_t valueLength = kFnHeaderSize + 2 * n.units;
    const uint32_t length = PutResidentHeader(a, kAttrFileName, id, valueLength, nullptr, 0, 1);
    uint8_t* v = a + kResidentValueAt;
    Store64(v + kFnParentReference, n.parentReference);
    Store64(v + kFnCreationTime, uint64_t(c.creationTime));
    Store64(v + kFnModificationTime, uint64_t(c.modificationTime));
    Store64(v + kFnMftChangeTime, uint64_t(c.changeTime));
    Store64(v + kFnAccessTime, uint64_t(c.accessTime));
    // Rounds up to whole 4096-byte clusters: 5000 becomes 8192, and 0 stays 0.
    Store64(v + kFnAllocatedSize, (c.fileNameDataSize + 4095) / 4096 * 4096);
    Store64(v + kFnDataSize, c.fileNameDataSize);
    uint32_t flags = c.attributes & ~kFileAttributeDirectory;
    if (c.isDirectory) flags |= kFnFlagDirectory;
    Store32(v + kFnFileAttributes, flags);
    // The length is stored in one byte and counts UTF-16 units, so a name may have at most 255 of
    // them.
    v[kFnNameLength] = uint8_t(n.units);
    v[kFnNamespace] = n.nameSpace;
    for (uint32_t i = 0; i < n.units; ++i) Store16(v + kFnName + 2 * i, n.name[i]);
    return length;
}

// Minimal-width little-endian field of a runlist.
uint32_t FieldBytes(uint64_t value, bool isSigned) {
    // A signed field must keep its top bit clear, or the value would read back as negative: 128
    // takes one byte unsigned but two signed. The loop ends at 8 bytes, which keeps the shift
    // below 64.
    uint32_t bytes = 1;
    while (bytes < 8) {
        const uint64_t limit = isSigned ? (1ull << (8 * bytes - 1)) : (1ull << (8 * bytes));
        if (value < limit) break;
        ++bytes;
    }
    return bytes;
}

constexpr uint32_t kClusterBytes = 4096;
constexpr uint32_t kResidentDataLimit = 512;

uint32_t DataLength(uint64_t size) {
    if (size <= kResidentDataLimit) return Align8(kResidentValueAt + uint32_t(size));
    // Reserves the widest possible run: one size byte, 8 bytes each for length and cluster, and
    // the terminator. PutData usually writes less, so this is an upper bound for the space check
    // and not the exact length.
    return Align8(kAttrNonResidentHeaderSize + 1 + 8 + 8 + 1);
}

uint32_t PutData(uint8_t* a, uint16_t id, uint64_t size, uint64_t recordNumber) {
    // Small data is resident and its bytes stay zero; only the size is meaningful.
    if (size <= kResidentDataLimit) return PutResidentHeader(a, kAttrData, id, uint32_t(size), nullptr, 0, 0);
    // One run of made-up but consistent clusters.
    const uint64_t clusters = (size + kClusterBytes - 1) / kClusterBytes;
    // For record 5 and 5000 bytes this gives cluster 0x10050 and a run of 2 clusters. The length
    // then takes 1 byte and the cluster 3, so the run is stored as 31 02 50 00 01, followed by a
    // zero terminator left by the initial clearing.
    const uint64_t lcn = 0x10000 + recordNumber * 16;
    const uint32_t lengthBytes = FieldBytes(clusters, false);
    const uint32_t lcnBytes = FieldBytes(lcn, true);
    const uint32_t length = Align8(kAttrNonResidentHeaderSize + 1 + lengthBytes + lcnBytes + 1);
    Store32(a + kAttrType, kAttrData);
    Store32(a + kAttrLength, length);
    a[kAttrNonResident] = 1;
    Store16(a + kAttrInstance, id);
    Store64(a + kAttrLowestVcn, 0);
    // The highest VCN is inclusive, hence the minus one; size is above the resident limit here, so
    // clusters is at least 1.
    Store64(a + kAttrHighestVcn, clusters - 1);
    Store16(a + kAttrRunlistOffset, uint16_t(kAttrNonResidentHeaderSize));
    Store64(a + kAttrAllocatedSize, clusters * kClusterBytes);
    Store64(a + kAttrDataSize, size);
    Store64(a + kAttrInitializedSize, size);
    uint8_t* run = a + kAttrNonResidentHeaderSize;
    // The high half of the byte gives the width of the cluster field, the low half that of the
    // length field, and the length comes first.
    run[0] = uint8_t((lcnBytes << 4) | lengthBytes);
    for (uint32_t i = 0; i < lengthBytes; ++i) run[1 + i] = uint8_t(clusters >> (8 * i));
    for (uint32_t i = 0; i < lcnBytes; ++i) run[1 + lengthBytes + i] = uint8_t(lcn >> (8 * i));
    return length;
}

// An empty $I30 index: root header, node header and the end entry.
constexpr uint32_t kIndexRootValueBytes = 0x30;
constexpr char16_t kI30[] = u"$I30";

// The 8 is the padded size of the name $I30 and must match what PutResidentHeader adds for it.
uint32_t IndexRootLength() { return Align8(kResidentValueAt + 8 + kIndexRootValueBytes); }

uint32_t PutIndexRoot(uint8_t* a, uint16_t id) {
    const uint32_t length = PutResidentHeader(a, kAttrIndexRoot, id, kIndexRootValueBytes, kI30, 4, 0);
    // The value lies behind the name, so its place is read back from the header just written.
    uint8_t* v = a + Load16(a + kAttrValueOffset);
    Store32(v + 0x00, kAttrFileName);  // indexed attribute
    Store32(v + 0x04, 1);              // collation: file names
    Store32(v + 0x08, 4096);           // index block size
    v[0x0C] = 1;                     // clusters per index block
    // Counted from the node header at 0x10, so the entries begin at 0x20 of the value. The size of
    // 0x20 covers the 16-byte node header and the 16-byte end entry.
    Store32(v + 0x10, 0x10);           // entries start
    Store32(v + 0x14, 0x20);           // entries size
    Store32(v + 0x18, 0x20);           // entries allocated
    Store16(v + 0x20 + 0x08, 0x10);    // end entry: length
    Store16(v + 0x20 + 0x0C, 2);       // end entry: last
    return length;
}

constexpr uint32_t kAttributeListEntryBytes = 0x20;

void PutListEntry(uint8_t* e, uint32_t type, uint64_t reference, uint16_t id) {
    Store32(e + kAlType, type);
    Store16(e + kAlLength, uint16_t(kAttributeListEntryBytes));
    Store64(e + kAlReference, reference);
    Store16(e + kAlInstance, id);
}

void FinishRecord(uint8_t* out, uint32_t recordSize, uint32_t used, uint16_t nextId) {
    Store32(out + kRecordBytesUsed, used);
    Store16(out + kRecordNextAttrId, nextId);
    const uint32_t sectors = recordSize / kUpdateSequenceStride;
    Store16(out + 0x30, kUpdateSequenceValue);
    // In a 1024-byte record the words at 510 and 1022 are copied to 0x32 and 0x34. A reader that
    // applies the fixups again therefore puts back the same bytes.
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint32_t end = (i + 1) * kUpdateSequenceStride - 2;
        out[0x32 + 2 * i] = out[end];
        out[0x33 + 2 * i] = out[end + 1];
    }
}

void PutHeader(uint8_t* out, uint32_t recordSize, const FileRecordContent& c, uint16_t linkCount, uint16_t flags) {
    Store32(out + kRecordSignature, kRecordMagic);
    Store16(out + kRecordUsaOffset, 0x30);
    // One word for the sequence value plus one per sector: 3 for 1024 bytes.
    Store16(out + kRecordUsaCount, uint16_t(recordSize / kUpdateSequenceStride + 1));
    Store16(out + kRecordSequence, c.sequence);
    Store16(out + kRecordLinkCount, linkCount);
    Store16(out + kRecordAttrsOffset, uint16_t(kFirstAttributeAt));
    Store16(out + kRecordFlags, flags);
    Store32(out + kRecordBytesAllocated, recordSize);
    Store64(out + kRecordBaseReference, c.baseReference);
    Store32(out + kRecordNumber, uint32_t(c.recordNumber));
}

}  // namespace

uint32_t BuildFileRecord(const FileRecordContent& c, uint8_t* out, uint32_t recordSize) {
    if (recordSize < 1024 || recordSize % kUpdateSequenceStride != 0) return 0;
    std::memset(out, 0, recordSize);
    const uint16_t flags = uint16_t(kRecordFlagInUse | (c.isDirectory ? kRecordFlagDirectory : 0));
    const uint32_t endMarker = 8;
    uint32_t at = kFirstAttributeAt;
    uint16_t id = 0;

    if (c.baseReference != 0) {
        // An extension record: $DATA alone.
        PutHeader(out, recordSize, c, 0, kRecordFlagInUse);
        // $DATA gets instance 0 here, which is the instance the base record's attribute list names
        // for it.
        at += PutData(out + at, id++, c.dataSize, c.recordNumber);
    } else {
        const bool dataElsewhere = !c.isDirectory && c.dataRecordReference != 0;
        uint32_t fixed = StandardInformationLength() + endMarker;
        if (c.isDirectory)
            fixed += IndexRootLength();
        else if (!dataElsewhere)
            fixed += DataLength(c.dataSize);
        // Keep the names that fit, in order.
        size_t nameCount = 0;
        uint32_t namesBytes = 0;
        for (const FileRecordName& n : c.names) {
            // The list grows with each name, so its size is taken as if this name were accepted:
            // the names kept so far, this one, $STANDARD_INFORMATION and $DATA. With one name
            // kept, that is 4 entries.
            uint32_t listBytes =
                dataElsewhere ? Align8(kResidentValueAt + kAttributeListEntryBytes * uint32_t(nameCount + 3)) : 0;
            // Stops at the first name that does not fit, even if a later, shorter one would, so
            // the names kept are a prefix of the given list.
            if (kFirstAttributeAt + fixed + listBytes + namesBytes + FileNameLength(n) > recordSize) break;
            namesBytes += FileNameLength(n);
            ++nameCount;
        }
        uint16_t links = 0;
        // A DOS short name is an alias of a long one and not a link of its own, so a Win32 and DOS
        // pair counts once.
        for (size_t i = 0; i < nameCount; ++i)
            if (c.names[i].nameSpace != kNamespaceDos) ++links;
        PutHeader(out, recordSize, c, links, flags);
        const uint64_t self = MakeReference(c.recordNumber, c.sequence);

        // Attributes follow in ascending type order, as NTFS keeps them, and id numbers them as
        // they are written.
        at += PutStandardInformation(out + at, id++, c);
        if (dataElsewhere) {
            // The list names every attribute of the file, in type order.
            const uint32_t entries = uint32_t(nameCount) + 2;
            const uint32_t length = PutResidentHeader(out + at, kAttrAttributeList, id++,
                                                      kAttributeListEntryBytes * entries, nullptr, 0, 0);
            uint8_t* e = out + at + kResidentValueAt;
            PutListEntry(e, kAttrStandardInformation, self, 0);
            // Instances 0 and 1 went to $STANDARD_INFORMATION and the list itself, so the names
            // written below start at 2. Changing the order of writing would break these
            // references.
            for (size_t i = 0; i < nameCount; ++i)
                PutListEntry(e + kAttributeListEntryBytes * (i + 1), kAttrFileName, self, uint16_t(2 + i));
            PutListEntry(e + kAttributeListEntryBytes * (nameCount + 1), kAttrData, c.dataRecordReference, 0);
            at += length;
        }
        for (size_t i = 0; i < nameCount; ++i) at += PutFileName(out + at, id++, c, c.names[i]);
        if (c.isDirectory)
            at += PutIndexRoot(out + at, id++);
        else if (!dataElsewhere)
            at += PutData(out + at, id++, c.dataSize, c.recordNumber);
    }
    Store32(out + at, kAttrEnd);
    // The marker's type takes 4 bytes, but 8 are counted as used, which keeps the total a multiple
    // of 8.
    at += endMarker;
    FinishRecord(out, recordSize, at, id);
    return at;
}
