/*
 * Records where the dialog template put each panel control, then shows, places and hides the two
 * groups from those records. SetUp has to run before either panel is shown, because the Show
 * methods compute from the saved rectangles and not from the current positions. Repeated layouts
 * therefore do not add up. Controls the dialog lacks keep a null window and are skipped.
 */
#include "app/win/panels.h"

#include "app/common/window_layout.h"
#include "app/win/resource_ids.h"

namespace {

const int kDirectoryIds[PanelPlaces::kDirectoryControls] = {
    IDC_DIR_LIST, IDC_DIR_ADD, IDC_DIR_REMOVE, IDC_DIR_REMOVE_ALL, IDC_DIR_TICK_VOLUMES,
};

// The apply button must stay last: ShowFilterPanel takes the final entry as the one that decides
// the shift.
const int kFilterIds[PanelPlaces::kFilterControls] = {
    IDC_FILTER_SIZE_ON,    IDC_FILTER_SIZE_OP,      IDC_FILTER_SIZE_VALUE,    IDC_FILTER_SIZE_UNIT,
    IDC_FILTER_DATE_ON,    IDC_FILTER_DATE_KIND,    IDC_FILTER_BEFORE,        IDC_FILTER_BEFORE_DATE,
    IDC_FILTER_AFTER,      IDC_FILTER_AFTER_DATE,   IDC_FILTER_BETWEEN,       IDC_FILTER_BETWEEN_FROM,
    IDC_FILTER_BETWEEN_TO, IDC_FILTER_ATTRIBUTES_ON, IDC_FILTER_NORMAL,       IDC_FILTER_HIDDEN,
    IDC_FILTER_SYSTEM,     IDC_FILTER_APPLY,
};

// Without SWP_NOZORDER the null insert-after handle would raise each control to the top and so
// change the tab order.
constexpr UINT kPlaceFlags = SWP_NOACTIVATE | SWP_NOZORDER;

PanelControl Take(HWND dialog, int id) {
    PanelControl control;
    control.id = id;
    control.window = GetDlgItem(dialog, id);
    if (control.window) {
        GetWindowRect(control.window, &control.templateRect);
        // A count of 2 treats the RECT as its two corner points and turns both from screen into
        // dialog client coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&control.templateRect), 2);
    }
    return control;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

template <size_t N>
void HideAll(PanelControl (&controls)[N]) {
    for (PanelControl& c : controls)
        if (c.window) ShowWindow(c.window, SW_HIDE);
}

}  // namespace

// A second call after a panel was moved would take the moved places for the template's.
void PanelPlaces::SetUp(HWND dialog) {
    for (int i = 0; i < kDirectoryControls; ++i) directory[i] = Take(dialog, kDirectoryIds[i]);
    for (int i = 0; i < kFilterControls; ++i) filter[i] = Take(dialog, kFilterIds[i]);
}

void PanelPlaces::ShowDirectoryPanel(int clientWidth, int dpi) {
    // The list is placed relative to the rightmost button edge: buttons ending at 90 and 110 give
    // 110, to which the scaled gap is added.
    int buttonsRight = 0;
    for (const PanelControl& c : directory)
        if (c.window && c.id != IDC_DIR_LIST && c.templateRect.right > buttonsRight) buttonsRight = c.templateRect.right;
    for (PanelControl& c : directory) {
        if (!c.window) continue;
        const RECT& t = c.templateRect;
        if (c.id == IDC_DIR_LIST) {
            const PixelRect placed = PlaceDirectoryList({t.left, t.top, Width(t), Height(t)}, clientWidth,
                                                        buttonsRight + ScaleForDpi(kDirectoryListGap, dpi), dpi);
            SetWindowPos(c.window, nullptr, placed.x, placed.y, placed.width, placed.height, kPlaceFlags);
        } else {
            SetWindowPos(c.window, nullptr, t.left, t.top, Width(t), Height(t), kPlaceFlags);
        }
        ShowWindow(c.window, SW_SHOW);
    }
}

void PanelPlaces::HideDirectoryPanel() { HideAll(directory); }

void PanelPlaces::ShowFilterPanel(int clientWidth) {
    const PanelControl& button = filter[kFilterControls - 1];
    // One shift serves all controls, so their spacing stays as designed: with a shift of 40,
    // controls at 10 and 200 go to 50 and 240. It is applied to the template position, so a later
    // call with another width starts afresh.
    const int shift = FilterPanelShift(clientWidth, button.templateRect.left, Width(button.templateRect));
    for (PanelControl& c : filter) {
        if (!c.window) continue;
        const RECT& t = c.templateRect;
        SetWindowPos(c.window, nullptr, t.left + shift, t.top, Width(t), Height(t), kPlaceFlags);
        ShowWindow(c.window, SW_SHOW);
    }
}

void PanelPlaces::HideFilterPanel() { HideAll(filter); }
