#include "journal/journal_monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>

#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "journal/journal_reader.h"
#include "journal/volume_rescan.h"
#include "platform/messages.h"
#include "platform/volume_device.h"

// One monitor: its thread, the stop request and what its thread keeps from
// cycle to cycle. The thread owns everything below `thread-own`; the rest
// is guarded by mutex.
struct JournalMonitor {
    explicit JournalMonitor(int volume) : volumeIndex(volume), random(uint32_t(volume) + 1) {}

    const int volumeIndex;
    ShownQuery* shown = nullptr;  // the set's, which outlives the thread
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;  // the stop request, or the monitor's state
    bool stopRequested = false;
    bool finished = false;
    bool inWindowCall = false;  // in an error box or a status text: may wait on the window thread
    std::atomic<int> stopping{0};  // stopRequested, for the checks that take no lock

    // thread-own
    VolumeDevice* device = nullptr;
    ReadUsnJournalData request{};
    uint32_t reportedError = 0;   // the error shown last; 0 once a read works again
    bool rescanDue = false;       // changes were lost and the volume is not rebuilt yet
    UsnJournalData lostJournal{};  // the journal to read on in after the rebuild
    int stuckReplies = 0;         // replies in a row that moved nothing on
    std::minstd_rand random;      // the pause's spread
    alignas(8) uint8_t reply[kJournalReplyBytes];
};

namespace {

// The monitor a starting thread looks up by its slot index, published
// before the thread starts. publishMutex is a leaf.
std::mutex publishMutex;
std::shared_ptr<JournalMonitor> published[kVolumeSlotCount];

std::shared_ptr<JournalMonitor> PublishedMonitor(int volumeIndex) {
    std::lock_guard<std::mutex> lock(publishMutex);
    return published[volumeIndex];
}

std::atomic<int> pauseBaseMs{kJournalPauseBaseMs};
std::atomic<int> pauseSpreadMs{kJournalPauseSpreadMs};
std::mutex observerMutex;  // a leaf
JournalBatchObserver batchObserver;

// Replies in a row that hold records but cannot be applied (each stops at a
// corrupt record before applying any) before the position is given up and
// the volume rebuilt.
constexpr int kStuckRepliesBeforeRescan = 3;
// How long a monitor waiting for IndexLock sleeps between tries; a stop
// request wakes it at once.
constexpr auto kIndexLockRetry = std::chrono::milliseconds(2);

bool StopAsked(JournalMonitor& m) { return m.stopping.load() != 0; }

// The cycle's pause; false when a stop was asked for.
bool Pause(JournalMonitor& m) {
    const int base = pauseBaseMs.load();
    const int spread = pauseSpreadMs.load();
    const int ms = base + (spread > 0 ? int(m.random() % uint32_t(spread)) : 0);
    std::unique_lock<std::mutex> lock(m.mutex);
    return !m.changed.wait_for(lock, std::chrono::milliseconds(ms), [&m] { return m.stopRequested; });
}

// Takes IndexLock, or gives up when a stop is asked for meanwhile: the
// index save stops the monitors while it holds IndexLock.
bool LockIndex(JournalMonitor& m) {
    while (!IndexLock.try_lock()) {
        std::unique_lock<std::mutex> lock(m.mutex);
        if (m.changed.wait_for(lock, kIndexLockRetry, [&m] { return m.stopRequested; })) return false;
    }
    if (StopAsked(m)) {
        IndexLock.unlock();
        return false;
    }
    return true;
}

void NotifyBatch(int volumeIndex, int64_t nextUsn) {
    JournalBatchObserver observer;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        observer = batchObserver;
    }
    if (observer) observer(volumeIndex, nextUsn);
}

// Runs a call that may wait on the window thread (an error box, which
// blocks until the user closes it; a status text, which is a synchronous
// window message) with IndexLock not held. A stop that comes meanwhile lets
// the monitor go rather than waiting for it; false then, and the monitor
// must touch nothing more.
template <typename Call>
bool CallWindowSide(JournalMonitor& m, Call call) {
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (m.stopRequested) return false;
        m.inWindowCall = true;
    }
    m.changed.notify_all();
    call();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.inWindowCall = false;
    return !m.stopRequested;
}

