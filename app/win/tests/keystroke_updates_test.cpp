#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/win/main_window.h"
#include "app/win/paused_drawing.h"
#include "app/win/result_list.h"

// What a keystroke updates besides the search (the status bar's parts and
// the result list's count) shows the right thing and leaves alone what
// stays the same: each update repaints at once, milliseconds under Wine.

namespace {

// How many SB_SETTEXTW reached the bar, per part.
int sentTexts[3];
int sentCounts;  // LVM_SETITEMCOUNT that reached the list

LRESULT CALLBACK CountTexts(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == SB_SETTEXTW && LOWORD(wParam) < 3) ++sentTexts[LOWORD(wParam)];
    return DefSubclassProc(bar, message, wParam, lParam);
}

LRESULT CALLBACK CountItemCounts(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == LVM_SETITEMCOUNT) ++sentCounts;
    return DefSubclassProc(list, message, wParam, lParam);
}

std::wstring PartText(HWND bar, int part) {
    wchar_t text[256] = {};
    SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
    return text;
}

class StatusParts : public testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        parent_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        window_.statusBar = CreateStatusWindowW(WS_CHILD, L"", parent_, 1);
        ASSERT_NE(window_.statusBar, nullptr);
        int edges[3] = {200, 400, -1};
        SendMessageW(window_.statusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
        ASSERT_TRUE(SetWindowSubclass(window_.statusBar, CountTexts, 1, 0));
        for (int& sent : sentTexts) sent = 0;
    }
    void TearDown() override {
        if (window_.statusBar) RemoveWindowSubclass(window_.statusBar, CountTexts, 1);
        if (parent_) DestroyWindow(parent_);
        window_.statusBar = nullptr;
    }

    MainWindow window_;
    HWND parent_ = nullptr;
};

// Each step: the search time to show (or a sort's progress text), the text
// the time part must show after it, and whether the bar was sent a text.
TEST_F(StatusParts, TheTimePartShowsEachTextAndSkipsAnUnchangedOne) {
    struct Step {
        double ms;
        const wchar_t* progress;  // set instead of the time when given
        const wchar_t* shown;
        bool sent;
    } steps[] = {
        {12.0, nullptr, L"搜索用时 12 毫秒", true},
        {12.3, nullptr, L"搜索用时 12 毫秒", false},  // rounds to the text shown
        {13.0, nullptr, L"搜索用时 13 毫秒", true},
        {0, L"正在排序 50%", L"正在排序 50%", true},
        {13.0, nullptr, L"搜索用时 13 毫秒", true},  // the time again after the progress
        {13.0, nullptr, L"搜索用时 13 毫秒", false},
    };
    for (const Step& step : steps) {
        const int before = sentTexts[kStatusTimePart];
        if (step.progress) {
            window_.SetWindowStatusPart(kStatusTimePart, step.progress);
        } else {
            window_.lastSearchMs = step.ms;
            window_.ShowSearchTime();
        }
        EXPECT_EQ(PartText(window_.statusBar, kStatusTimePart), step.shown);
        EXPECT_EQ(sentTexts[kStatusTimePart] - before, step.sent ? 1 : 0) << step.ms;
    }
}

TEST_F(StatusParts, ThePartsKeepTheirOwnTexts) {
    window_.SetWindowStatusPart(kStatusSelectedPart, L"已选中 0 项");
    window_.SetWindowStatusPart(kStatusTimePart, L"已选中 0 项");  // the same text, another part
    EXPECT_EQ(PartText(window_.statusBar, kStatusSelectedPart), L"已选中 0 项");
    EXPECT_EQ(PartText(window_.statusBar, kStatusTimePart), L"已选中 0 项");
    EXPECT_EQ(sentTexts[kStatusSelectedPart], 1);
    EXPECT_EQ(sentTexts[kStatusTimePart], 1);
    EXPECT_EQ(sentTexts[kStatusCountPart], 0);
}

// Each step: the new result count, and whether the list had to be told.
TEST(ResultCount, TheListHoldsEachCountAndAnEmptyListStaysAsItIs) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_OVERLAPPEDWINDOW | LVS_REPORT | LVS_OWNERDATA, 0, 0, 400,
                                300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(SetWindowSubclass(list, CountItemCounts, 1, 0));
    ResultList results;
    results.hwnd = list;
    struct Step {
        int count;
        bool sent;
    } steps[] = {
        {0, false},  // empty at the start
        {5, true},
        {5, true},  // the same count of other rows: redrawn
        {-1, true},  // nothing to show: emptied
        {0, false},
        {1000000, true},
        {0, true},
    };
    for (const Step& step : steps) {
        const int before = sentCounts;
        const uint32_t generation = results.generation;
        results.SetItemCount(step.count);
        EXPECT_EQ(ListView_GetItemCount(list), step.count < 0 ? 0 : step.count) << step.count;
        EXPECT_EQ(sentCounts - before, step.sent ? 1 : 0) << step.count;
        EXPECT_NE(results.generation, generation) << "the cached row is stale after every new count";
    }
    RemoveWindowSubclass(list, CountItemCounts, 1);
    DestroyWindow(list);
}

