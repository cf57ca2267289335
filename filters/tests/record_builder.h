// Hand-made NTFS file records for the details tests and the fuzzer's seeds:
// a header with an update sequence array, attributes appended one by one,
// the end marker, and the fixups applied as the disk holds them. Plus a
// volume that answers FSCTL_GET_NTFS_FILE_RECORD from such records the way
// the file system does (the nearest in-use record at or below the number).
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "tests/support/record_device.h"

namespace test_records {

using Bytes = std::vector<uint8_t>;

// The offset is not checked against the size of b, so the vector must already hold the bytes being
// written.
inline void Put16(Bytes& b, size_t at, uint16_t v) { ntfs::Store16(b.data() + at, v); }
inline void Put32(Bytes& b, size_t at, uint32_t v) { ntfs::Store32(b.data() + at, v); }
inline void Put64(Bytes& b, size_t at, uint64_t v) { ntfs::Store64(b.data() + at, v); }

// Grows one record in bytes_, with at_ marking where the next attribute goes. Attributes land in
// the order of the calls and are not sorted by type. Build writes the end marker and the fixups
// into a copy, so bytes_ keeps its plain contents.
class RecordBuilder {
public:
    static constexpr uint32_t kSize = 1024;
    static constexpr uint32_t kUsaOffset = 0x30;
    // One word for the sequence value plus one saved word per 512-byte sector: 1024 / 512 + 1 = 3.
    static constexpr uint32_t kUsaCount = kSize / 512 + 1;
    // The three words of the update sequence array end at 0x30 + 6 = 0x36, and attributes start on
    // a multiple of 8.
    static constexpr uint32_t kFirstAttribute = 0x38;

    explicit RecordBuilder(uint32_t number, uint16_t sequence = 1, uint16_t flags = ntfs::kRecordFlagInUse)
        : bytes_(kSize, 0) {
        Put32(bytes_, ntfs::kRecordSignature, ntfs::kRecordMagic);
        Put16(bytes_, ntfs::kRecordUsaOffset, kUsaOffset);
        Put16(bytes_, ntfs::kRecordUsaCount, kUsaCount);
        Put16(bytes_, ntfs::kRecordSequence, sequence);
        Put16(bytes_, ntfs::kRecordLinkCount, 1);
        Put16(bytes_, ntfs::kRecordAttrsOffset, kFirstAttribute);
        Put16(bytes_, ntfs::kRecordFlags, flags);
        Put32(bytes_, ntfs::kRecordBytesAllocated, kSize);
        Put32(bytes_, ntfs::kRecordNumber, number);
        at_ = kFirstAttribute;
    }

    // A non-zero base reference makes this an extension record of the file it names; without this
    // call the field stays zero, as in a base record.
    RecordBuilder& Base(uint64_t baseReference) {
        Put64(bytes_, ntfs::kRecordBaseReference, baseReference);
        return *this;
    }

    // A resident attribute holding `value`.
    RecordBuilder& Resident(uint32_t type, const Bytes& value, const std::u16string& name = u"") {
        const uint32_t nameOffset = 0x18;
        // A name of 3 units ends at 0x18 + 6 = 0x1E, so the value starts at 0x20; with no name it
        // starts at 0x18.
        const uint32_t valueOffset = Align8(nameOffset + 2 * uint32_t(name.size()));
        const uint32_t length = Align8(valueOffset + uint32_t(value.size()));
        uint8_t* a = Reserve(length);
        Common(a, type, length, false, name, nameOffset);
        ntfs::Store32(a + ntfs::kAttrValueLength, uint32_t(value.size()));
        ntfs::Store16(a + ntfs::kAttrValueOffset, uint16_t(valueOffset));
        if (!value.empty()) std::memcpy(a + valueOffset, value.data(), value.size());
        return *this;
    }

    // A non-resident attribute with the given mapping pairs.
    RecordBuilder& NonResident(uint32_t type, uint64_t dataSize, const Bytes& runlist, uint64_t lowestVcn = 0,
                               const std::u16string& name = u"") {
        const uint32_t nameOffset = 0x40;
        const uint32_t runlistOffset = Align8(nameOffset + 2 * uint32_t(name.size()));
        // The extra byte keeps room for the zero that ends the mapping pairs, which is already
        // there because bytes_ starts out zeroed. An 8-byte runlist without a name gives 0x40 + 8
        // + 1 = 0x49, rounded up to 0x50.
        const uint32_t length = Align8(runlistOffset + uint32_t(runlist.size()) + 1);
        uint8_t* a = Reserve(length);
        Common(a, type, length, true, name, nameOffset);
        ntfs::Store64(a + ntfs::kAttrLowestVcn, lowestVcn);
        ntfs::Store16(a + ntfs::kAttrRunlistOffset, uint16_t(runlistOffset));
        // The sizes come from dataSize and are not checked against the runlist, so the caller
        // keeps the two in step. 5000 bytes give an allocated size of 8192.
        ntfs::Store64(a + ntfs::kAttrAllocatedSize, (dataSize + 4095) & ~uint64_t(4095));
        ntfs::Store64(a + ntfs::kAttrDataSize, dataSize);
        ntfs::Store64(a + ntfs::kAttrInitializedSize, dataSize);
        if (!runlist.empty()) std::memcpy(a + runlistOffset, runlist.data(), runlist.size());
        return *this;
    }

