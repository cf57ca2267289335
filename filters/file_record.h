// One NTFS file record as FSCTL_GET_NTFS_FILE_RECORD hands it back, checked
// before a single value is taken from it, and a walk over its attributes.
//
// The bytes are untrusted whatever the backend: a torn write, a reused
// record, a driver bug or a hostile image must give "nothing here", never a
// read outside the buffer or a loop. Every offset and length read from the
// record is checked against the record's bytes in use before it is followed.
#pragma once

#include <cstdint>

enum class RecordCheck {
    kGood,
    kTooShort,      // shorter than a header, or than the length it claims
    kNotFileRecord, // no "FILE" signature
    kBadFixups,     // the update sequence array is malformed or does not match
    kNotInUse,      // a free record
    kBadHeader,     // offsets or sizes in the header point outside the record
    kWrongRecord,   // the record says it is another record number
};

// The header fields a caller needs once the record is known to be sound.
struct FileRecordHeader {
    uint32_t recordNumber;       // from the header when present, else as asked
    uint16_t sequence;           // the reuse count
    uint16_t flags;              // ntfs::kRecordFlag*
    uint64_t baseReference;      // 0 for a base record
    uint32_t firstAttribute;     // offset of the first attribute
    uint32_t bytesUsed;          // the walk never goes past this
};

// Checks the record in place and applies its update sequence: the last two
// bytes of each 512-byte stride must hold either the sequence value (a raw
// on-disk record) or already the saved bytes (a record the driver corrected);
// anything else is a torn record. `expectedNumber` is compared with the
// number the record carries in its header (NTFS 3.1 records).
RecordCheck CheckFileRecord(uint8_t* record, uint32_t length, uint32_t expectedNumber,
                            FileRecordHeader& header);

// One attribute of a checked record. `value` is the resident value (null for
// a non-resident attribute); every pointer lies inside the record.
struct AttributeView {
    uint32_t type;
    const uint8_t* header;        // the attribute's first byte
    uint32_t length;              // the attribute's whole length
    bool nonResident;
    uint8_t nameLength;           // in UTF-16 units; 0 for the unnamed stream
    const uint8_t* value;         // resident only
    uint32_t valueLength;         // resident only
    uint64_t lowestVcn;           // non-resident only
    uint64_t dataSize;            // non-resident only: the stream's size (lowest VCN 0)
    const uint8_t* runlist;       // non-resident only: mapping pairs
    uint32_t runlistLength;       // bytes from runlist to the attribute's end
};

enum class AttributeStep { kAttribute, kEnd, kCorrupt };

// Walks the attributes of a checked record from the first one to the end
// marker. An attribute that does not fit, or whose parts fall outside it,
// ends the walk with kCorrupt; the walk always moves forward, so it ends.
class AttributeWalker {
public:
    AttributeWalker(const uint8_t* record, const FileRecordHeader& header);
    AttributeStep Next(AttributeView& out);

private:
    AttributeStep Fail();

    const uint8_t* record_;
    uint32_t offset_;
    uint32_t limit_;
};

// Decodes the mapping pairs of a non-resident attribute into runs of
// (first cluster, cluster count); a sparse run has no cluster and is
// reported with lcn = -1. Returns the runs decoded, or -1 when the mapping
// pairs do not hold together (a field past the attribute, more runs than
// maxRuns, a cluster number below 0).
struct ClusterRun {
    int64_t lcn;
    uint64_t clusters;
};
int DecodeRunlist(const uint8_t* runlist, uint32_t length, ClusterRun* runs, int maxRuns);
