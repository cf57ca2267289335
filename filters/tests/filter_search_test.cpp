// The filter pass between searches: after it the list keeps the filtered
// results, a journal change that matches the query does not bring the
// search back, and the next edit of the query does.
#include <gtest/gtest.h>

#include "filters/filter_ctrl.h"
#include "platform/ntfs_controls.h"
#include "search/tests/index_fixture.h"

using namespace search_test;

TEST(FilterAndSearch, SearchingStaysSuspendedUntilTheQueryIsEdited) {
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* d = index.AddRoot(3);
    FileRecord* big = index.AddFile(d, u"report big.txt");
    index.AddFile(d, u"report small.txt");
    TestWindow window;
    window.SearchFor(u"report");
    ASSERT_EQ(FileResults.GetCount(), 2u);

    CFilterCtrl filter;
    filter.SetDetailsReader([big](int, uint32_t number, bool wantSize, FileDetails& out) {
        out.hasTimes = out.hasAttributes = true;
        out.attributes = kFileAttributeArchive;
        out.hasSize = wantSize;
        out.size = number == big->RecordNumber() ? 5000 : 10;
        return true;
    });
    filter.SetSizeFilter(true);
    FilterPanel panel;
    panel.sizeText = "1";
    panel.sizeCompare = kSizeGreaterOrEqual;  // 1 KB and more
    PanelNotice notice;
    ASSERT_EQ(filter.Apply(panel, notice), 1);
    ForgetLastRun(window.session);  // the window's step after a filter pass
    EXPECT_EQ(FileNames(), std::vector<u16string>{u"report big.txt"});

    // A journal change that matches the query asks for a refresh: the
    // search does not run, the filtered list stays.
    index.AddFile(d, u"report new.txt");
    window.shown->RequestRefresh();
    window.RunPendingRefresh();
    window.SearchFor(u"report");
    EXPECT_EQ(FileNames(), std::vector<u16string>{u"report big.txt"});
    EXPECT_TRUE(filter.FilteredView());

    // The next edit, even one that leaves the query as it was (a blank
    // typed after it): searching resumes over the whole index.
    filter.EndFilteredView();
    window.SearchFor(u"report ");
    EXPECT_EQ(FileResults.GetCount(), 3u);
    EXPECT_FALSE(filter.FilteredView());
    IndexReady = 0;
}
