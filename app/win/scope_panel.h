// The directory settings panel's window side: the scope list view (1020)
// with its check boxes and in-place yes/no box, its four buttons and popup
// menu 102, the folder browser, and the rows discovery adds. The rows'
// logic is CDirFilterList (filters/dir_filter_list.h); the main window
// owns one ScopePanel, and with it the program's scope list.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "filters/dir_filter_list.h"

struct ResultList;

// The list view as CDirFilterList sees it. Ticks are state images 1 and 2;
// setting one makes the list send LVN_ITEMCHANGED to the window at once,
// which takes the tick over (OnItemChanged) before SetTick returns.
class Win32ScopeView final : public ScopeListView {
public:
    HWND list = nullptr;
    int driveIcon = 0;
    int folderIcon = 0;

    void InsertItem(int index, const std::u16string& text, bool volumeImage) override;
    void SetItemText(int row, int column, const std::u16string& text) override;
    std::u16string ItemText(int row) const override;
    void SetTick(int row, bool ticked) override;
    bool Tick(int row) const override;
    void DeleteItem(int row) override;
    int NextSelected(int after) const override;
};

struct ScopePanel {
    HWND owner = nullptr;    // the main window: owner of the folder browser
    HWND list = nullptr;     // control 1020
    HWND cellBox = nullptr;  // the in-place yes/no drop-down list
    Win32ScopeView view;
    CDirFilterList rows;

    // Called by the window initialisation after the result list is set up
    // (it needs the system image list and the icon indexes).
    void SetUp(HWND dialog, const ResultList& icons);
    // WM_ADD_SCOPE_ROW (app/win/app_state.h): the row is added on the
    // window thread.
    void AddRowNow(int index, const std::u16string& text);
    // WM_NOTIFY from control 1020; nonzero when the scope changed.
    int OnNotify(const NMHDR* header);
    // The buttons 1018, 1019, 1043, 1044 and the items of menu 102;
    // nonzero when the scope changed.
    int RunCommand(int id);
    // CBN_SELCHANGE of the in-place yes/no box: the choice takes effect as
    // it is made, and the box closes. Nonzero when the scope changed.
    int OnCellChoice();
    // Any notification from another control closes the in-place box; a
    // choice made in it has taken effect already.
    void HideCellBox();
};
