// The main window: a modeless dialog (template 101) with the search box,
// the result list, the status bar and two optional panels. One MainWindow
// owns the dialog's handles and state; its dialog procedure routes every
// message to a handler of it. The start-up worker is started from its
// initialisation in every mode.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "app/common/result_sort.h"
#include "app/win/panels.h"
#include "app/win/result_list.h"
#include "app/win/scope_panel.h"
#include "filters/filter_ctrl.h"
#include "search/search_session.h"

// What makes the window search again: all but an edit set the session's
// refresh flag for the run, so it is not skipped as unchanged.
enum class SearchCause {
    kEdit,        // the edit box changed
    kOptions,     // case, folders or files (optionRefresh)
    kScope,       // the directory scope (scopeRefresh)
    kDueRefresh,  // another thread asked for a refresh (WM_SEARCH_REFRESH, forceRefresh)
};

// The status bar's parts: the count (and the worker's texts), the selected
// rows, the search time.
constexpr int kStatusCountPart = 0;
constexpr int kStatusSelectedPart = 1;
constexpr int kStatusTimePart = 2;

struct MainWindow {
    HWND hwnd = nullptr;
    HWND statusBar = nullptr;
    HWND searchEdit = nullptr;
    HICON icon = nullptr;  // loaded before the dialog, in the interactive mode only

    ResultList results;
    PanelPlaces panels;
    ScopePanel scope;
    CFilterCtrl filter;
    SearchSession search;  // the menu's options and what makes a run skippable
    ResultSort sort;          // the order of the shown results
    bool sortChosen = false;  // a header was clicked: the arrow shows
    double lastSearchMs = 0;  // the status bar's search time
    // What the selection and time parts show: both are set by the window
    // thread alone (the count part takes texts from any thread).
    std::wstring shownSelectedText, shownTimeText;
    bool dirPanelOpen = false;
    bool filterPanelOpen = false;

    // The start-up worker while it runs; the window thread closes the handle.
    HANDLE workerThread = nullptr;
    // Asked of a running worker by the close sequence; it stops at its next step.
    std::atomic<int> workerStopRequested{0};

    // The reminder box runs its own message loop while the worker waits
    // inside its send; a close meanwhile answers it No and runs afterwards.
    bool reminderOpen = false;
    bool closeAfterReminder = false;

    // Message handlers (main_window.cpp).
    void OnInitDialog();
    void OnClose();
    void OnDestroy();
    void OnScanReminder(WPARAM wParam, LPARAM lParam);
    void OnWorkerDone();
    // Lays the window out for the open panel and the client size.
    void LayOut();

    // Commands and notifications (main_commands.cpp).
    void OnCommand(int id, HWND control, int code);
    LRESULT OnNotify(int id, const NMHDR* header);
    void ToggleCaseSensitive();
    void ToggleSearchKind(bool& option, const bool& other, int position);
    void ToggleDirectoryPanel();
    void ToggleFilterPanel();
    void ApplyFilters();

    // The sort by column (window_sort.cpp).
    void OnColumnClick(int column);
    void SortShownResults();
    void ShowSortArrow();

    // The status bar's parts after the count: selected rows, search time
    // (window_status.cpp).
    void LayOutStatusParts();
    void ShowSelectedCount();
    void ShowSearchTime();
    // Sets the selection or time part, unless it shows that text already.
    void SetWindowStatusPart(int part, const std::wstring& text);

    // Keys of the search box and the result list (window_keys.cpp).
    void SetUpKeys();
    void FocusSearchEdit();
    bool OnSearchEditKey(WPARAM key);
    bool OnResultListKey(WPARAM key);

    // The window's side of the search (window_search.cpp): the one place
    // where the window runs it, and the hooks of the journal monitors.
    void Search(SearchCause cause);
    void InstallSearchHooks();
    void RemoveSearchHooks();
};

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The address of the maker's web page from the setting, or empty when none
// is set (nothing is opened then).
std::wstring WebPageAddress();
