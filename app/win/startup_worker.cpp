#include "app/win/startup_worker.h"

#include "app/common/index_volumes.h"
#include "app/win/app_state.h"
#include "app/win/companion_request.h"
#include "app/win/restart_with_rights.h"
#include "index/damage_note.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "journal/journal_monitor.h"
#include "platform/messages.h"

namespace {

// What the worker is given: the window it reports to and the flag the
// close sequence sets.
struct WorkerStart {
    HWND window;
    std::atomic<int>* stopRequested;
};

// The close sequence may ask the worker to stop; it does so between steps
// (the scan between its replies, the catch-up between its batches), where
// it holds no lock, so the save and the release that follow never wait on
// it for long.
bool StopRequested(const WorkerStart& start) { return start.stopRequested->load() != 0; }

// Loads the saved index and applies what the journals recorded since its
// save, or builds the index from the volumes. True when the index may be
// searched.
bool LoadOrBuildIndex(const WorkerStart& start) {
    // LoadSavedIndex drops whatever it loaded when any part fails.
    if (LoadSavedIndex()) {
        if (StopRequested(start)) return false;
        // A kept stale index has no journal position to read on from.
        if (StaleIndexInUse) return true;
        // A close during the catch-up ends it at its next batch. Nothing
        // is saved then: the next start loads the same save and reads its
        // journals again from the saved positions.
        CatchUpReport report;
        CatchUpJournals(report, start.stopRequested);
        VolumeDamageCounts damage;
        for (int v = 0; v < kVolumeSlotCount; ++v) {
            damage.unreadableRecords[v] = report.volumes[v].unreadableRecords;
            damage.skippedJournalRecords[v] = report.volumes[v].skippedJournalRecords;
        }
        SetStatusNote(DamageNote(damage));
        return !report.stopped;
    }
    if (StopRequested(start)) return false;
    ExtensionTable.ResetToBuiltIns();
    // A close during the scan ends it at its next reply or step.
    ScanReport report;
    ScanVolumes(report, start.stopRequested);
    VolumeDamageCounts damage;
    for (int v = 0; v < kVolumeSlotCount; ++v) damage.unreadableRecords[v] = report.volumes[v].unreadableRecords;
    SetStatusNote(DamageNote(damage));
    return !report.stopped;
}

DWORD WINAPI StartupWorker(LPVOID parameter) {
    const WorkerStart start = *static_cast<const WorkerStart*>(parameter);
    delete static_cast<const WorkerStart*>(parameter);
    const HWND window = start.window;
    SetStatusText(-1, "初始化...");

    // Volumes refused for want of rights: in the window, one offer to start
    // again elevated. The elevated copy takes over; this one ends before it
    // loads, builds or saves anything.
    std::string denied;
    if (ProgramMode == StartMode::Interactive) DiscoverVolumes(denied);
    else DiscoverVolumes();
    if (OfferRestartWithRights(denied)) {
        PostMessageW(window, WM_QUIT, 0, 0);
        PostMessageW(window, WM_WORKER_DONE, 0, 0);
        return 0;
    }
    const bool ready = !StopRequested(start) && LoadOrBuildIndex(start) && !StopRequested(start);
    if (ready) IndexReady = 1;

    switch (ProgramMode) {
        case StartMode::Interactive:
            // The first search runs on the window thread, like every other.
            // The monitors follow it; a close that came meanwhile starts
            // none (none at all over a kept stale index).
            if (ready) JournalMonitors.Shown().RequestRefresh();
            if (ready && !StopRequested(start)) StartJournalMonitors();
            break;
        case StartMode::RefreshIndex:
            if (IndexReady && !StaleIndexInUse) SaveIndex();
            PostMessageW(window, WM_QUIT, 0, 0);
            break;
        case StartMode::CompanionRequest:
            if (ready) RunCompanionRequest();
            PostMessageW(window, WM_QUIT, 0, 0);
            break;
        default:
            PostMessageW(window, WM_QUIT, 0, 0);
            break;
    }
    PostMessageW(window, WM_WORKER_DONE, 0, 0);
    return 0;
}

}  // namespace

// The companion export's directory walk goes one call deeper per folder
// level, about half a kilobyte each, and a path of 32,767 units can be some
// 16,000 levels deep: more than the program's default 2 MB. Only reserved:
// pages are committed as the stack grows.
constexpr SIZE_T kWorkerStackReserve = SIZE_T{16} << 20;

HANDLE StartStartupWorker(HWND window, std::atomic<int>& stopRequested) {
    stopRequested = 0;
    auto* start = new WorkerStart{window, &stopRequested};
    HANDLE worker = CreateThread(nullptr, kWorkerStackReserve, StartupWorker, start,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!worker) delete start;
    return worker;
}

void StopStartupWorker(HANDLE worker, std::atomic<int>& stopRequested) {
    if (!worker) return;
    stopRequested = 1;
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1) break;  // ended, or the handle failed
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // serves the sends
    }
}
