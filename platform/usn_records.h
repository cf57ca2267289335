// Reading and writing USN_RECORD_V2 records in the reply buffers of
// FSCTL_ENUM_USN_DATA and FSCTL_READ_USN_JOURNAL, and in the $J stream.
//
// Every reply is untrusted bytes. The reader walks a buffer record by record
// and stops the batch cleanly on the first record that does not hold
// together: a length of zero, below the header, not a multiple of 8 or past
// the buffer; a name outside the record; a version other than 2. It never
// loops and never reads outside the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/ntfs_controls.h"

// One record, its name pointing into the buffer (UTF-16LE, not terminated,
// possibly unaligned: copy it out with CopyUsnName).
struct UsnRecordView {
    uint64_t fileReferenceNumber;
    uint64_t parentFileReferenceNumber;
    int64_t usn;
    int64_t timeStamp;
    uint32_t reason;
    uint32_t sourceInfo;
    uint32_t securityId;
    uint32_t fileAttributes;
    const uint8_t* name;
    uint32_t nameUnits;
    uint32_t recordLength;
};

enum class UsnParse {
    kRecord,   // a record was read
    kEnd,      // the buffer is used up exactly
    kCorrupt,  // what follows does not hold together: stop the batch
};

// Walks the records after the 8-byte cursor of a reply.
class UsnRecordReader {
public:
    // bytes/size: the whole reply, cursor included. A reply shorter than 8
    // bytes has no cursor and no records.
    UsnRecordReader(const void* reply, uint32_t size);

    bool HasCursor() const { return size_ >= 8; }
    // The first 8 bytes: next file reference (enumeration) or next USN (read).
    uint64_t Cursor() const { return cursor_; }

    UsnParse Next(UsnRecordView& out);

private:
    const uint8_t* bytes_;
    uint32_t size_;
    uint32_t offset_;
    uint64_t cursor_ = 0;
};

// Parses the one record at `bytes` (limit bytes available). Used by the $J
// reader, where a zero length means "skip to the next 4 KiB block".
UsnParse ParseUsnRecord(const uint8_t* bytes, uint32_t limit, UsnRecordView& out);

// Copies up to maxUnits name units into out; returns the units copied.
uint32_t CopyUsnName(const UsnRecordView& record, char16_t* out, uint32_t maxUnits);

// The size a record with nameUnits units takes, padding to 8 included.
inline uint32_t UsnRecordSize(uint32_t nameUnits) { return (kUsnRecordV2NameOffset + 2 * nameUnits + 7) & ~7u; }

// Appends one record at out (room for UsnRecordSize bytes), padding zeroed;
// returns the bytes written. Backends that answer the controls use it.
uint32_t WriteUsnRecord(uint8_t* out, const UsnRecordView& record, const char16_t* name, uint32_t nameUnits);
