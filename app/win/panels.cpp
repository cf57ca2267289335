/*
 * Places, shows and hides two groups of dialog controls held in static tables. SetUpPanels has to
 * run first, once the controls exist: until it fills in the handles, the other functions skip
 * every entry. Positions are worked out from the stored rectangles, not from where a control
 * stands now, so repeated resizing never adds up. Neither group checks the other; the caller hides
 * one before showing the other.
 */
#include "app/win/panels.h"

#include "app/common/window_layout.h"
#include "app/win/resource_ids.h"

namespace {

struct PanelControl {
    int id;
    HWND window;
    RECT templateRect;  // client pixels, as the dialog manager placed it
};

PanelControl directoryControls[] = {
    {IDC_DIR_LIST, nullptr, {}},       {IDC_DIR_ADD, nullptr, {}},          {IDC_DIR_REMOVE, nullptr, {}},
    {IDC_DIR_REMOVE_ALL, nullptr, {}}, {IDC_DIR_TICK_VOLUMES, nullptr, {}},
};

// The filter panel's controls in the order the filter object takes them.
PanelControl filterControls[] = {
    {IDC_FILTER_SIZE_ON, nullptr, {}},       {IDC_FILTER_SIZE_OP, nullptr, {}},
    {IDC_FILTER_SIZE_VALUE, nullptr, {}},    {IDC_FILTER_SIZE_UNIT, nullptr, {}},
    {IDC_FILTER_DATE_ON, nullptr, {}},       {IDC_FILTER_DATE_KIND, nullptr, {}},
    {IDC_FILTER_BEFORE, nullptr, {}},        {IDC_FILTER_BEFORE_DATE, nullptr, {}},
    {IDC_FILTER_AFTER, nullptr, {}},         {IDC_FILTER_AFTER_DATE, nullptr, {}},
    {IDC_FILTER_BETWEEN, nullptr, {}},       {IDC_FILTER_BETWEEN_FROM, nullptr, {}},
    {IDC_FILTER_BETWEEN_TO, nullptr, {}},    {IDC_FILTER_ATTRIBUTES_ON, nullptr, {}},
    {IDC_FILTER_NORMAL, nullptr, {}},        {IDC_FILTER_HIDDEN, nullptr, {}},
    {IDC_FILTER_SYSTEM, nullptr, {}},        {IDC_FILTER_APPLY, nullptr, {}},
};

// With SWP_NOZORDER the null insert-after argument in the calls below is ignored, and
// SWP_NOACTIVATE keeps a move from activating the control.
constexpr UINT kPlaceFlags = SWP_NOACTIVATE | SWP_NOZORDER;

// A control missing from the dialog keeps a null handle and an empty rectangle, and later loops
// pass over it.
void Take(HWND window, PanelControl& control) {
    control.window = GetDlgItem(window, control.id);
    RECT r{};
    if (control.window) {
        GetWindowRect(control.window, &r);
        // Maps both corners from screen to client coordinates, which SetWindowPos expects for a
        // child window.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    }
    control.templateRect = r;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

template <size_t N>
void HideAll(PanelControl (&controls)[N]) {
    for (PanelControl& c : controls)
        if (c.window) ShowWindow(c.window, SW_HIDE);
}

}  // namespace

void SetUpPanels(HWND window) {
    for (PanelControl& c : directoryControls) Take(window, c);
    for (PanelControl& c : filterControls) Take(window, c);
}

void ShowDirectoryPanel(int clientWidth) {
    // The rightmost button edge counts: with edges at 90 and 120, PlaceDirectoryList gets 120 plus
    // the gap.
    int buttonsRight = 0;
    for (const PanelControl& c : directoryControls)
        if (c.window && c.id != IDC_DIR_LIST && c.templateRect.right > buttonsRight) buttonsRight = c.templateRect.right;
    for (PanelControl& c : directoryControls) {
        if (!c.window) continue;
        const RECT& t = c.templateRect;
        if (c.id == IDC_DIR_LIST) {
            const PixelRect placed = PlaceDirectoryList({t.left, t.top, Width(t), Height(t)}, clientWidth,
                                                        buttonsRight + kDirectoryListGap);
            SetWindowPos(c.window, nullptr, placed.x, placed.y, placed.width, placed.height, kPlaceFlags);
        } else {
            SetWindowPos(c.window, nullptr, t.left, t.top, Width(t), Height(t), kPlaceFlags);
        }
        ShowWindow(c.window, SW_SHOW);
    }
}

void HideDirectoryPanel() { HideAll(directoryControls); }

void ShowFilterPanel(int clientWidth) {
    // Takes the last table entry, so IDC_FILTER_APPLY must stay at the end.
    const PanelControl& button = filterControls[sizeof filterControls / sizeof filterControls[0] - 1];
    const int shift = FilterPanelShift(clientWidth, button.templateRect.left, Width(button.templateRect));
    for (PanelControl& c : filterControls) {
        if (!c.window) continue;
        const RECT& t = c.templateRect;
        // One shift for the whole group keeps its spacing: lefts of 40 and 100 shifted by 25
        // become 65 and 125.
        SetWindowPos(c.window, nullptr, t.left + shift, t.top, Width(t), Height(t), kPlaceFlags);
        ShowWindow(c.window, SW_SHOW);
    }
}

void HideFilterPanel() { HideAll(filterControls); }
