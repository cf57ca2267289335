// Rebuilding one volume's part of a live index, after its journal lost
// changes (deleted and re-created, records dropped before they were read):
// the index of that volume no longer matches the disk, and reading on
// would only keep it wrong.
//
// Two steps, so that the index stays searchable meanwhile:
//   1. EnumerateVolumeSnapshot reads the volume's master file table through
//      FSCTL_ENUM_USN_DATA (no lock; the slow part);
//   2. ReplaceVolumeIndex swaps the volume's records for the snapshot's in
//      DirList, FileList and DirKeyMap in one go, under the list locks
//      (the caller holds IndexLock, as for any batch of changes).
//
// The caller queries the journal before step 1 and reads on from that
// position afterwards. The enumeration is not bounded by that position:
// whatever changed meanwhile is both in the snapshot and read again from
// the journal, and the change applier, which leaves an object that is
// already there alone, converges on the volume's state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ntfs_controls.h"

class VolumeDevice;
class ShownQuery;

struct VolumeSnapshot {
    struct Entry {
        uint32_t number;
        uint32_t parentNumber;
        uint32_t nameOffset;  // into names
        uint16_t nameUnits;
        bool isDirectory;
    };
    std::vector<Entry> entries;
    std::u16string names;
    bool corruptReply = false;  // the enumeration ended at a reply that did not hold together
};

// Reads every entry of the volume. Returns 0 (also when a corrupt reply
// ended it early: what came before is kept, as the scan keeps it), the
// device's error, or kErrorOperationAborted when *stop became nonzero. Entries
// the index cannot hold (no name, more than 255 units, record numbers of
// 2^27 or more, the root) are left out, as the scan leaves them out.
constexpr uint32_t kErrorOperationAborted = 995;
uint32_t EnumerateVolumeSnapshot(VolumeDevice& device, VolumeSnapshot& out, const std::atomic<int>* stop);

struct RescanCounts {
    uint64_t directories = 0;  // the root included
    uint64_t files = 0;
};

// Replaces every record of the volume in the index with the snapshot's:
// roots made as the scan makes them, directories linked by key (cycles
// cut), files whose parent is not found left out, both lists in name
// order. The volume's pending directory renames are forgotten. 1, or 0 when
// memory ran out before anything changed. Caller holds IndexLock.
int ReplaceVolumeIndex(int volumeIndex, const VolumeSnapshot& snapshot, RescanCounts* counts = nullptr);

// The whole rebuild of a volume whose journal lost changes, for either
// reader: enumerates the volume, takes IndexLock with lockIndex (false: a
// stop was asked for, nothing changes), swaps the volume's records, sets
// the slot's journalId, firstUsn and nextUsn from journal (queried before
// the enumeration), releases IndexLock and asks shown (when not null) for a
// refresh of the shown results. Returns 0, or the error that kept the index as it was
// (kErrorOperationAborted for a stop). The caller tells the user (status
// texts below), as only it knows whether it may wait on the window.
uint32_t RescanVolumeAfterLoss(int volumeIndex, VolumeDevice& device, const UsnJournalData& journal,
                               const std::atomic<int>* stop, const std::function<bool()>& lockIndex,
                               ShownQuery* shown);

// Status-bar texts of that step.
constexpr char kRescanStartText[] = "%c 盘有更改未能从日志读到，正在重新扫描该盘...";
constexpr char kRescanDoneText[] = "%c 盘已重新扫描";
constexpr char kRescanFailedText[] = "%c 盘重新扫描失败(错误%d)，稍后重试";
