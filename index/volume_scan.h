// ScanVolumes: builds the whole index from nothing. For every volume that
// discovery opened it enumerates the master file table through
// FSCTL_ENUM_USN_DATA (never walking a directory), makes a DirRecord or a
// FileRecord for every entry, links each record to its parent directory,
// and puts DirList and FileList into name order with one sort each. The
// file records are then copied into memory in FileList's order, which is
// the order every search walks them (index/file_order.h).
//
// Runs on the start-up worker while IndexReady is clear, so it takes no
// lock. It requires empty pools, lists and DirKeyMap and an ExtensionTable
// holding at least its built-in entries (ResetToBuiltIns).
//
// Every reply is untrusted:
// - A reply that does not hold together (a record that breaks its own
//   layout, a size outside the buffer, a cursor that does not move forward)
//   ends that volume's enumeration, keeping the records before it.
// - A record with an empty name or one of more than 255 units is passed
//   over, as is the volume's root (record 5): the scan makes roots itself.
// - A record number of 2^27 or more cannot be held in a RecordKey or in a
//   FileRecord's 27 number bits: the record is left out (never stored with
//   its number cut, which would give it another record's key), and the user
//   is told once per volume how many were left out. Their children then
//   have a parent that cannot be found.
// - Directories whose parent is not found, or whose parents form a cycle,
//   end up without parent (one link of each cycle is cut), so every chain
//   of parents ends. Files whose parent is not found are left out.
// - Directories that come twice (the same key) are kept once, the first.
// - Every volume is enumerated whole (HighUsn unbounded), whatever the USN
//   of its records: what exists when the scan and the catch-up after it end
//   is in the index exactly once.
#pragma once

#include <atomic>
#include <cstdint>

#include "index/volume_slots.h"

// One enumeration call returns up to 512 KiB of records after the 8-byte
// cursor.
constexpr uint32_t kScanReplyBytes = 0x80008;

struct VolumeScanReport {
    bool scanned = false;
    uint64_t directories = 0;   // in DirList, the root included
    uint64_t files = 0;         // in FileList
    uint64_t orphanFiles = 0;   // parent not found: left out
    uint64_t parentlessDirectories = 0;  // besides the root
    uint64_t cutCycles = 0;
    uint64_t numbersTooLarge = 0;
    uint64_t unusableNames = 0;
    uint64_t duplicateDirectories = 0;
    uint64_t unreadableRecords = 0;  // in use, but unreadable or damaged: left out (the device's count)
    uint32_t replies = 0;
    uint32_t endError = 0;      // what ended the enumeration (38 at its normal end)
    bool corruptReply = false;
    bool outOfMemory = false;
};

struct ScanReport {
    VolumeScanReport volumes[kVolumeSlotCount];
    bool stopped = false;  // the stop request ended the scan: the index is unusable
};

// How far a running scan is, for a progress line on another thread: the
// volume being enumerated (-1 before the first) and the records read from
// every volume so far.
struct ScanProgress {
    std::atomic<int> volume{-1};
    std::atomic<uint64_t> records{0};
};
extern ScanProgress CurrentScanProgress;

// Returns 0.
int ScanVolumes();
// The same, telling what it found per volume.
int ScanVolumes(ScanReport& report);
// The same, looking at stop (the start-up worker's, which the window's close
// sets) before each enumeration reply and each later step: once it is set
// the scan returns at once with report.stopped. The records made so far
// stay in the pools, partly linked and unsorted; the index must not be
// searched or saved then. The scan holds no lock, so nothing stays locked.
int ScanVolumes(ScanReport& report, const std::atomic<int>* stop);
// The same on up to `threads` threads (at least 1). The index is the same
// with any number: the threads only share out work whose results are then
// put together in the order one thread would have made them.
int ScanVolumes(ScanReport& report, const std::atomic<int>* stop, int threads);
// The threads the other overloads use: the machine's, at most 8.
int DefaultScanThreads();