    // Finishes the record: end marker, bytes in use, fixups as on disk.
    Bytes Build(bool applyDiskFixups = true, uint16_t sequenceValue = 0x0007) {
        // Working on a copy lets a caller build the same record with and without fixups, or add
        // attributes and build again.
        Bytes b = bytes_;
        Put32(b, at_, ntfs::kAttrEnd);
        Put32(b, ntfs::kRecordBytesUsed, at_ + 8);
        Put16(b, kUsaOffset, sequenceValue);
        // The sector ends lie at 510 and 1022. Each word there is saved in the array before the
        // sequence value replaces it, since a reader restores it from the array. With
        // applyDiskFixups false the array is filled but the sector ends keep their own words.
        for (uint32_t i = 1; i < kUsaCount; ++i) {
            const size_t tail = i * 512 - 2;
            Put16(b, kUsaOffset + 2 * i, ntfs::Load16(b.data() + tail));
            if (applyDiskFixups) Put16(b, tail, sequenceValue);
        }
        return b;
    }

    // Offset of the next attribute, 0x38 for a fresh record; the 8 bytes Build adds at the end are
    // not included.
    uint32_t Used() const { return at_; }

private:
    static uint32_t Align8(uint32_t v) { return (v + 7) & ~7u; }
    uint8_t* Reserve(uint32_t length) {
        // The 8 spare bytes are for Build's end marker, which leaves 1024 - 0x38 - 8 = 960 bytes
        // for attributes. The throw comes before at_ moves, so the record is unchanged by it.
        if (at_ + length + 8 > kSize) throw std::runtime_error("record full");
        uint8_t* a = bytes_.data() + at_;
        at_ += length;
        return a;
    }
    // Runs after Reserve, so an attribute that does not fit uses up no instance number. The name
    // length is in 16-bit units and stored in one byte, so a name can have at most 255.
    void Common(uint8_t* a, uint32_t type, uint32_t length, bool nonResident, const std::u16string& name,
                uint32_t nameOffset) {
        ntfs::Store32(a + ntfs::kAttrType, type);
        ntfs::Store32(a + ntfs::kAttrLength, length);
        a[ntfs::kAttrNonResident] = nonResident ? 1 : 0;
        a[ntfs::kAttrNameLength] = uint8_t(name.size());
        ntfs::Store16(a + ntfs::kAttrNameOffset, uint16_t(nameOffset));
        ntfs::Store16(a + ntfs::kAttrInstance, instance_++);
        for (size_t i = 0; i < name.size(); ++i) ntfs::Store16(a + nameOffset + 2 * i, uint16_t(name[i]));
    }

