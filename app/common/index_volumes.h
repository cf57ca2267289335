// The saved index as the program saves and loads it: the volume slots in
// and out of the explicit forms of index/index_file.h, IndexLock around the
// save, the journal monitors stopped at its end, and the extension file
// loaded as the other half of the pair.
#pragma once

#include <functional>

// Holds IndexLock, saves, and stops the journal monitors.
void SaveIndex();
// The save alone, without stopping anything: 1 when the new pair is
// committed (the Linux command reports it).
int SaveIndexFromSlots();
int LoadIndex();
// LoadIndex, then the extension file, then every extension id of the loaded
// files against it, then the name order of both lists; on any failure the
// loaded records are dropped. 1 when the saved index is in use.
int LoadSavedIndex();
// Empties the pools, both lists and the key map, and gives the volumes back
// the journal positions discovery found. After a failed load.
void DropLoadedIndex();

// How SaveIndex stops the journal monitors, last, still holding IndexLock:
// StopJournalMonitors unless a test counts the calls; nullptr restores it.
void SetJournalMonitorStopper(std::function<void()> stopper);
