// VolumeSlot: everything the program knows about one drive letter's volume.
// 26 slots, index 0 = A to 25 = Z (the volume index of RecordKey). A slot
// without volumeHandle is not indexed and every part of the program passes
// it over. Volume discovery fills the slots once, on the start-up worker;
// the index loader and the journal readers later move nextUsn (and, after a
// re-created journal, journalId) under IndexLock.
//
// A journal that cannot be queried even after the repair step is recorded
// as journalId 0, firstUsn 0, nextUsn 0: "no journal". The index loader
// treats such a volume as having none, and the scan then enumerates every
// record whatever its USN (there is no journal position to bound it by).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/volume_device.h"

struct JournalMonitor;  // the volume's journal monitor thread (journal/)

struct VolumeSlot {
    std::unique_ptr<VolumeDevice> volumeHandle;  // "\\.\X:" opened for reading and writing
    uint32_t bytesPerCluster = 0;
    uint32_t fileRecordBufferSize = 0;  // BytesPerFileRecordSegment + 15
    uint8_t* fileRecordBuffer = nullptr;  // PrivateHeap block of that size, for file details
    uint64_t journalId = 0;
    int64_t firstUsn = 0;
    int64_t nextUsn = 0;
    JournalMonitor* monitorThread = nullptr;
};

constexpr int kVolumeSlotCount = 26;

// Defined in app/common/process_globals.cpp, right after PrivateHeap (the file
// record buffers come from it, so the slots go before it at exit).
extern VolumeSlot VolumeSlots[kVolumeSlotCount];

inline char DriveLetterOf(int volumeIndex) { return static_cast<char>('A' + volumeIndex); }

// The close sequence's part for the volumes: closes every handle, frees
// every file record buffer and empties the slots. The monitors must have
// been stopped before.
void CloseVolumes();
