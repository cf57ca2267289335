#include "platform/ntfs_image/record_summary.h"

#include "platform/ntfs_controls.h"
#include "platform/ntfs_image/ntfs_image.h"
#include "platform/ntfs_layout.h"

using namespace ntfs;

namespace ntfs_image {

namespace {

// The best name so far: any non-DOS name beats a DOS one; the first of a
// kind wins. The name is copied, as its record buffer is reused.
struct NameChoice {
    bool found = false;
    bool final = false;  // a non-DOS name: nothing later can beat it
    uint64_t parentReference = 0;
    uint8_t nameSpace = 0;
    uint32_t nameUnits = 0;
    char16_t name[255];

    void Offer(const FileNameView& candidate) {
        if (final || (found && candidate.nameSpace == kNamespaceDos)) return;
        found = true;
        final = candidate.nameSpace != kNamespaceDos;
        parentReference = candidate.parentReference;
        nameSpace = candidate.nameSpace;
        nameUnits = candidate.nameUnits;
        for (uint32_t i = 0; i < nameUnits; ++i) name[i] = char16_t(Load16(candidate.name + 2 * i));
    }
};

void OfferFileName(const AttributeView& a, NameChoice& choice, bool& directory) {
    FileNameView name;
    if (a.nonResident || !ParseFileName(a.value, a.valueLength, name)) return;
    if (name.fileAttributes & kFnFlagDirectory) directory = true;
    choice.Offer(name);
}

}  // namespace

uint32_t ReportedAttributes(uint32_t standardAttributes, bool isDirectory) {
    // The index-present flags belong to $FILE_NAME's copy only.
    uint32_t attributes = standardAttributes & ~(kFnFlagDirectory | kFnFlagIndexView);
    if (isDirectory) attributes = (attributes | kFileAttributeDirectory) & ~kFileAttributeNormal;
    else attributes &= ~kFileAttributeDirectory;
    if (attributes == 0) attributes = kFileAttributeNormal;
    return attributes;
}

SummaryResult SummarizeRecord(const NtfsImage& image, uint64_t number, const uint8_t* record,
                              std::vector<uint8_t>& scratch, FileSummary& out) {
    const uint32_t recordSize = image.Geometry().bytesPerRecord;
    const RecordHeader header = ReadRecordHeader(record);
    if (header.baseReference != 0) return SummaryResult::kNotAnObject;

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
    if (!choice.found) return sawFileName ? SummaryResult::kCorrupt : SummaryResult::kNotAnObject;

    out.reference = MakeReference(number, header.sequence);
    out.parentReference = choice.parentReference;
    out.fileAttributes = ReportedAttributes(standard, directory);
    out.securityId = securityId;
    out.usn = usn;
    out.nameSpace = choice.nameSpace;
    out.nameUnits = choice.nameUnits;
    for (uint32_t i = 0; i < out.nameUnits; ++i) out.name[i] = choice.name[i];
    return SummaryResult::kObject;
}

}  // namespace ntfs_image