// Shows the two boxes of a read error, once per error state: a lasting
// error is not shown again every cycle, only after reads worked in between
// or another error came. False on a stop.
bool ReportOnce(JournalMonitor& m, uint32_t error) {
    if (error == m.reportedError) return true;
    m.reportedError = error;
    return CallWindowSide(m, [&m, error] { ReportJournalReadError(m.volumeIndex, error); });
}

// The request from the slot, at the start and after a rebuild. False on a
// stop.
bool LoadRequestFromSlot(JournalMonitor& m) {
    if (!LockIndex(m)) return false;
    const VolumeSlot& slot = VolumeSlots[m.volumeIndex];
    m.request = MakeReadUsnRequest(slot.nextUsn, slot.journalId);
    IndexLock.unlock();
    return true;
}

void NoteLoss(JournalMonitor& m, const UsnJournalData& journal) {
    m.rescanDue = true;
    m.lostJournal = journal;
}

// Rebuilds the volume after lost changes; the journal is then read on from
// where it stood before the enumeration. False on a stop.
bool Rescan(JournalMonitor& m) {
    const char letter = DriveLetterOf(m.volumeIndex);
    if (!CallWindowSide(m, [letter] { SetStatusText(-1, kRescanStartText, letter); })) return false;
    const uint32_t error = RescanVolumeAfterLoss(m.volumeIndex, *m.device, m.lostJournal, &m.stopping,
                                                 [&m] { return LockIndex(m); }, m.shown);
    if (error == kErrorOperationAborted) return false;
    if (error != kErrorSuccess)  // tried again next cycle
        return CallWindowSide(m, [letter, error] { SetStatusText(-1, kRescanFailedText, letter, int(error)); });
    m.rescanDue = false;
    m.stuckReplies = 0;
    m.reportedError = 0;
    if (!LoadRequestFromSlot(m)) return false;
    return CallWindowSide(m, [letter] { SetStatusText(-1, kRescanDoneText, letter); });
}

// A failed read: report it, and when the journal lost changes, repair what
// can be repaired and rebuild the volume. False on a stop.
bool HandleReadError(JournalMonitor& m, uint32_t error) {
    if (!ReportOnce(m, error)) return false;
    UsnJournalData journal{};
    const JournalLoss loss = DiagnoseReadError(*m.device, error, m.request.usnJournalId, m.request.startUsn, journal);
    switch (loss) {
        case JournalLoss::kNone:
            return true;  // the same request again after the next pause
        case JournalLoss::kDeleting:
        case JournalLoss::kGone:
            // Wait for the deletion to end, create the journal anew (32 MiB,
            // 4 MiB steps) and read on in it. What changed meanwhile is lost,
            // so the volume is rebuilt.
            if (RecreateDeletedJournal(*m.device, journal, m.request.usnJournalId) != kErrorSuccess) return true;
            if (StopAsked(m)) return false;
            NoteLoss(m, journal);
            return Rescan(m);
        case JournalLoss::kRecordsLost:
            NoteLoss(m, journal);
            return Rescan(m);
    }
    return true;
}

// A reply whose records cannot be applied, again and again: the position
// is given up (the records behind it are out of reach) and the volume is
// rebuilt from the journal's present end.
bool HandleStuckReply(JournalMonitor& m) {
    if (++m.stuckReplies < kStuckRepliesBeforeRescan) return true;
    UsnJournalData journal{};
    if (m.device->QueryUsnJournal(journal) != kErrorSuccess) return true;
    NoteLoss(m, journal);
    return Rescan(m);
}

