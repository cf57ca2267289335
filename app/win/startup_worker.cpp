#include "app/win/startup_worker.h"

#include "app/win/app_state.h"
#include "app/win/search_link.h"
#include "platform/messages.h"
#include "search/search_state.h"

namespace {

bool StopRequested() { return WorkerStopRequested.load() != 0; }

DWORD WINAPI StartupWorker(LPVOID parameter) {
    HWND window = static_cast<HWND>(parameter);
    SetStatusText(-1, "初始化...");

    // The index's own steps (discovery, load, scan, catch-up) run here as
    // the core provides them; each is a point where a close can stop us.
    if (!StopRequested()) IndexReady = 1;

    if (IsInteractive()) {
        if (!StopRequested()) RequestSearchFromAnyThread();
    } else {
        // Refresh and companion modes end through the worker.
        PostMessageW(window, WM_QUIT, 0, 0);
    }
    PostMessageW(window, WM_WORKER_DONE, 0, 0);
    return 0;
}

}  // namespace

HANDLE StartStartupWorker(HWND window) {
    WorkerStopRequested = 0;
    return CreateThread(nullptr, 0, StartupWorker, window, 0, nullptr);
}

void StopStartupWorker() {
    if (!WorkerThread) return;
    WorkerStopRequested = 1;
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &WorkerThread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1) break;  // ended, or the handle failed
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // serves the sends
    }
}
