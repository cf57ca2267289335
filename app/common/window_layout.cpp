/*
 * Turns the window's size and dots per inch into rectangles, a sideways shift and column widths,
 * all in integer arithmetic. LayOutMain and PlaceDirectoryList send the 96-dpi constants through
 * ScaleForDpi, while positions that come from the window are used as they are. No state is kept
 * between calls.
 */
#include "app/common/window_layout.h"

int ScaleForDpi(int pixels, int dpi) {
    if (dpi <= 0) dpi = 96;
    // Adding 48, half of 96, rounds to the nearest pixel: 3 at 120 dpi gives 408 / 96 = 4, where
    // plain division would give 3.
    return (pixels * dpi + 48) / 96;
}

MainLayout LayOutMain(OpenPanel panel, int clientWidth, int statusBarTop, int listX, int dpi) {
    const auto scale = [dpi](int pixels) { return ScaleForDpi(pixels, dpi); };
    const int top = scale(panel == OpenPanel::Directories ? kEditTopDirectoryPanel
                          : panel == OpenPanel::Filters   ? kEditTopFilterPanel
                                                          : kEditTopNoPanel);
    MainLayout layout;
    const int margin = scale(kEditMargin);
    layout.edit = {margin, top, clientWidth - 2 * margin, scale(kEditHeight)};
    const int listTop = top + scale(kListGapBelowEdit);
    // A window shorter than the panels gives an empty list, not a negative one.
    const int listHeight = statusBarTop > listTop ? statusBarTop - listTop : 0;
    layout.resultList = {listX, listTop, clientWidth, listHeight};
    return layout;
}

PixelRect PlaceDirectoryList(const PixelRect& current, int clientWidth, int minimumX, int dpi) {
    const int x = current.x > minimumX ? current.x : minimumX;
    const int width = clientWidth - ScaleForDpi(kDirectoryListRightMargin, dpi) - x;
    return {x, ScaleForDpi(kDirectoryListTop, dpi), width > 0 ? width : 0, current.height};
}

int FilterPanelShift(int clientWidth, int buttonX, int buttonWidth) {
    // Negative means left: a button 100 wide at 400 in a client area of 800 gives 350 - 400 = -50.
    return (clientWidth - buttonWidth) / 2 - buttonX;
}

ColumnWidths FitResultColumns(int listWidth, const ColumnWidths& natural, int minimum) {
    constexpr int kName = 0, kDirectory = 2;
    ColumnWidths fit = natural;
    if (minimum < 0) minimum = 0;
    long long fixed = 0;
    for (int i = 0; i < kFitColumnCount; ++i)
        if (i != kName && i != kDirectory) fixed += natural.width[i] > 0 ? natural.width[i] : 0;
    const long long room = listWidth - 2LL * minimum;
    if (fixed > room) {
        long long given = 0;
        for (int i = 0; i < kFitColumnCount; ++i) {
            if (i == kName || i == kDirectory) continue;
            const long long w = natural.width[i] > 0 ? natural.width[i] : 0;
            // Rounding down keeps the six within room. Six columns of 100 in a list of 400 with
            // minimum 50 get 100 * 300 / 600 = 50 each.
            fit.width[i] = room > 0 ? static_cast<int>(w * room / fixed) : 0;
            given += fit.width[i];
        }
        fixed = given;
    }
    long long spare = listWidth - fixed;
    // Happens only when the list is narrower than two minimums; the six are then 0 and the total
    // runs past the list.
    if (spare < 2LL * minimum) spare = 2LL * minimum;
    fit.width[kName] = static_cast<int>(spare * 2 / 5);
    if (fit.width[kName] < minimum) fit.width[kName] = minimum;
    fit.width[kDirectory] = static_cast<int>(spare - fit.width[kName]);
    if (fit.width[kDirectory] < minimum) fit.width[kDirectory] = minimum;
    return fit;
}