    Bytes bytes_;
    uint32_t at_;
    uint16_t instance_ = 0;
};

// $STANDARD_INFORMATION value (48 bytes, the NTFS 1.2 form is enough).
inline Bytes StandardInformation(uint64_t created, uint64_t modified, uint64_t changed, uint64_t accessed,
                                 uint32_t attributes) {
    // 0x48 is 72 bytes; whatever is not set below stays zero.
    Bytes v(0x48, 0);
    Put64(v, ntfs::kSiCreationTime, created);
    Put64(v, ntfs::kSiModificationTime, modified);
    Put64(v, ntfs::kSiMftChangeTime, changed);
    Put64(v, ntfs::kSiAccessTime, accessed);
    Put32(v, ntfs::kSiFileAttributes, attributes);
    return v;
}

// A $FILE_NAME value to hand to Resident. Its times and sizes are its own copies, so a test can
// make them differ from those in the other attributes.
inline Bytes FileName(uint64_t parent, const std::u16string& name, uint64_t created, uint64_t modified,
                      uint64_t changed, uint64_t accessed, uint64_t size, uint32_t flags) {
    Bytes v(ntfs::kFnHeaderSize + 2 * name.size(), 0);
    Put64(v, ntfs::kFnParentReference, parent);
    Put64(v, ntfs::kFnCreationTime, created);
    Put64(v, ntfs::kFnModificationTime, modified);
    Put64(v, ntfs::kFnMftChangeTime, changed);
    Put64(v, ntfs::kFnAccessTime, accessed);
    Put64(v, ntfs::kFnAllocatedSize, (size + 7) & ~uint64_t(7));
    Put64(v, ntfs::kFnDataSize, size);
    Put32(v, ntfs::kFnFileAttributes, flags);
    v[ntfs::kFnNameLength] = uint8_t(name.size());
    v[ntfs::kFnNamespace] = ntfs::kNamespaceWin32AndDos;
    for (size_t i = 0; i < name.size(); ++i) Put16(v, ntfs::kFnName + 2 * i, uint16_t(name[i]));
    return v;
}

// One attribute list entry.
inline void AppendListEntry(Bytes& list, uint32_t type, uint64_t lowestVcn, uint64_t reference,
                            const std::u16string& name = u"", uint16_t instance = 0) {
    const size_t at = list.size();
    // The fixed fields take 0x1A bytes and the entry is rounded up to 8: 32 bytes without a name,
    // 40 with a name of 4 units.
    const size_t length = (0x1A + 2 * name.size() + 7) & ~size_t(7);
    list.resize(at + length, 0);
    Put32(list, at + ntfs::kAlType, type);
    Put16(list, at + ntfs::kAlLength, uint16_t(length));
    list[at + ntfs::kAlNameLength] = uint8_t(name.size());
    list[at + ntfs::kAlNameOffset] = 0x1A;
    Put64(list, at + ntfs::kAlLowestVcn, lowestVcn);
    Put64(list, at + ntfs::kAlReference, reference);
    Put16(list, at + ntfs::kAlInstance, instance);
    for (size_t i = 0; i < name.size(); ++i) Put16(list, at + 0x1A + 2 * i, uint16_t(name[i]));
}

// A volume of hand-made records and raw clusters. Records are answered as
// the control answers them: the nearest present record at or below the
// number asked for (a record "not in use" is simply left out, or kept with
// its in-use flag clear to show what a reader of raw bytes would see).
class RecordVolume : public test_support::RecordOnlyDevice {
public:
    std::map<uint64_t, Bytes> records;
    std::map<uint64_t, Bytes> clusters;   // by cluster number
    uint32_t clusterSize = 4096;
    // Both counters go up before any check, so failed requests are counted too.
    int recordRequests = 0;
    int rawReads = 0;
    // When set, the reply names this number whatever was asked.
    bool lieAboutNumber = false;
    uint64_t liedNumber = 0;

    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override {
        ++recordRequests;
        bytesReturned = 0;
        const uint64_t number = ntfs::ReferenceRecord(in.fileReferenceNumber);
        // upper_bound finds the first record above the number, and the one before it is the
        // answer. With records 5 and 9, asking for 7 gives 5 and asking for 9 gives 9; asking for
        // 3, or asking an empty map, fails.
        auto it = records.upper_bound(number);
        if (it == records.begin()) return kErrorInvalidParameter;
        --it;
        const Bytes& record = it->second;
        return test_support::PutFileRecordReply(lieAboutNumber ? liedNumber : it->first, record.data(),
                                                uint32_t(record.size()), out, outSize, bytesReturned);
    }
    uint32_t ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) override {
        ++rawReads;
        bytesRead = 0;
        uint8_t* dest = static_cast<uint8_t*>(out);
        while (bytesRead < size) {
            // A read may start inside a cluster and cross into the next. With 4096-byte clusters,
            // 4096 bytes from offset 6000 are 2192 bytes from cluster 1 and then 1904 from cluster
            // 2.
            const uint64_t cluster = (offset + bytesRead) / clusterSize;
            const uint32_t within = uint32_t((offset + bytesRead) % clusterSize);
            auto it = clusters.find(cluster);
            // A cluster missing from the map acts as a read error; bytesRead then still counts
            // what was copied from the clusters before it.
            if (it == clusters.end()) return kErrorReadFault;
            const uint32_t take = std::min<uint32_t>(size - bytesRead, clusterSize - within);
            // Padding a copy lets a test store just the first bytes of a cluster and leaves the
            // map as it was.
            Bytes block = it->second;
            block.resize(clusterSize, 0);
            std::memcpy(dest + bytesRead, block.data() + within, take);
            bytesRead += take;
        }
        return kErrorSuccess;
    }
};

}  // namespace test_records
