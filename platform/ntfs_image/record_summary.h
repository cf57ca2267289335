// What the enumeration reports of one file record: its reference, the
// parent and name of one of its names, and its attributes.
//
// Which name: the first $FILE_NAME in attribute order (the base record's
// attributes, or with an $ATTRIBUTE_LIST the list's order, which reaches
// names held in extension records) that is not a DOS 8.3 name. A DOS name
// is reported only when the record has no other. So a file with a long
// name and its short partner reports the long one, and a file with several
// hard links reports the first link in attribute order, once.
#pragma once

#include <cstdint>
#include <vector>

namespace ntfs_image {

class NtfsImage;

struct FileSummary {
    uint64_t reference;        // record number, sequence number in the top 16 bits
    uint64_t parentReference;  // as the chosen $FILE_NAME holds it
    uint32_t fileAttributes;   // as GetFileAttributes reports them
    uint32_t securityId;       // 0 without a version 3 $STANDARD_INFORMATION
    int64_t usn;               // the file's last USN, 0 when none was recorded
    uint8_t nameSpace;         // of the chosen name
    uint32_t nameUnits;
    char16_t name[255];
};

enum class SummaryResult {
    kObject,       // a base record with a name
    kNotAnObject,  // an extension record, or a record without any name
    kCorrupt,      // attributes or an attribute list that do not hold together, or names none of which is usable
};

// record: the prepared, in-use record `number` (bytesPerRecord bytes).
// scratch is reused between calls for extension records.
SummaryResult SummarizeRecord(const NtfsImage& image, uint64_t number, const uint8_t* record,
                              std::vector<uint8_t>& scratch, FileSummary& out);

// $STANDARD_INFORMATION's attributes and the directory flag of $FILE_NAME
// (or of the record header), turned into what GetFileAttributes reports.
uint32_t ReportedAttributes(uint32_t standardAttributes, bool isDirectory);

}  // namespace ntfs_image
