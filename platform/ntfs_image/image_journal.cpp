#include "platform/ntfs_image/image_journal.h"

#include <algorithm>
#include <cstring>

#include "platform/ntfs_image/directory_index.h"
#include "platform/ntfs_layout.h"
#include "platform/usn_records.h"

using namespace ntfs;

namespace ntfs_image {

namespace {

// The longest record: header, 255 name units, padding.
constexpr uint32_t kMaxRecordBytes = (kUsnRecordV2NameOffset + 2 * 255 + 7) & ~7u;
// Must exceed one journal block plus the longest record, because a refill starts at the block
// boundary at or before the wanted USN.
constexpr uint32_t kWindowBytes = 64u << 10;

// Reads $J bytes, resident or not.
bool ReadJ(const NtfsImage& image, const LoadedAttribute& j, uint64_t offset, uint8_t* out, uint64_t length) {
    if (!j.nonResident) {
        // The second test subtracts instead of adding, so a huge length cannot wrap around.
        if (offset > j.value.size() || length > j.value.size() - offset) return false;
        std::memcpy(out, j.value.data() + offset, length);
        return true;
    }
    return j.stream.Read(image.Bytes(), offset, out, length);
}

// A record passes when it shares at least one reason bit with the mask, so a mask of 0 selects
// nothing. With returnOnlyOnClose set, it must also carry the close flag.
bool Wanted(const UsnRecordView& record, const ReadUsnJournalData& in) {
    if ((record.reason & in.reasonMask) == 0) return false;
    return in.returnOnlyOnClose == 0 || (record.reason & kUsnReasonClose) != 0;
}

}  // namespace

uint32_t LoadImageJournal(const NtfsImage& image, ImageJournal& out) {
    out = ImageJournal();
    uint64_t reference = 0;
    const uint32_t found = FindInDirectory(image, kMftRecordExtend, "$UsnJrnl", reference);
    if (found == kErrorFileNotFound) return kErrorSuccess;
    if (found != kErrorSuccess) return kErrorSuccess;  // no readable $Extend: treat as no journal
    const uint64_t record = ReferenceRecord(reference);
    LoadedAttribute max;
    std::vector<uint8_t> maxBytes;
    if (image.LoadAttribute(record, kAttrData, "$Max", max) != kErrorSuccess || !max.found ||
        image.ReadAttributeBytes(max, 4096, maxBytes) != kErrorSuccess || maxBytes.size() < kUsnMaxSize)
        return kErrorFileCorrupt;
    if (image.LoadAttribute(record, kAttrData, "$J", out.j) != kErrorSuccess || !out.j.found) return kErrorFileCorrupt;
    out.maximumSize = Load64(maxBytes.data() + kUsnMaxMaximumSize);
    out.allocationDelta = Load64(maxBytes.data() + kUsnMaxAllocationDelta);
    out.journalId = Load64(maxBytes.data() + kUsnMaxJournalId);
    out.lowestValidUsn = int64_t(Load64(maxBytes.data() + kUsnMaxLowestValidUsn));
    const uint64_t size = out.j.nonResident ? out.j.stream.DataSize() : out.j.value.size();
    // USNs are signed, so a larger size would turn negative in the conversions below.
    if (size > uint64_t(INT64_MAX)) return kErrorFileCorrupt;
    out.nextUsn = int64_t(size);
    const uint64_t stored = out.j.nonResident ? out.j.stream.FirstStoredByte(image.Geometry().bytesPerCluster) : 0;
    // The later of the stored start and the lowest valid USN wins. With stored data from 8192, a
    // lowest valid USN of 4096 and a size of 20000, the result is 8192. The clamp covers a start
    // beyond the end, which gives an empty range at nextUsn.
    out.firstUsn = std::clamp<int64_t>(std::max<int64_t>(int64_t(stored), out.lowestValidUsn), 0, out.nextUsn);
    out.present = true;
    return kErrorSuccess;
}

uint32_t ReadImageJournal(const NtfsImage& image, const ImageJournal& journal, const ReadUsnJournalData& in,
                          void* out, uint32_t outSize, uint32_t& bytesReturned, uint64_t& skipped) {
    bytesReturned = 0;
    skipped = 0;
    if (outSize < 8) return kErrorInsufficientBuffer;
    if (in.startUsn < 0) return kErrorInvalidParameter;
    if (in.startUsn != 0 && in.startUsn < journal.firstUsn) return kErrorJournalEntryDeleted;
    uint8_t* reply = static_cast<uint8_t*>(out);
    uint32_t written = 8;
    int64_t usn = in.startUsn == 0 ? journal.firstUsn : in.startUsn;
    // Past the end there is nothing yet: the reply is just the position.
    std::vector<uint8_t> window(kWindowBytes);
    int64_t windowStart = -1;
    int64_t windowEnd = -1;
    bool full = false;
    while (usn < journal.nextUsn && !full) {
        // Keep the window over [usn, usn + longest record) when $J has it.
        if (windowStart < 0 || usn < windowStart ||
            (windowEnd - usn < int64_t(kMaxRecordBytes) && windowEnd < journal.nextUsn)) {
            windowStart = usn & ~int64_t(kUsnJournalBlockSize - 1);
            windowEnd = std::min<int64_t>(windowStart + kWindowBytes, journal.nextUsn);
            if (!ReadJ(image, journal.j, uint64_t(windowStart), window.data(), uint64_t(windowEnd - windowStart)))
                return kErrorReadFault;
        }
        const uint8_t* at = window.data() + (usn - windowStart);
        const uint32_t limit = uint32_t(windowEnd - usn);
        const int64_t nextBlock = (usn | int64_t(kUsnJournalBlockSize - 1)) + 1;
        const uint32_t length = limit >= 4 ? Load32(at) : 0;
        if (length == 0) {
            // The rest of the block is empty, or records were zeroed over
            // and what still stands behind them is lost.
            const uint32_t rest = uint32_t(std::min<int64_t>(nextBlock - usn, limit));
            skipped += std::any_of(at, at + rest, [](uint8_t b) { return b != 0; }) ? 1 : 0;
            usn = std::min(nextBlock, journal.nextUsn);
            continue;
        }
        UsnRecordView record;
        if (ParseUsnRecord(at, limit, record) != UsnParse::kRecord) {
            // A record of another version is stepped over whole; anything
            // else that does not hold together loses the rest of its block.
            const uint16_t major = limit >= 8 ? Load16(at + 4) : 0;
            const bool otherVersion = limit >= 8 && length >= 8 && length % 8 == 0 && length <= limit &&
                                      (major == 3 || major == 4);
            usn = otherVersion ? usn + length : std::min(nextBlock, journal.nextUsn);
            skipped += otherVersion ? 0 : 1;
            continue;
        }
        if (record.nameUnits > 255) {  // no NTFS name is longer
            usn += record.recordLength;
            ++skipped;
            continue;
        }
        // Not where it says it is, or longer than its name needs (it would
        // hide the record behind it): not a record we can vouch for.
        if (record.usn != usn || record.recordLength != UsnRecordSize(record.nameUnits)) {
            usn = std::min(nextBlock, journal.nextUsn);
            ++skipped;
            continue;
        }
        if (record.reason == 0) {  // every change has a reason: a record without one is damage
            usn += record.recordLength;
            ++skipped;
            continue;
        }
        if (Wanted(record, in)) {
            const uint32_t size = UsnRecordSize(record.nameUnits);
            if (size > outSize - written) {
                if (written == 8) return kErrorInsufficientBuffer;
                full = true;
                continue;
            }
            char16_t name[255];
            const uint32_t units = CopyUsnName(record, name, 255);
            written += WriteUsnRecord(reply + written, record, name, units);
        }
        usn += record.recordLength;
    }
    std::memcpy(reply, &usn, 8);
    bytesReturned = written;
    return kErrorSuccess;
}

}  // namespace ntfs_image