// Whether the window holds a region still to be painted.
bool PaintPending(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != FALSE; }

// A shown child window, painted and validated, for the tests below. They
// share one shown top-level window: showing one takes Wine seconds without
// a window manager.
HWND ShownWindow(const wchar_t* className, DWORD style) {
    static HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                         600, 400, nullptr, nullptr, nullptr, nullptr);
    if (!parent) return nullptr;
    HWND window = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 500, 300, parent, nullptr,
                                  nullptr, nullptr);
    if (window) {
        UpdateWindow(window);
        ValidateRect(window, nullptr);
    }
    return window;
}

int paints;  // WM_PAINT that reached the window under test
LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_PAINT) ++paints;
    return DefSubclassProc(window, message, wParam, lParam);
}

// While drawing is held, an update paints nothing; afterwards the window is
// as visible as it was, with a paint to come only if something changed.
TEST(PausedDrawing, HoldsPaintsAndLeavesOnePaintForAChange) {
    struct Case {
        bool visible;
        bool changed;
        bool pendingAfter;
    } cases[] = {
        {true, true, true},
        {true, false, false},
        {false, true, false},  // a hidden window is neither shown nor painted
    };
    for (const Case& c : cases) {
        HWND window = ShownWindow(L"STATIC", 0);
        ASSERT_NE(window, nullptr);
        if (!c.visible) ShowWindow(window, SW_HIDE);
        ASSERT_TRUE(SetWindowSubclass(window, CountPaints, 1, 0));
        paints = 0;
        {
            PausedDrawing paused(window);
            InvalidateRect(window, nullptr, TRUE);
            UpdateWindow(window);
            EXPECT_EQ(paints, 0) << c.visible << c.changed;
            if (c.changed) paused.Changed();
        }
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible) << c.visible << c.changed;
        EXPECT_EQ(PaintPending(window), c.pendingAfter) << c.visible << c.changed;
        UpdateWindow(window);
        EXPECT_EQ(paints, c.pendingAfter ? 1 : 0) << c.visible << c.changed;
        RemoveWindowSubclass(window, CountPaints, 1);
        DestroyWindow(window);
    }
}

// What waited to be painted when the pause began, in the window or in a
// child of it (a header's new sort arrow), is painted after it.
TEST(PausedDrawing, PaintsWhatWaitedBeforeThePause) {
    for (const bool inChild : {false, true}) {
        HWND window = ShownWindow(L"STATIC", WS_CLIPCHILDREN);
        ASSERT_NE(window, nullptr);
        HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, window, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        UpdateWindow(window);
        UpdateWindow(child);
        HWND waiting = inChild ? child : window;
        InvalidateRect(waiting, nullptr, TRUE);
        { PausedDrawing paused(window); }
        EXPECT_TRUE(PaintPending(waiting)) << inChild;
        DestroyWindow(window);
    }
}

// Counts that grow, shrink, empty and fill a shown list: each time the list
// holds the count, its scroll bar's range follows it, and its rows are left
// to paint.
TEST(ResultCount, AShownListKeepsItsScrollBarAndRepaintsItsRows) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND list = ShownWindow(WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA);
    ASSERT_NE(list, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 200;
    column.pszText = const_cast<wchar_t*>(L"文件名");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    ResultList results;
    results.hwnd = list;
    for (const int count : {3, 100000, 2, 0, 1000000, 5}) {
        UpdateWindow(list);
        results.SetItemCount(count);
        EXPECT_TRUE(IsWindowVisible(list)) << count;
        EXPECT_EQ(ListView_GetItemCount(list), count);
        EXPECT_TRUE(PaintPending(list)) << count;
        const bool barShown = (GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) != 0;
        EXPECT_EQ(barShown, count > ListView_GetCountPerPage(list)) << count;
        if (barShown) {
            SCROLLINFO bar{};
            bar.cbSize = sizeof bar;
            bar.fMask = SIF_RANGE;
            ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &bar));
            EXPECT_EQ(bar.nMax, count - 1);
        }
    }
    DestroyWindow(list);
}

}  // namespace
