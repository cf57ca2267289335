// A memory volume mounted under a drive letter as discovery mounts a
// volume: the device in the letter's slot and the journal's position read
// from it. Header-only, for the scan tests and the journal benchmark.
#pragma once

#include <memory>

#include "index/volume_slots.h"
#include "platform/memory_volume/memory_drive_source.h"

namespace test_support {

inline void MountMemoryVolume(char letter, const std::shared_ptr<MemoryVolume>& volume) {
    VolumeSlot& slot = VolumeSlots[letter - 'A'];
    slot.volumeHandle = std::make_unique<SharedMemoryVolumeDevice>(volume);
    UsnJournalData journal{};
    if (volume->QueryUsnJournal(journal) == 0) {
        slot.journalId = journal.usnJournalId;
        slot.firstUsn = journal.firstUsn;
        slot.nextUsn = journal.nextUsn;
    }
}

}  // namespace test_support
