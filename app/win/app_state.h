// The window program's process-wide state: the mode chosen by the command
// line, the companion request, the window handles and the panel flags.
// IndexReady and CommandLineMode live with the index loader
// (index/index_file.h); the search's state is the window's SearchSession
// (app/win/search_link.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/common/command_line.h"

// The window's private messages. WM_SCAN_REMINDER (33035, WM_APP + 267)
// comes from index/scan_reminder.h.
// Posted by any thread when a search refresh is due (see search/run_search.h).
constexpr UINT WM_SEARCH_REFRESH = WM_APP + 268;
// Posted by the start-up worker when its sequence is over.
constexpr UINT WM_WORKER_DONE = WM_APP + 269;
// Posted by a journal monitor after a directory rename: the list items
// wParam..lParam may show paths that changed.
constexpr UINT WM_REDRAW_RESULTS = WM_APP + 270;
// Sent by discovery's row sink from the worker: a row of the scope list.
// wParam = index, lParam = const std::u16string*.
constexpr UINT WM_ADD_SCOPE_ROW = WM_APP + 271;

// RescanIfStale and StaleIndexInUse live with the index loader
// (index/index_file.h), FilteredView with the filter pass.
extern StartMode ProgramMode;
extern std::atomic<int> RefreshIndexMode;

extern int32_t RequestNumber;
extern int32_t PageNumber;
// The directory between the quotes, held whole: cut to a fixed buffer it
// would name another folder (its parent, when the cut falls just after a
// backslash) and the export would answer with that folder's files.
extern std::u16string RequestDirectory;
// The text between the quotes, cut as the edit box cuts a line.
extern std::u16string RequestText;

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
