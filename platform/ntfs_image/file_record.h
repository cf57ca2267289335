// One file record (MFT record) in memory: checking its header, undoing the
// update-sequence fixups and walking its attributes. Every offset comes from
// disk and is checked against the record before it is followed; a record
// that does not hold together is reported as corrupt, never half-read.
#pragma once

#include <cstdint>

namespace ntfs_image {

enum class RecordState {
    kInUse,       // a sound record with the in-use flag
    kFree,        // a sound record without it, or never written (no "FILE")
    kCorrupt,     // "FILE" but the header, fixups or attributes do not hold
    kUnreadable,  // the image could not supply the bytes
};

// Undoes the update-sequence fixups of a multi-sector structure (a file
// record or an index block) of `size` bytes in place. False when the
// array does not fit, does not match the size, or a sector's last two bytes
// differ from the sequence value (a torn write).
bool ApplyFixups(uint8_t* bytes, uint32_t size);

// Checks the header of a record read from slot `number` and applies its
// fixups. kFree for a never-used slot, kCorrupt for a damaged one.
RecordState PrepareRecord(uint8_t* bytes, uint32_t size, uint64_t number);

struct RecordHeader {
    uint16_t sequence;
    uint16_t flags;
    uint32_t bytesUsed;
    uint64_t baseReference;  // 0 in a base record
    uint16_t firstAttribute;
};
// Reads the header of a prepared record (PrepareRecord said kInUse/kFree).
RecordHeader ReadRecordHeader(const uint8_t* bytes);

// One attribute of a record; pointers stay inside the record.
struct AttributeView {
    uint32_t type;
    uint32_t length;
    bool nonResident;
    uint16_t flags;
    uint16_t instance;
    const uint8_t* name;  // UTF-16LE, nameUnits units
    uint32_t nameUnits;
    // Resident only.
    const uint8_t* value;
    uint32_t valueLength;
    // Non-resident only.
    uint64_t lowestVcn;
    uint64_t highestVcn;
    const uint8_t* runlist;
    uint32_t runlistSize;
    uint64_t allocatedSize;
    uint64_t dataSize;
    uint64_t initializedSize;
};

// Walks the attributes of a prepared record in on-disk order.
class AttributeWalker {
public:
    AttributeWalker(const uint8_t* record, uint32_t recordSize);
    // Next attribute; false at the end marker, and also when the next
    // attribute does not hold together (then Damaged() is true).
    bool Next(AttributeView& out);
    bool Damaged() const { return damaged_; }

private:
    const uint8_t* record_;
    uint32_t end_;
    uint32_t offset_;
    bool Fail();

    bool damaged_ = false;
};

// Whether the attribute's name equals the ASCII text (an empty text for
// unnamed attributes).
bool AttributeNameIs(const AttributeView& attribute, const char* ascii);

// The body of a $FILE_NAME attribute.
struct FileNameView {
    uint64_t parentReference;
    uint32_t fileAttributes;
    uint8_t nameSpace;
    const uint8_t* name;  // UTF-16LE, unaligned
    uint32_t nameUnits;
};
// False when the value is too short for its own name.
bool ParseFileName(const uint8_t* value, uint32_t valueLength, FileNameView& out);

}  // namespace ntfs_image