// One cycle's reads: until the journal has nothing new, reading again at
// once while replies come back full. False on a stop.
bool ReadCycle(JournalMonitor& m) {
    if (m.rescanDue) return Rescan(m);
    for (;;) {
        uint32_t bytes = 0;
        const uint32_t error = m.device->ReadUsnJournal(m.request, m.reply, kJournalReplyBytes, bytes);
        if (error != kErrorSuccess) return HandleReadError(m, error);
        m.reportedError = 0;
        if (bytes < 8) return true;  // not even a cursor: the position stays
        if (!LockIndex(m)) return false;
        // A reply of the cursor alone still moves the position: the journal
        // passed over records outside the mask, which may be trimmed later.
        const ReplyOutcome outcome = ApplyJournalReply(m.volumeIndex, m.reply, bytes, m.request.startUsn, m.shown);
        VolumeSlots[m.volumeIndex].nextUsn = outcome.next;
        m.request.startUsn = outcome.next;
        IndexLock.unlock();
        if (bytes == 8 && !outcome.corrupt) return true;  // nothing to apply or show
        NotifyBatch(m.volumeIndex, outcome.next);
        if (outcome.corrupt) return outcome.records == 0 ? HandleStuckReply(m) : true;
        m.stuckReplies = 0;
        if (!outcome.full || StopAsked(m)) return !StopAsked(m);
    }
}

}  // namespace

void JournalMonitorThread(int volumeIndex) {
    if (volumeIndex < 0 || volumeIndex >= kVolumeSlotCount) return;
    const std::shared_ptr<JournalMonitor> self = PublishedMonitor(volumeIndex);
    if (!self) return;
    JournalMonitor& m = *self;
    m.device = VolumeSlots[volumeIndex].volumeHandle.get();
    if (m.device && LoadRequestFromSlot(m)) {
        while (Pause(m) && ReadCycle(m)) {
        }
    }
    std::lock_guard<std::mutex> lock(m.mutex);
    m.finished = true;
    m.changed.notify_all();
}

void SetJournalMonitorPause(int baseMs, int spreadMs) {
    pauseBaseMs = baseMs < 0 ? 0 : baseMs;
    pauseSpreadMs = spreadMs < 0 ? 0 : spreadMs;
}

void SetJournalBatchObserver(JournalBatchObserver observer) {
    std::lock_guard<std::mutex> lock(observerMutex);
    batchObserver = std::move(observer);
}

// --- The set of monitors ------------------------------------------------------

int CJournalMonitors::Start() {
    if (StaleIndexInUse) return Running();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kVolumeSlotCount; ++i) {
        if (monitors_[i] || !VolumeSlots[i].volumeHandle) continue;
        auto m = std::make_shared<JournalMonitor>(i);
        m->shown = &shown_;
        {
            std::lock_guard<std::mutex> publish(publishMutex);
            published[i] = m;
        }
        monitors_[i] = m;
        m->thread = std::thread(JournalMonitorThread, i);
        VolumeSlots[i].monitorThread = m.get();
    }
    int running = 0;
    for (const auto& m : monitors_) running += m != nullptr;
    return running;
}

void CJournalMonitors::Stop() {
    std::shared_ptr<JournalMonitor> stopping[kVolumeSlotCount];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < kVolumeSlotCount; ++i) {
            stopping[i] = std::move(monitors_[i]);
            monitors_[i].reset();
        }
    }
    for (auto& m : stopping) {
        if (!m) continue;
        {
            std::lock_guard<std::mutex> lock(m->mutex);
            m->stopRequested = true;
            m->stopping = 1;
        }
        m->changed.notify_all();
    }
    for (int i = 0; i < kVolumeSlotCount; ++i) {
        auto& m = stopping[i];
        if (!m) continue;
        bool finished;
        {
            std::unique_lock<std::mutex> lock(m->mutex);
            m->changed.wait(lock, [&m] { return m->finished || m->inWindowCall; });
            finished = m->finished;
        }
        // A monitor in a call to the window side holds nothing and does
        // nothing after it.
        if (finished)
            m->thread.join();
        else
            m->thread.detach();
        {
            std::lock_guard<std::mutex> publish(publishMutex);
            published[i].reset();
        }
        VolumeSlots[i].monitorThread = nullptr;
    }
}

int CJournalMonitors::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int running = 0;
    for (const auto& m : monitors_) running += m != nullptr;
    return running;
}

CJournalMonitors::~CJournalMonitors() { Stop(); }

int StartJournalMonitors() { return JournalMonitors.Start(); }
void StopJournalMonitors() { JournalMonitors.Stop(); }
int RunningJournalMonitorCount() { return JournalMonitors.Running(); }
