/*
 * Checks the pixel arithmetic of the main window and of the result list's columns without creating
 * a window: sizes go in, and the returned rectangles or widths are compared with worked numbers.
 * LayOutMain stacks the edit box and the list under the open panel, while PlaceDirectoryList and
 * FilterPanelShift position parts inside the panels. FitResultColumns divides the list's width
 * among its columns. Tests that pass no dpi expect the unscaled sizes.
 */
#include <gtest/gtest.h>

#include "app/common/window_layout.h"

namespace {

// In each row the list starts 22 pixels below the top of the edit box: 20 for the box and 2 for
// the gap, as in 145 + 22 = 167.
TEST(WindowLayout, EditAndListFollowTheOpenPanel) {
    struct Case {
        OpenPanel panel;
        int editTop;
        int listTop;
    } cases[] = {
        {OpenPanel::None, 2, 24},
        {OpenPanel::Filters, 145, 167},
        {OpenPanel::Directories, 170, 192},
    };
    for (const Case& c : cases) {
        const MainLayout layout = LayOutMain(c.panel, 1000, 700, 0);
        EXPECT_EQ(layout.edit.x, 3);
        EXPECT_EQ(layout.edit.y, c.editTop);
        // The margin of 3 is taken off both sides: 1000 - 2 * 3.
        EXPECT_EQ(layout.edit.width, 994);
        EXPECT_EQ(layout.edit.height, 20);
        EXPECT_EQ(layout.resultList.y, c.listTop);
        EXPECT_EQ(layout.resultList.width, 1000);
        EXPECT_EQ(layout.resultList.y + layout.resultList.height, 700);  // down to the status bar
    }
}

TEST(WindowLayout, SizesScaleWithTheScreen) {
    // At 144 dpi each size is multiplied by 1.5 and halves round up: 145 becomes 217.5, then 218,
    // and the margin 3 becomes 5. The list top still adds up: 218 + 30 + 3 = 251. At 192 dpi
    // everything doubles.
    struct Case {
        OpenPanel panel;
        int dpi, editTop, margin, height, listTop;
    } cases[] = {
        {OpenPanel::None, 144, 3, 5, 30, 36},
        {OpenPanel::Filters, 144, 218, 5, 30, 251},
        {OpenPanel::Directories, 192, 340, 6, 40, 384},
        {OpenPanel::Filters, 0, 145, 3, 20, 167},  // no DPI known: 96
    };
    for (const Case& c : cases) {
        const MainLayout layout = LayOutMain(c.panel, 1000, 700, 0, c.dpi);
        EXPECT_EQ(layout.edit.y, c.editTop) << c.dpi;
        EXPECT_EQ(layout.edit.x, c.margin) << c.dpi;
        EXPECT_EQ(layout.edit.width, 1000 - 2 * c.margin) << c.dpi;
        EXPECT_EQ(layout.edit.height, c.height) << c.dpi;
        EXPECT_EQ(layout.resultList.y, c.listTop) << c.dpi;
        EXPECT_EQ(layout.resultList.y + layout.resultList.height, 700) << c.dpi;
    }
}

// With this panel open the list would start at 192, below a client area only 100 high, so its
// height stops at 0 instead of going negative. The x of 7 is handed through unchanged.
TEST(WindowLayout, ListKeepsItsXAndNeverGetsNegative) {
    const MainLayout layout = LayOutMain(OpenPanel::Directories, 300, 100, 7);
    EXPECT_EQ(layout.resultList.x, 7);
    EXPECT_EQ(layout.resultList.height, 0);
}

TEST(WindowLayout, DirectoryListAndFilterShift) {
    // The y of 300 and the width of 700 are replaced: the list moves up to 3 and stretches to 975,
    // so its width becomes 975 - 64 = 911.
    const PixelRect placed = PlaceDirectoryList({64, 300, 700, 150}, 1000);
    EXPECT_EQ(placed.x, 64);
    EXPECT_EQ(placed.y, 3);
    EXPECT_EQ(placed.x + placed.width, 975);
    EXPECT_EQ(placed.height, 150);
    // 50 - 25 leaves the right edge at 25, left of x = 64, so the width is held at 0.
    EXPECT_EQ(PlaceDirectoryList({64, 300, 700, 150}, 50).width, 0);
    // Buttons ending at x = 102: the list starts right of them.
    const PixelRect clear = PlaceDirectoryList({64, 300, 700, 150}, 1000, 108);
    EXPECT_EQ(clear.x, 108);
    EXPECT_EQ(clear.x + clear.width, 975);
    // The last argument is a lower limit for x: 64 is pushed to 108, but 120 already lies beyond
    // it and stays.
    EXPECT_EQ(PlaceDirectoryList({120, 300, 700, 150}, 1000, 108).x, 120);
    // A 480-pixel button at x = 158 centred in 1000 pixels moves by 102.
    EXPECT_EQ(FilterPanelShift(1000, 158, 480), 102);
    EXPECT_EQ(158 + FilterPanelShift(1000, 158, 480), (1000 - 480) / 2);
}

TEST(WindowLayout, DirectoryListTopAndRightMarginScaleWithDpi) {
    struct Case {
        int dpi, top, right;
    } cases[] = {
        {96, 3, 975},   // 100%: 3 px down, 25 px before the edge
        {120, 4, 969},  // 125%: 3.75 and 31.25 rounded
        {144, 5, 962},  // 150%: 4.5 and 37.5 round up
        {192, 6, 950},  // 200%
        {0, 3, 975},    // no dpi known: 96
    };
    for (const Case& c : cases) {
        // Only the top and the right margin are scaled. At 144 dpi the margin of 25 becomes 38,
        // which puts the right edge at 1000 - 38 = 962.
        const PixelRect placed = PlaceDirectoryList({64, 300, 700, 150}, 1000, 0, c.dpi);
        EXPECT_EQ(placed.y, c.top) << c.dpi;
        EXPECT_EQ(placed.x + placed.width, c.right) << c.dpi;
        EXPECT_EQ(placed.x, 64) << c.dpi;        // the dialog's x, already scaled
        EXPECT_EQ(placed.height, 150) << c.dpi;  // likewise the height
    }
    // At 200% a client narrower than the doubled margin leaves no width.
    EXPECT_EQ(PlaceDirectoryList({64, 300, 700, 150}, 100, 0, 192).width, 0);
}

// The result is pixels * dpi / 96 with halves rounded up: 6 at 120 is 7.5 and gives 8, while 1 at
// 120 is 1.25 and stays 1. A negative dpi leaves the size as it was.
TEST(WindowLayout, ScaleForDpiRoundsToTheNearestPixel) {
    struct Case {
        int pixels, dpi, scaled;
    } cases[] = {
        {6, 96, 6}, {6, 120, 8}, {6, 144, 9}, {25, 144, 38}, {3, 144, 5}, {1, 120, 1}, {10, -5, 10}, {0, 144, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleForDpi(c.pixels, c.dpi), c.scaled) << c.pixels << " at " << c.dpi;
}

}  // namespace

namespace {

// Adds up all the columns, to compare with the list's width.
int Total(const ColumnWidths& w) {
    int total = 0;
    for (int x : w.width) total += x;
    return total;
}

TEST(ResultColumns, NameAndDirectoryTakeTheSpareWidth) {
    // The six fixed columns take 50 + 80 + 3 * 150 + 100 = 680. The two 999s would spoil the sums
    // below if they were used.
    const ColumnWidths natural{{999, 50, 999, 80, 150, 150, 150, 100}};  // name and directory are ignored
    struct Case {
        int listWidth, name, directory;
    } cases[] = {
        {1000, 128, 192},   // 1000 - 680 = 320 shared 2:3
        {1680, 400, 600},
        {1001, 128, 193},   // the odd pixel goes to the directory
    };
    for (const Case& c : cases) {
        const ColumnWidths fit = FitResultColumns(c.listWidth, natural, 60);
        // For 1001 the spare width is 321; two fifths is 128.4, cut to 128, and the directory
        // takes the remaining 193.
        EXPECT_EQ(fit.width[0], c.name) << c.listWidth;
        EXPECT_EQ(fit.width[2], c.directory) << c.listWidth;
        EXPECT_EQ(fit.width[4], 150) << c.listWidth;  // the others keep theirs
        EXPECT_EQ(Total(fit), c.listWidth) << c.listWidth;
    }
}

TEST(ResultColumns, EveryColumnShowsInANarrowList) {
    const ColumnWidths natural{{0, 50, 0, 80, 150, 150, 150, 100}};
    // Even 700 is too narrow: the fixed columns want 680 and the two minimums 120, together 800.
    // The fixed ones must shrink, yet none may vanish.
    for (int listWidth : {700, 500, 300}) {
        const ColumnWidths fit = FitResultColumns(listWidth, natural, 60);
        EXPECT_LE(Total(fit), listWidth) << listWidth;
        EXPECT_GE(fit.width[0], 60) << listWidth;
        EXPECT_GE(fit.width[2], 60) << listWidth;
        for (int i : {1, 3, 4, 5, 6, 7}) EXPECT_GT(fit.width[i], 0) << listWidth << " column " << i;
        EXPECT_LT(fit.width[4], 150) << listWidth;
    }
}

// Two minimums of 60 already exceed the 50 available, so here the total may pass the list's width.
// The other columns may fall to 0 but not below.
TEST(ResultColumns, ATinyListKeepsTheMinimumAndNoNegativeWidth) {
    const ColumnWidths natural{{0, 50, 0, 80, 150, 150, 150, 100}};
    const ColumnWidths fit = FitResultColumns(50, natural, 60);
    EXPECT_EQ(fit.width[0], 60);
    EXPECT_EQ(fit.width[2], 60);
    for (int w : fit.width) EXPECT_GE(w, 0);
}

}  // namespace
