// The byte the name lists keep beside each slot: what a search can know of
// the record without reading it.
//
//   bit 7     the record's non-ASCII flag (its name holds a unit >= 0x80)
//   bits 0-6  the extension code: a file's extension id when it is below
//             kTagDirectIds; kTagLargeId for a file whose id is not;
//             kTagNoExtension for a folder or a file without extension;
//             kTagReadRecord for a name without a byte, which the tag
//             cannot answer for
//
// So every code but kTagReadRecord says at once that the name has at least
// one unit (a stored name's bytes always decode to whole units: the encoder
// writes them, the index check refuses anything else), and whether and
// which extension it has, as far as the code tells.
// The tag is fixed by the record's bytes, which never change while the
// record is listed.
#pragma once

#include <cstdint>

#include "index/records.h"

constexpr uint8_t kTagNonAscii = 0x80;
constexpr uint8_t kTagCodeMask = 0x7F;
constexpr uint8_t kTagReadRecord = 0x7F;
constexpr uint8_t kTagNoExtension = 0x7E;
constexpr uint8_t kTagLargeId = 0x7D;
constexpr int32_t kTagDirectIds = 0x7D;  // ids 0..124 stand in the tag

inline uint8_t NameTagOf(const DirRecord& record) {
    const uint8_t flag = record.IsNonAscii() ? kTagNonAscii : 0;
    return flag | (record.NameLength() > 0 ? kTagNoExtension : kTagReadRecord);
}

inline uint8_t NameTagOf(const FileRecord& record) {
    const uint8_t flag = record.IsNonAscii() ? kTagNonAscii : 0;
    if (record.NameLength() == 0) return flag | kTagReadRecord;
    const int code = record.ExtensionWidthCode();
    if (code == 0) return flag | kTagNoExtension;
    const int32_t id = code == 1 ? record.NameEnd()[0] : ReadExtensionId(record.NameEnd(), code);
    if (id < 0) return flag | kTagReadRecord;  // no id the table hands out: let the record decide
    return flag | (id < kTagDirectIds ? static_cast<uint8_t>(id) : kTagLargeId);
}
