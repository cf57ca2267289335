#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/win/main_window.h"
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

}  // namespace
