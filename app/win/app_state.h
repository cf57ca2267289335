// The window program's process-wide state: the mode chosen by the command
// line, the companion request, the window handles and the panel flags.
// The search's own flags (options, IndexReady, CommandLineMode) live in
// search/search_state.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "app/common/command_line.h"

// Sent by the index loader from the start-up worker: wParam = year * 100 +
// month, lParam = day * 100 + hour of the last scan.
constexpr UINT WM_SCAN_REMINDER = WM_APP + 267;  // 33035
// Posted by any thread when a search refresh is due (see search/run_search.h).
constexpr UINT WM_SEARCH_REFRESH = WM_APP + 268;
// Posted by the start-up worker when its sequence is over.
constexpr UINT WM_WORKER_DONE = WM_APP + 269;

constexpr int kRequestDirectoryUnits = 260;

extern StartMode ProgramMode;
extern std::atomic<int> RefreshIndexMode;
// Set by "/fldb" and by Yes to the scan reminder; read by the index loader.
extern std::atomic<int> RescanIfStale;
// The filter pass's output is shown; the next edit goes back to searching.
extern std::atomic<int> FilteredView;

extern int32_t RequestNumber;
extern int32_t PageNumber;
extern char16_t RequestDirectory[kRequestDirectoryUnits];

extern HWND MainWindow;
extern HWND StatusBar;
extern HWND ResultList;
extern HWND SearchEdit;
extern HICON AppIcon;
// The start-up worker while it runs; the window thread closes the handle.
extern HANDLE WorkerThread;
// Asked of a running worker by the close sequence; it stops at its next step.
extern std::atomic<int> WorkerStopRequested;

extern int DirPanelOpen;
extern int FilterPanelOpen;

inline bool IsInteractive() { return ProgramMode == StartMode::Interactive; }
