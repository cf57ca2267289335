// The journal readers: CatchUpJournals, once at start-up after a saved index
// was loaded, and one JournalMonitorThread per indexed volume from the first
// search until the index is saved (or the volumes are closed).
//
// Threads and locks. The lock order of the whole program is
//
//     IndexLock -> SearchRunLock -> DirList's lock -> FileList's lock
//
// (the shown query's lock, the ExtensionTable's lock and the hook mutexes
// are leaves).
// A monitor holds IndexLock for one batch (the records of one reply and the
// slot's nextUsn that follows them), so the index save and the filter pass,
// which take IndexLock too, never see half a batch, and the save's nextUsn
// agrees with the index it writes. While it holds IndexLock a monitor never
// waits on the window thread: it sends no window message, shows no box,
// sets no status text and never runs a search; a change the results may
// show only asks the set's shown query for a refresh, which posts, and the
// window thread runs the search. The window thread may therefore wait for IndexLock (the
// save, the filter pass) without ever waiting on itself.
//
// Stopping. A monitor is never terminated from outside: StopJournalMonitors
// asks each one to stop and joins it. A monitor looks at the request in its
// pause, between reads, and while it waits for IndexLock (which it takes by
// trying, so that a save holding IndexLock can stop it without deadlock);
// the batch it is applying is finished first, so a stop takes at most one
// batch, never a whole cycle's pause. A monitor inside an error box (which
// blocks only itself, and holds nothing) is let go instead of waited for: it
// touches nothing after the box but its own state. The volume handles must
// be closed only after StopJournalMonitors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "search/shown_query.h"

// --- The catch-up ----------------------------------------------------------

struct CatchUpVolumeReport {
    bool read = false;          // the volume had a handle and was read
    uint64_t records = 0;       // records applied
    uint32_t replies = 0;       // replies that held records
    uint32_t lastError = 0;     // the read error that ended it, 0 at its normal end
    bool rescanned = false;     // its changes were lost: the volume was enumerated again
    uint64_t skippedJournalRecords = 0;  // damaged journal records passed over (the device's count)
    uint64_t unreadableRecords = 0;      // of the rescan: in-use file records left out
};
struct CatchUpReport {
    CatchUpVolumeReport volumes[26];
    bool stopped = false;  // the stop request was seen: the journals' ends may not be reached
};

// Reads every indexed volume's journal from its slot's nextUsn to the end
// and applies every record, volume after volume, with no pause. A failed
// read is reported as the monitors report it, and the next volume follows.
// When the journal no longer holds the changes since nextUsn (records
// dropped, a new journal), the volume is enumerated again instead
// (journal/volume_rescan.h) and the user is told in the status bar; a
// journal being deleted or gone is left to the volume's monitor, which
// re-creates it. Runs on the start-up worker before IndexReady is set.
void CatchUpJournals();
void CatchUpJournals(CatchUpReport& report);
// The same, looking at stop (the start-up worker's, which the window's close
// sets) before each read and each volume: once it is set the catch-up
// returns with report.stopped, at most one batch later. Every slot's
// nextUsn then lies just behind the last batch applied to the index (a
// rebuild under way is dropped, index and position as they were), so the
// index stays whole and a later catch-up from those positions reads the
// rest: nothing is lost or applied twice.
void CatchUpJournals(CatchUpReport& report, const std::atomic<int>* stop);

// --- The monitors ----------------------------------------------------------

// Starts one monitor for every slot with a volume handle that has none yet
// (none at all while StaleIndexInUse is set) and installs StopJournalMonitors
// as the index save's monitor stopper. Returns how many run afterwards. The
// start-up worker calls it after the first search, in the interactive mode.
int StartJournalMonitors();
// Asks every monitor to stop and waits until each has (see above). Safe to
// call with or without IndexLock held, and more than once.
void StopJournalMonitors();
int RunningJournalMonitorCount();

// The thread routine of the monitor of slot volumeIndex. Returns when the
// monitor is asked to stop.
void JournalMonitorThread(int volumeIndex);

// The pause of each cycle: baseMs plus a pseudo-random 0 to spreadMs - 1,
// so 1 to 2 seconds unless tests shorten it.
constexpr int kJournalPauseBaseMs = 1000;
constexpr int kJournalPauseSpreadMs = 1000;
void SetJournalMonitorPause(int baseMs, int spreadMs);

// Called on a monitor's thread after each batch it applied, with IndexLock
// released: the volume and its new nextUsn. For tests and diagnostics; it
// must not block.
using JournalBatchObserver = std::function<void(int volumeIndex, int64_t nextUsn)>;
void SetJournalBatchObserver(JournalBatchObserver observer);

struct JournalMonitor;  // one monitor's thread and state (journal_monitor.cpp)

// The process-wide set of monitors, one slot per drive letter. Its
// destructor stops any that still run, before the index they use goes (it
// is defined last in app/common/process_globals.cpp, so it goes first at exit).
class CJournalMonitors {
public:
    CJournalMonitors() = default;
    virtual ~CJournalMonitors();
    CJournalMonitors(const CJournalMonitors&) = delete;
    CJournalMonitors& operator=(const CJournalMonitors&) = delete;

    int Start();
    void Stop();
    int Running() const;
    // The query the window shows, which the monitors test changed names
    // against; the window publishes each query it compiles here.
    ShownQuery& Shown() { return shown_; }

private:
    ShownQuery shown_;
    mutable std::mutex mutex_;  // a leaf: never held while a monitor is joined
    std::shared_ptr<JournalMonitor> monitors_[26];
};
extern CJournalMonitors JournalMonitors;
