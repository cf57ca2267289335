/*
 * Walks the packed, variable-length entries of an attribute list already in memory, checks each
 * entry's bounds before using its fields, and copies out the entry that starts the unnamed data
 * stream.
 */
#include "filters/attribute_list.h"

#include "platform/ntfs_layout.h"

using namespace ntfs;

ListSearch FindUnnamedDataEntry(const uint8_t* list, uint32_t length, AttributeListEntry& out) {
    uint32_t at = 0;
    // Windows pads the last cluster of a non-resident list with zeros, and a
    // list may end in padding shorter than an entry: both end the list.
    while (length - at >= kAlEntryMinSize) {
        const uint8_t* entry = list + at;
        const uint32_t type = Load32(entry + kAlType);
        const uint32_t entryLength = Load16(entry + kAlLength);
        // Tested before the length check, which would report zero padding as corrupt.
        if (type == 0 && entryLength == 0) return ListSearch::kAbsent;
        if (type == kAttrEnd) return ListSearch::kAbsent;
        // The lower bound keeps the walk advancing; the upper one keeps at from passing length,
        // where the unsigned length - at would wrap and the loop would run on.
        if (entryLength < kAlEntryMinSize || entryLength > length - at) return ListSearch::kCorrupt;
        const uint8_t nameLength = Load8(entry + kAlNameLength);
        const uint8_t nameOffset = Load8(entry + kAlNameOffset);
        // Names count UTF-16 units: 8 units at offset 26 need an entry of at least 42 bytes.
        if (nameLength != 0 && (nameOffset < kAlEntryMinSize || nameOffset + 2u * nameLength > entryLength))
            return ListSearch::kCorrupt;
        const uint64_t lowestVcn = Load64(entry + kAlLowestVcn);
        if (type == kAttrData && nameLength == 0 && lowestVcn == 0) {
            out.type = type;
            out.nameLength = nameLength;
            out.lowestVcn = lowestVcn;
            out.reference = Load64(entry + kAlReference);
            out.instance = Load16(entry + kAlInstance);
            return ListSearch::kFound;
        }
        at += entryLength;
    }
    return ListSearch::kAbsent;
}
