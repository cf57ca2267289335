/*
 * Resolves a name inside one directory to a file reference in two passes. The first scans the
 * entries of the index root and then those of the index allocation blocks, comparing names
 * directly and collecting the references that match. The second reads the record behind each
 * candidate and accepts the first one that itself claims both the name and the parent. A malformed
 * entry ends the scan of its node but keeps the candidates found so far, so the answer rests on
 * the second pass.
 */
#include "platform/ntfs_image/directory_index.h"

#include <algorithm>
#include <vector>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_image/ntfs_image.h"
#include "platform/ntfs_layout.h"

using namespace ntfs;

namespace ntfs_image {

namespace {

// Bounds the block loop at 64 MiB, because the stream's size comes from disk.
constexpr uint64_t kMaxIndexAllocation = 64u << 20;

bool NameEquals(const FileNameView& name, const char* ascii) {
    uint32_t i = 0;
    for (; ascii[i] != 0; ++i)
        if (i >= name.nameUnits || Load16(name.name + 2 * i) != uint8_t(ascii[i])) return false;
    // The name must end where the text ends, so "$Usn" does not match "$UsnJrnl". The comparison
    // is case-sensitive.
    return i == name.nameUnits;
}

// Walks the entries of one node: the index header at `header`, the node's
// bytes ending at `end`. Collects references whose key is the name.
void ScanNode(const uint8_t* node, uint32_t nodeSize, uint32_t header, const char* ascii,
              std::vector<uint64_t>& found) {
    if (header + kIhSize > nodeSize) return;
    // Both offsets count from the index header, not from the start of the node, hence the added
    // base. The sums are 64-bit so that large values from disk cannot wrap past the check against
    // nodeSize.
    const uint64_t first = uint64_t(header) + Load32(node + header + kIhEntriesOffset);
    const uint64_t end = uint64_t(header) + Load32(node + header + kIhIndexLength);
    if (end > nodeSize) return;
    uint64_t at = first;
    while (at + kIeHeaderSize <= end) {
        const uint8_t* entry = node + at;
        const uint32_t length = Load16(entry + kIeLength);
        const uint32_t keyLength = Load16(entry + kIeKeyLength);
        const uint16_t flags = Load16(entry + kIeFlags);
        // The minimum length makes the loop advance; an entry of length 0 would repeat forever.
        if (length < kIeHeaderSize || length % 8 != 0 || at + length > end) return;
        if (flags & kIeFlagLast) return;
        FileNameView name;
        if (kIeHeaderSize + keyLength <= length && ParseFileName(entry + kIeKey, keyLength, name) &&
            NameEquals(name, ascii))
            found.push_back(Load64(entry + kIeReference));
        at += length;
    }
}

bool Verify(const NtfsImage& image, uint64_t directory, uint64_t reference, const char* ascii) {
    std::vector<uint8_t> record(image.Geometry().bytesPerRecord);
    const uint64_t number = ReferenceRecord(reference);
    if (image.ReadRecord(number, record.data()) != RecordState::kInUse) return false;
    const RecordHeader header = ReadRecordHeader(record.data());
    // An extension record is no file of its own, and a different sequence number means the slot
    // was reused after the index entry was written.
    if (header.baseReference != 0 || header.sequence != ReferenceSequence(reference)) return false;
    AttributeWalker walker(record.data(), uint32_t(record.size()));
    AttributeView a;
    while (walker.Next(a)) {
        FileNameView name;
        if (a.type == kAttrFileName && !a.nonResident && ParseFileName(a.value, a.valueLength, name) &&
            ReferenceRecord(name.parentReference) == directory && NameEquals(name, ascii))
            return true;
    }
    return false;
}

}  // namespace

uint32_t FindInDirectory(const NtfsImage& image, uint64_t directory, const char* name, uint64_t& reference) {
    LoadedAttribute root;
    if (image.LoadAttribute(directory, kAttrIndexRoot, "$I30", root) != kErrorSuccess) return kErrorFileCorrupt;
    if (!root.found || root.nonResident || root.value.size() < kIrIndexHeader + kIhSize) return kErrorFileNotFound;
    std::vector<uint64_t> candidates;
    ScanNode(root.value.data(), uint32_t(root.value.size()), kIrIndexHeader, name, candidates);

    const uint32_t blockSize = Load32(root.value.data() + kIrIndexBlockSize);
    LoadedAttribute allocation;
    // Failing any of these tests is no error: the candidates from the root still go on to be
    // verified.
    if (image.LoadAttribute(directory, kAttrIndexAllocation, "$I30", allocation) == kErrorSuccess &&
        allocation.found && allocation.nonResident && blockSize >= 512 && blockSize <= (64u << 10) &&
        (blockSize & (blockSize - 1)) == 0) {
        const uint64_t size = std::min(allocation.stream.DataSize(), kMaxIndexAllocation);
        std::vector<uint8_t> block(blockSize);
        for (uint64_t at = 0; at + blockSize <= size; at += blockSize) {
            if (!allocation.stream.Read(image.Bytes(), at, block.data(), blockSize)) break;
            // A block without the magic or with torn sectors is skipped alone, while a failed read
            // above ends the scan.
            if (Load32(block.data()) != kIndexBlockMagic || !ApplyFixups(block.data(), blockSize)) continue;
            ScanNode(block.data(), blockSize, kIbIndexHeader, name, candidates);
        }
    }
    for (uint64_t candidate : candidates)
        if (Verify(image, directory, candidate, name)) {
            reference = candidate;
            return kErrorSuccess;
        }
    return kErrorFileNotFound;
}

}  // namespace ntfs_image
