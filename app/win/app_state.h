// The window program's process-wide state: the mode chosen by the command
// line and the companion request, set once before the window exists. The
// window's own handles and flags, and its search state, live in its
// MainWindow (main_window.h); IndexReady and CommandLineMode live with the
// index loader (index/index_file.h).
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
// (index/index_file.h).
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

inline bool IsInteractive() { return ProgramMode == StartMode::Interactive; }
