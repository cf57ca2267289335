/*
 * Turns client-area sizes into pixel rectangles and offsets, holding no state between calls.
 */
#include "app/common/window_layout.h"

MainLayout LayOutMain(OpenPanel panel, int clientWidth, int statusBarTop, int listX) {
    const int top = panel == OpenPanel::Directories ? kEditTopDirectoryPanel
                    : panel == OpenPanel::Filters   ? kEditTopFilterPanel
                                                    : kEditTopNoPanel;
    MainLayout layout;
    layout.edit = {kEditMargin, top, clientWidth - 2 * kEditMargin, kEditHeight};
    // The 22 includes the box's own height of 20, leaving a 2 pixel gap: without a panel the list
    // starts at 24.
    const int listTop = top + kListGapBelowEdit;
    // A window shorter than the panels gives an empty list, not a negative one.
    const int listHeight = statusBarTop > listTop ? statusBarTop - listTop : 0;
    layout.resultList = {listX, listTop, clientWidth, listHeight};
    return layout;
}

PixelRect PlaceDirectoryList(const PixelRect& current, int clientWidth, int minimumX) {
    const int x = current.x > minimumX ? current.x : minimumX;
    // Taken from the clamped x, so a larger minimumX narrows the list instead of moving its right
    // edge.
    const int width = clientWidth - kDirectoryListRightMargin - x;
    return {x, kDirectoryListTop, width > 0 ? width : 0, current.height};
}

int FilterPanelShift(int clientWidth, int buttonX, int buttonWidth) {
    // Negative means left: (400 - 80) / 2 - 200 = -40.
    return (clientWidth - buttonWidth) / 2 - buttonX;
}
