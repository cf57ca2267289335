// The enumeration of a volume through FSCTL_ENUM_USN_DATA as plain data
// and as a listing text, shared by the Linux suites (which check it against
// sleuthkit and save it) and the Windows suite (which must give the same
// text under Wine). Portable code only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ntfs_layout.h"
#include "platform/text_encoding.h"
#include "platform/usn_records.h"
#include "platform/volume_device.h"

namespace ntfs_fixtures {

struct Entry {
    uint64_t reference;
    uint64_t parentReference;
    uint32_t attributes;
    int64_t usn;
    uint32_t securityId;
    std::u16string name;
};

// Enumerates the whole table through FSCTL_ENUM_USN_DATA with a reply
// buffer of bufferSize bytes, as the scan does. error: the code that ended
// it (kErrorHandleEof on a clean end).
inline std::vector<Entry> Enumerate(VolumeDevice& device, uint32_t bufferSize, uint32_t& error,
                                    int64_t highUsn = INT64_MAX, int64_t lowUsn = 0) {
    std::vector<Entry> out;
    std::vector<uint8_t> buffer(bufferSize);
    MftEnumData request{0, lowUsn, highUsn};
    for (int calls = 0; calls < 10000000; ++calls) {
        uint32_t returned = 0;
        error = device.EnumUsnData(request, buffer.data(), bufferSize, returned);
        if (error != kErrorSuccess) return out;
        UsnRecordReader reader(buffer.data(), returned);
        UsnRecordView view;
        while (reader.Next(view) == UsnParse::kRecord) {
            Entry e{view.fileReferenceNumber, view.parentFileReferenceNumber, view.fileAttributes,
                    view.usn, view.securityId, std::u16string(view.nameUnits, u'\0')};
            CopyUsnName(view, e.name.data(), view.nameUnits);
            out.push_back(e);
        }
        if (reader.Cursor() <= request.startFileReferenceNumber) {
            ADD_FAILURE() << "the cursor did not move forward";
            return out;
        }
        request.startFileReferenceNumber = reader.Cursor();
    }
    return out;
}

// One line per record: "record seq parent parentSeq attributes name".
inline std::string ListingText(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        out += std::to_string(ntfs::ReferenceRecord(e.reference)) + "\t" + std::to_string(e.reference >> 48) + "\t" +
               std::to_string(ntfs::ReferenceRecord(e.parentReference)) + "\t" +
               std::to_string(e.parentReference >> 48) + "\t" + std::to_string(e.attributes) + "\t" +
               Utf16ToUtf8(e.name) + "\n";
    }
    return out;
}

}  // namespace ntfs_fixtures
