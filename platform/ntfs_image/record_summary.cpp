#include "platform/ntfs_image/record_summary.h"

#include <bit>
#include <cstring>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_image/ntfs_image.h"
#include "platform/ntfs_layout.h"

using namespace ntfs;

static_assert(std::endian::native == std::endian::little, "names are copied as they lie on disk");

namespace ntfs_image {

namespace {

constexpr uint64_t kFirstReservedRecord = 12;
constexpr uint64_t kLastReservedRecord = 15;

// The best name so far: any non-DOS name beats a DOS one; the first of a
// kind wins. The name is copied, as its record buffer is reused.
struct NameChoice {
    bool found = false;
    bool final = false;  // a non-DOS name: nothing later can beat it
    uint64_t parentReference = 0;
    uint8_t nameSpace = 0;
    uint32_t nameUnits = 0;
    // The on-disk length is a single byte, so 255 units hold the longest name it can state.
    char16_t name[255];

    void Offer(const FileNameView& candidate) {
        if (final || (found && candidate.nameSpace == kNamespaceDos)) return;
        found = true;
        final = candidate.nameSpace != kNamespaceDos;
        parentReference = candidate.parentReference;
        nameSpace = candidate.nameSpace;
        nameUnits = candidate.nameUnits;
        std::memcpy(name, candidate.name, sizeof(char16_t) * nameUnits);  // UTF-16LE, as char16_t here
    }
};

// The directory flag is only ever set here, and even a name that loses the choice can set it.
void OfferFileName(const AttributeView& a, NameChoice& choice, bool& directory) {
    FileNameView name;
    if (a.nonResident || !ParseFileName(a.value, a.valueLength, name)) return;
    if (name.fileAttributes & kFnFlagDirectory) directory = true;
    choice.Offer(name);
}

// An extension record is no object of its own. One its base cannot own is
// damage: a base past the table or itself, a free base, an extension
// record as base, or a base without the attribute list that would name it.
// A base that cannot be read is counted as damaged itself.
SummaryResult ExtensionRecordResult(const NtfsImage& image, uint64_t number, uint64_t baseReference,
                                    std::vector<uint8_t>& scratch) {
    const uint64_t base = ReferenceRecord(baseReference);
    if (base >= image.RecordCount() || base == number) return SummaryResult::kCorrupt;
    scratch.resize(image.Geometry().bytesPerRecord);
    const RecordState state = image.ReadRecord(base, scratch.data());
    if (state == RecordState::kFree) return SummaryResult::kCorrupt;
    if (state != RecordState::kInUse) return SummaryResult::kNotAnObject;
    if (ReadRecordHeader(scratch.data()).baseReference != 0) return SummaryResult::kCorrupt;
    AttributeWalker walker(scratch.data(), image.Geometry().bytesPerRecord);
    AttributeView a;
    while (walker.Next(a))
        if (a.type == kAttrAttributeList) return SummaryResult::kNotAnObject;
    return SummaryResult::kCorrupt;
}

}  // namespace

uint32_t ReportedAttributes(uint32_t standardAttributes, bool isDirectory) {
    // The index-present flags belong to $FILE_NAME's copy only.
    uint32_t attributes = standardAttributes & ~(kFnFlagDirectory | kFnFlagIndexView);
    // isDirectory alone decides the directory bit. The normal attribute is valid only by itself:
    // 0x80 on a directory becomes 0x10, 0x20 becomes 0x30, and a file left with 0 gets 0x80.
    if (isDirectory) attributes = (attributes | kFileAttributeDirectory) & ~kFileAttributeNormal;
    else attributes &= ~kFileAttributeDirectory;
    if (attributes == 0) attributes = kFileAttributeNormal;
    return attributes;
}

SummaryResult SummarizeRecord(const NtfsImage& image, uint64_t number, const uint8_t* record,
                              std::vector<uint8_t>& scratch, FileSummary& out) {
    const uint32_t recordSize = image.Geometry().bytesPerRecord;
    const RecordHeader header = ReadRecordHeader(record);
    if (header.baseReference != 0) return ExtensionRecordResult(image, number, header.baseReference, scratch);

    NameChoice choice;
    bool directory = (header.flags & kRecordFlagDirectory) != 0;
    uint32_t standard = 0;
    uint32_t securityId = 0;
    int64_t usn = 0;
    bool hasList = false;
    bool sawFileName = false;  // a name that could not be taken is damage, not "no name"
    AttributeView list{};
    AttributeWalker walker(record, recordSize);
    AttributeView a;
    while (walker.Next(a)) {
        if (a.type == kAttrStandardInformation && !a.nonResident && a.valueLength >= kSiSizeV1) {
            standard = Load32(a.value + kSiFileAttributes);
            if (a.valueLength >= kSiSizeV3) {
                securityId = Load32(a.value + kSiSecurityId);
                usn = int64_t(Load64(a.value + kSiUsn));
            }
        } else if (a.type == kAttrAttributeList) {
            hasList = true;
            list = a;
        } else if (a.type == kAttrFileName && !hasList) {
            sawFileName = true;
            OfferFileName(a, choice, directory);
        }
    }
    if (walker.Damaged()) return SummaryResult::kCorrupt;

    if (hasList) {
        // The list orders every $FILE_NAME of the file, those of the base
        // record included; names seen in the walk before the list was found
        // are taken again in the list's order.
        choice = NameChoice();
        std::vector<uint8_t> listBytes;
        LoadedAttribute listAttribute;
        if (image.LoadAttribute(number, kAttrAttributeList, "", listAttribute) != kErrorSuccess ||
            image.ReadAttributeBytes(listAttribute, 1u << 20, listBytes) != kErrorSuccess)
            return SummaryResult::kCorrupt;
        std::vector<AttributeListEntry> entries;
        WalkAttributeList(listBytes.data(), uint32_t(listBytes.size()), entries);
        scratch.resize(recordSize);
        uint64_t loaded = UINT64_MAX;
        for (const AttributeListEntry& entry : entries) {
            if (entry.type != kAttrFileName) continue;
            sawFileName = true;
            const uint64_t where = ReferenceRecord(entry.reference);
            const uint8_t* holder = record;
            if (where != number) {
                if (where != loaded) {
                    loaded = UINT64_MAX;
                    if (image.ReadRecord(where, scratch.data()) != RecordState::kInUse ||
                        ReferenceRecord(ReadRecordHeader(scratch.data()).baseReference) != number)
                        continue;
                    loaded = where;
                }
                holder = scratch.data();
            }
            AttributeWalker names(holder, recordSize);
            while (names.Next(a))
                if (a.type == kAttrFileName && a.instance == entry.instance) {
                    OfferFileName(a, choice, directory);
                    break;
                }
            if (choice.final) break;
        }
    }
    // Every in-use base record has a name but the reserved ones (12 to 15,
    // which the formatter marks in use without one).
    const bool reserved = number >= kFirstReservedRecord && number <= kLastReservedRecord;
    if (!choice.found) return sawFileName || !reserved ? SummaryResult::kCorrupt : SummaryResult::kNotAnObject;

    out.reference = MakeReference(number, header.sequence);
    out.parentReference = choice.parentReference;
    out.fileAttributes = ReportedAttributes(standard, directory);
    out.securityId = securityId;
    out.usn = usn;
    out.nameSpace = choice.nameSpace;
    out.nameUnits = choice.nameUnits;
    std::memcpy(out.name, choice.name, sizeof(char16_t) * out.nameUnits);
    return SummaryResult::kObject;
}

}  // namespace ntfs_image
