#include "filters/file_details.h"

#include <cstring>

#include "filters/attribute_list.h"
#include "filters/file_record.h"
#include "platform/heap.h"
#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "platform/volume_device.h"

using namespace ntfs;

namespace {

constexpr uint32_t kReplyHeaderSize = sizeof(NtfsFileRecordOutputHeader);
// Value sizes up to the last field read.
constexpr uint32_t kSiNeeded = kSiFileAttributes + 4;
constexpr uint32_t kFnNeeded = kFnFileAttributes + 4;
constexpr int kMaxListRuns = 64;

// Asks for one record and checks that the reply is that record, sound and
// in use. On success `record` points at its checked bytes in the buffer.
bool FetchRecord(const RecordSource& source, uint64_t number, uint8_t*& record, FileRecordHeader& header) {
    if (source.bufferSize < kReplyHeaderSize) return false;
    NtfsFileRecordInput in{number};
    uint32_t returned = 0;
    if (source.device->GetNtfsFileRecord(in, source.buffer, source.bufferSize, returned) != kErrorSuccess)
        return false;
    if (returned < kReplyHeaderSize || returned > source.bufferSize) return false;
    NtfsFileRecordOutputHeader reply;
    std::memcpy(&reply, source.buffer, sizeof reply);
    // The control answers a free record with the nearest in-use one below it.
    if (ReferenceRecord(reply.fileReferenceNumber) != number) return false;
    if (reply.fileRecordLength > returned - kReplyHeaderSize) return false;
    record = source.buffer + kReplyHeaderSize;
    return CheckFileRecord(record, reply.fileRecordLength, uint32_t(number), header) == RecordCheck::kGood;
}

// The size of the unnamed stream if this attribute is its first piece.
bool UnnamedDataSize(const AttributeView& a, uint64_t& size) {
    if (a.type != kAttrData || a.nameLength != 0) return false;
    if (a.nonResident) {
        if (a.lowestVcn != 0) return false;
        size = a.dataSize;
    } else {
        size = a.valueLength;
    }
    return true;
}

// What the walk over the base record found. Pointers lie in the reply
// buffer and are valid until the next request on the volume.
struct BaseRecordScan {
    const uint8_t* standardInformation = nullptr;
    const uint8_t* fileName = nullptr;
    const uint8_t* storedName = nullptr;  // the $FILE_NAME value of the name looked up
    bool hasDataSize = false;
    uint64_t dataSize = 0;
    bool hasAttributeList = false;
    AttributeView list{};  // the attribute list, resident or not
};

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

// Whether a $FILE_NAME value holds the looked-up name: a long or POSIX name
// (not a DOS partner) of the same units, letter case of A..Z aside.
bool HoldsName(const AttributeView& a, const StoredNameLookup& name) {
    if (a.nonResident || a.valueLength < kFnHeaderSize) return false;
    const uint32_t units = a.value[kFnNameLength];
    if (a.value[kFnNamespace] == kNamespaceDos || int(units) != name.indexedLength) return false;
    if (a.valueLength < kFnName + 2 * units) return false;
    for (uint32_t i = 0; i < units; ++i)
        if (FoldAscii(char16_t(Load16(a.value + kFnName + 2 * i))) != FoldAscii(name.indexedName[i])) return false;
    return true;
}

bool ScanBaseRecord(const uint8_t* record, const FileRecordHeader& header, const StoredNameLookup* name,
                    BaseRecordScan& scan) {
    AttributeWalker walker(record, header);
    AttributeView a;
    for (;;) {
        const AttributeStep step = walker.Next(a);
        if (step == AttributeStep::kEnd) return true;
        if (step == AttributeStep::kCorrupt) return false;
        if (a.type == kAttrFileName && name && !scan.storedName && HoldsName(a, *name)) scan.storedName = a.value;
        if (a.type == kAttrStandardInformation && !scan.standardInformation && !a.nonResident &&
            a.valueLength >= kSiNeeded)
            scan.standardInformation = a.value;
        else if (a.type == kAttrFileName && !scan.fileName && !a.nonResident && a.valueLength >= kFnNeeded)
            scan.fileName = a.value;
        else if (a.type == kAttrAttributeList && !scan.hasAttributeList) {
            scan.hasAttributeList = true;
            scan.list = a;
        } else if (!scan.hasDataSize && UnnamedDataSize(a, scan.dataSize))
            scan.hasDataSize = true;
    }
}

// Reads a non-resident attribute list from its clusters into a heap block.
// Returns the block (the caller frees it) and its length, or null.
uint8_t* ReadListClusters(const RecordSource& source, const AttributeView& list, uint32_t& length) {
    const uint32_t cluster = source.bytesPerCluster;
    if (cluster == 0 || list.lowestVcn != 0 || list.dataSize == 0) return nullptr;
    ClusterRun runs[kMaxListRuns];
    const int runCount = DecodeRunlist(list.runlist, list.runlistLength, runs, kMaxListRuns);
    if (runCount <= 0) return nullptr;

    const uint32_t wanted = list.dataSize < kMaxAttributeListBytes ? uint32_t(list.dataSize) : kMaxAttributeListBytes;
    const uint32_t clustersWanted = (wanted + cluster - 1) / cluster;
    uint8_t* block = static_cast<uint8_t*>(PrivateHeap.Alloc(size_t(clustersWanted) * cluster));
    if (!block) return nullptr;
    uint32_t clustersRead = 0;
    for (int i = 0; i < runCount && clustersRead < clustersWanted; ++i) {
        if (runs[i].lcn < 0 || uint64_t(runs[i].lcn) > (UINT64_MAX / cluster) - runs[i].clusters) break;
        const uint64_t take64 = runs[i].clusters < clustersWanted - clustersRead ? runs[i].clusters
                                                                                 : clustersWanted - clustersRead;
        const uint32_t take = uint32_t(take64);
        uint32_t got = 0;
        const uint32_t bytes = take * cluster;
        if (source.device->ReadVolumeBytes(uint64_t(runs[i].lcn) * cluster, block + size_t(clustersRead) * cluster,
                                           bytes, got) != kErrorSuccess ||
            got != bytes)
            break;
        clustersRead += take;
    }
    if (clustersRead < clustersWanted) {
        PrivateHeap.Free(block);
        return nullptr;
    }
    length = wanted;
    return block;
}

// Finds the entry of the unnamed stream's first piece in the list, wherever
// the list's bytes are.
bool FindDataEntry(const RecordSource& source, const AttributeView& list, AttributeListEntry& entry) {
    if (!list.nonResident) return FindUnnamedDataEntry(list.value, list.valueLength, entry) == ListSearch::kFound;
    uint32_t length = 0;
    uint8_t* bytes = ReadListClusters(source, list, length);
    if (!bytes) return false;
    const bool found = FindUnnamedDataEntry(bytes, length, entry) == ListSearch::kFound;
    PrivateHeap.Free(bytes);
    return found;
}

// Follows the attribute list to the extension record holding the stream's
// first piece. The record must belong to this base record: its own number
// and sequence as the list names them, and a base reference pointing back.
bool SizeFromExtension(const RecordSource& source, uint32_t baseNumber, uint16_t baseSequence,
                       const AttributeView& list, uint64_t& size) {
    AttributeListEntry entry;
    if (!FindDataEntry(source, list, entry)) return false;
    const uint64_t extensionNumber = ReferenceRecord(entry.reference);
    // The base record was searched already; a list that points back at it
    // (or anywhere past what a RecordKey can name) does not hold together.
    if (extensionNumber == baseNumber || extensionNumber > 0xFFFFFFFFu) return false;

    uint8_t* record = nullptr;
    FileRecordHeader header;
    if (!FetchRecord(source, extensionNumber, record, header)) return false;
    if (header.sequence != ReferenceSequence(entry.reference)) return false;
    if (header.baseReference != MakeReference(baseNumber, baseSequence)) return false;

    AttributeWalker walker(record, header);
    AttributeView a;
    while (walker.Next(a) == AttributeStep::kAttribute)
        if (UnnamedDataSize(a, size)) return true;
    return false;
}

// Attribute flags as GetFileAttributes reports them. On disk the top four
// bits are NTFS's own (0x10000000 and 0x20000000 say the record carries a
// file-name or view index) and the directory bit 0x10 is not stored in
// $STANDARD_INFORMATION at all: the record header says it.
constexpr uint32_t kWin32AttributeMask = 0x0FFFFFFF;
uint32_t Win32Attributes(uint32_t onDisk, bool directory) {
    return (onDisk & kWin32AttributeMask & ~kFileAttributeDirectory) | (directory ? kFileAttributeDirectory : 0);
}

}  // namespace

