// The change journal stored in an image: $Extend\$UsnJrnl with its $Max
// (sizes and id) and $J (the records at their USN offsets, the start of the
// stream a hole once old records are dropped).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_image/ntfs_image.h"

namespace ntfs_image {

struct ImageJournal {
    bool present = false;
    uint64_t journalId = 0;
    uint64_t maximumSize = 0;
    uint64_t allocationDelta = 0;
    int64_t lowestValidUsn = 0;
    int64_t firstUsn = 0;  // the first byte of $J after its leading hole
    int64_t nextUsn = 0;   // the size of $J
    LoadedAttribute j;
};

// Finds and loads the journal. Returns 0 with present false when the
// volume has none; kErrorFileCorrupt when $UsnJrnl exists but its streams
// are unusable.
uint32_t LoadImageJournal(const NtfsImage& image, ImageJournal& out);

// FSCTL_READ_USN_JOURNAL over the stored records (the id was checked by the
// caller). The image never changes, so there is nothing to wait for: the
// call returns at once whatever BytesToWaitFor and Timeout say. skipped
// receives how many places held a record that did not hold together and
// was passed over (a record of another version is no damage).
uint32_t ReadImageJournal(const NtfsImage& image, const ImageJournal& journal, const ReadUsnJournalData& in,
                          void* out, uint32_t outSize, uint32_t& bytesReturned, uint64_t& skipped);

}  // namespace ntfs_image
