// Where the main window's parts go for a client area, in pixels: the search
// box under whichever panel is open, the result list below it down to the
// status bar, and the panels' own moves. Plain arithmetic so that it can be
// checked without a window system.
#pragma once

enum class OpenPanel { None, Directories, Filters };

struct PixelRect {
    int x, y, width, height;
};

// Top of the search box for each panel state.
constexpr int kEditTopNoPanel = 2;
constexpr int kEditTopFilterPanel = 145;
constexpr int kEditTopDirectoryPanel = 170;
constexpr int kEditHeight = 20;
constexpr int kEditMargin = 3;
constexpr int kListGapBelowEdit = 22;  // from the edit box's top
constexpr int kDirectoryListTop = 3;
constexpr int kDirectoryListRightMargin = 25;

struct MainLayout {
    PixelRect edit;
    PixelRect resultList;
};

// clientWidth and statusBarTop come from the window; listX is the result
// list's current x, which the layout keeps. The pixel sizes above are at
// 96 dots per inch and scale with dpi, as the dialog's font and panels do.
MainLayout LayOutMain(OpenPanel panel, int clientWidth, int statusBarTop, int listX, int dpi = 96);

// A length of 96-dpi pixels at dpi (rounded; a dpi of 0 or less counts as 96).
int ScaleForDpi(int pixels, int dpi);

// The directory scope list keeps its x and height, moves to the top and
// ends 25 pixels before the right edge. The template starts it under the
// panel's buttons, which would hide its check boxes; it starts no further
// left than minimumX (right of the buttons) instead. The top and the right
// margin are 96-dpi pixels and scale with dpi; x, minimumX and the height
// come from the dialog, already scaled.
constexpr int kDirectoryListGap = 6;
PixelRect PlaceDirectoryList(const PixelRect& current, int clientWidth, int minimumX = 0, int dpi = 96);

// How far the filter panel's controls move sideways so that the filter
// button (at buttonX, buttonWidth) is centred in the client area.
int FilterPanelShift(int clientWidth, int buttonX, int buttonWidth);

// The result list's eight column widths for a list's inner width. The six
// other columns take their natural widths (what their texts need, or what
// the user dragged them to); the name and directory columns share what is
// left, two fifths and three fifths, each at least minimum. When that does
// not fit, the six shrink in proportion, so that every column shows.
constexpr int kFitColumnCount = 8;
struct ColumnWidths {
    int width[kFitColumnCount];
};
ColumnWidths FitResultColumns(int listWidth, const ColumnWidths& natural, int minimum);
