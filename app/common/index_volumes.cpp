#include "app/common/index_volumes.h"

#include <mutex>

#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/index_paths.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"

namespace {

std::mutex stopperMutex;
std::function<void()> monitorStopper = StopJournalMonitors;

// The positions discovery found, for DropLoadedIndex to give back.
int64_t discoveredNextUsn[kVolumeSlotCount];
bool haveDiscoveredPositions = false;

void ReadSlots(VolumeJournalState (&volumes)[kIndexVolumeCount]) {
    for (int v = 0; v < kIndexVolumeCount; ++v) {
        const VolumeSlot& slot = VolumeSlots[v];
        volumes[v].present = slot.volumeHandle != nullptr;
        volumes[v].journalId = slot.journalId;
        volumes[v].firstUsn = slot.firstUsn;
        volumes[v].nextUsn = slot.nextUsn;
    }
}

}  // namespace

void SetJournalMonitorStopper(std::function<void()> stopper) {
    std::lock_guard<std::mutex> lock(stopperMutex);
    monitorStopper = stopper ? std::move(stopper) : std::function<void()>(StopJournalMonitors);
}

int SaveIndexFromSlots() {
    // A stale index misses changes its journal positions would claim to
    // hold: saving it would make the loss permanent.
    if (StaleIndexInUse) return 0;
    std::lock_guard<std::recursive_mutex> lock(IndexLock);
    // A monitor's batch may have ended between the two records of a
    // directory rename.
    RestorePendingDirRenames();
    VolumeJournalState volumes[kIndexVolumeCount];
    ReadSlots(volumes);
    return SaveIndexFiles(volumes, CurrentUtcSaveTime());
}

void SaveIndex() {
    std::lock_guard<std::recursive_mutex> lock(IndexLock);
    SaveIndexFromSlots();
    // The save is the index's last use: the monitors end while IndexLock is
    // held, so none is inside a batch.
    std::function<void()> stopper;
    {
        std::lock_guard<std::mutex> stopLock(stopperMutex);
        stopper = monitorStopper;
    }
    if (stopper) stopper();
}

int LoadIndex() {
    VolumeJournalState volumes[kIndexVolumeCount];
    ReadSlots(volumes);
    for (int v = 0; v < kVolumeSlotCount; ++v) discoveredNextUsn[v] = VolumeSlots[v].nextUsn;
    haveDiscoveredPositions = true;
    const IndexLoadOutcome outcome = LoadIndexFiles(volumes, CommandLineMode != 0);
    if (outcome == IndexLoadOutcome::kLoaded)
        for (int v = 0; v < kVolumeSlotCount; ++v) VolumeSlots[v].nextUsn = volumes[v].nextUsn;
    return outcome == IndexLoadOutcome::kLoaded || outcome == IndexLoadOutcome::kLoadedStale ? 1 : 0;
}

void DropLoadedIndex() {
    DropLoadedRecords();
    // A scan bounds its enumeration by nextUsn and the journal readers start
    // there: it must be the journal's end as discovery found it, not the
    // saved position of the index just dropped.
    if (haveDiscoveredPositions)
        for (int v = 0; v < kVolumeSlotCount; ++v) VolumeSlots[v].nextUsn = discoveredNextUsn[v];
}

int LoadSavedIndex() {
    if (!LoadIndex()) return 0;
    if (!ExtensionTable.Load(ExtensionFilePath())) {
        DropLoadedIndex();
        NoteIndexLoadOutcome(IndexLoadOutcome::kExtensionUnreadable);
        return 0;
    }
    // The ids in the index file refer to the extension file: one the file
    // does not hold would name no extension.
    const int64_t largest = LoadedLargestExtensionId();
    if (largest >= 0 && largest >= static_cast<int64_t>(ExtensionTable.Count())) {
        DropLoadedIndex();
        ExtensionTable.Clear();
        NoteIndexLoadOutcome(IndexLoadOutcome::kExtensionMismatch);
        return 0;
    }
    if (!LoadedListsInNameOrder()) {
        DropLoadedIndex();
        ExtensionTable.Clear();
        NoteIndexImageDamage(IndexImageStatus::kNotInNameOrder);
        return 0;
    }
    return 1;
}