bool ReadRecordDetails(const RecordSource& source, uint32_t recordNumber, bool wantSize, FileDetails& out,
                       StoredNameLookup* name) {
    if (name) name->found = false;
    if (name && (!name->indexedName || name->indexedLength <= 0 || name->indexedLength > kMaxStoredNameUnits))
        name = nullptr;  // no name of a record could match
    if (!source.device || !source.buffer) return false;
    uint8_t* record = nullptr;
    FileRecordHeader header;
    if (!FetchRecord(source, recordNumber, record, header)) return false;
    // Indexed objects are base records; an extension record has no details
    // of its own.
    if (header.baseReference != 0) return false;

    BaseRecordScan scan;
    if (!ScanBaseRecord(record, header, name, scan)) return false;
    if (!scan.standardInformation && !scan.fileName) return false;
    // Copied out now: following the attribute list reuses the buffer.
    if (scan.storedName) {
        for (int i = 0; i < name->indexedLength; ++i)
            name->stored[i] = char16_t(Load16(scan.storedName + kFnName + 2 * i));
    }

    const bool directory = (header.flags & kRecordFlagDirectory) != 0;
    FileDetails details;
    if (const uint8_t* si = scan.standardInformation) {
        details.creationTime = Load64(si + kSiCreationTime);
        details.lastWriteTime = Load64(si + kSiModificationTime);
        details.lastAccessTime = Load64(si + kSiAccessTime);
        details.attributes = Win32Attributes(Load32(si + kSiFileAttributes), directory);
    } else {
        const uint8_t* fn = scan.fileName;
        details.creationTime = Load64(fn + kFnCreationTime);
        details.lastWriteTime = Load64(fn + kFnModificationTime);
        details.lastAccessTime = Load64(fn + kFnAccessTime);
        const uint32_t flags = Load32(fn + kFnFileAttributes);
        details.attributes = Win32Attributes(flags, directory || (flags & kFnFlagDirectory) != 0);
    }
    details.hasTimes = true;
    details.hasAttributes = true;

    if (wantSize) {
        if (scan.hasDataSize) {
            details.size = scan.dataSize;
            details.hasSize = true;
        } else if (scan.hasAttributeList) {
            // The extension record replaces the base record in the buffer;
            // everything needed from the base has been copied out above.
            details.hasSize = SizeFromExtension(source, recordNumber, header.sequence, scan.list, details.size);
        } else if (scan.fileName) {
            details.size = Load64(scan.fileName + kFnDataSize);
            details.hasSize = true;
        }
    }
    out = details;
    if (scan.storedName) name->found = true;
    return true;
}
