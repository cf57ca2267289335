// `lumidex search` with the details columns, the filter panel's options and
// the scope list's, end to end on the details fixture image (see
// filters/tests/make_details_fixture.py) as drive D:.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/tests/details_fixture.h"
#include "platform/tests/ntfs_fixtures.h"

namespace {

using ntfs_fixtures::Lines;
using ntfs_fixtures::Quote;
using ntfs_fixtures::RunShell;

const std::string kLumidex = LUMIDEX_BINARY_DIR "/app/lumidex";

// Holds the path of the details image for one test. The image is searched as D:, so the expected
// paths begin with that letter.
class SearchFiltersCommand : public ::testing::Test {
protected:
    // The skip returns before image_ is set, and the test body does not run.
    void SetUp() override {
        const details_fixture::Fixture& f = details_fixture::MadeImage();
        if (!f.skipReason.empty()) GTEST_SKIP() << f.skipReason;
        image_ = f.image;
    }
    // The TZ assignment in front of the command holds for that one process, so the printed times
    // do not depend on the zone of the machine running the test. UTC is the default, and a case
    // can name another zone.
    std::vector<std::string> Search(const std::string& arguments, int& status, const std::string& tz = "UTC") {
        return Lines(RunShell("TZ=" + tz + " " + kLumidex + " search --volume D=" + Quote(image_) + " " + arguments +
                                  " 2>/dev/null",
                              status));
    }
    std::string image_;
};

}  // namespace

TEST_F(SearchFiltersCommand, DetailsShowTheListsCells) {
    // Empty lines here mean that the row is not compared whole; one row is still required, and
    // parts of it are checked below.
    struct Case {
        std::string tz, query;
        std::vector<std::string> lines;
    };
    // After the path and size come the created, modified and accessed times, then the type. In
    // Shanghai, eight hours ahead, 12:00 becomes 20:00 and 23:59 on 31 December 1969 becomes 7:59
    // on the next day, in 1970.
    const Case cases[] = {
        {"UTC", "old.txt",
         {"D:\\old.txt\t9 B\t1950年6月1日 12时0分\t1969年12月31日 23时59分\t1601年1月1日 0时0分\t[普通]文件"}},
        {"Asia/Shanghai", "old.txt",
         {"D:\\old.txt\t9 B\t1950年6月1日 20时0分\t1970年1月1日 7时59分\t1601年1月1日 8时5分\t[普通]文件"}},  // 1601 in local mean time
        {"UTC", "future.txt",
         {"D:\\future.txt\t9 B\t2038年1月19日 3时14分\t2100年12月31日 23时59分\t2200年1月1日 0时0分\t[普通]文件"}},
        // The size of the grown file, not the 10 bytes its $FILE_NAME keeps.
        {"UTC", "grown.bin", {}},
        {"UTC", "hidden-system.txt", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        int status = -1;
        const std::vector<std::string> lines = Search("--details " + Quote(c.query), status, c.tz);
        EXPECT_EQ(status, 0);
        if (!c.lines.empty()) EXPECT_EQ(lines, c.lines);
        // Guards the reads of lines[0] that follow.
        ASSERT_EQ(lines.size(), 1u);
        // 100010 bytes / 1024 = 97.666, shown as 97.67. The tabs on both sides make the whole cell
        // match.
        if (c.query == "grown.bin") EXPECT_NE(lines[0].find("\t97.67 KB\t"), std::string::npos) << lines[0];
        if (c.query == "hidden-system.txt") EXPECT_NE(lines[0].find("\t[隐藏,系统]文件"), std::string::npos);
    }
    int status = -1;
    const std::vector<std::string> folder = Search("--details --folders sub", status);
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_EQ(folder[0].rfind("D:\\dir1\\sub\t\t", 0), 0u);  // a folder's size cell stays empty
    EXPECT_NE(folder[0].find("[普通]文件夹"), std::string::npos);
}

TEST_F(SearchFiltersCommand, FiltersMapToThePanel) {
    struct Case {
        std::string arguments;
        std::vector<std::string> lines;
    };
    // Size bounds are inclusive at both ends: 100010 as minimum and maximum still finds grown.bin.
    // Time ranges include the start and leave out the end, so 12:00..12:00:01 holds a file created
    // at 12:00:00 while ..12:00 does not. --hidden and --system together accept a folder that has
    // either attribute, and --normal keeps hidden-dir out although its name contains "dir".
    const Case cases[] = {
        {"--min-size 1MB '*.bin'", {"D:\\fragmented.bin", "D:\\sparse.bin"}},
        {"--max-size 100010 '*.bin'", {"D:\\grown.bin"}},             // equal to the bound
        {"--max-size 100009 '*.bin'", {}},
        {"--min-size 100010B --max-size 100010B '*.bin'", {"D:\\grown.bin"}},
        {"--modified ..1970-01-01 '*.txt'", {"D:\\old.txt"}},
        {"--created 1950-06-01T12:00..1950-06-01T12:00:01 '*'", {"D:\\old.txt"}},
        {"--created '1950-06-01 12:00:01..1950-06-01T12:01' '*'", {}},  // the start is the bound, to the second
        {"--created ..1950-06-01T12:00 '*.txt'", {}},                    // "before" leaves the bound out
        {"--created ..2038-01-19T03:14:09 --count '*.txt'", {"0 folders", "10 files"}},
        {"--created ..2038-01-19T03:14:08 --count '*.txt'", {"0 folders", "9 files"}},  // future.txt is the bound
        {"--accessed ..1601-01-02 '*.txt'", {"D:\\old.txt"}},
        {"--hidden '*.txt'", {"D:\\hidden.txt", "D:\\hidden-system.txt"}},
        {"--system '*.txt'", {"D:\\hidden-system.txt", "D:\\system.txt"}},
        {"--hidden --system --folders '*'", {"D:\\$Extend", "D:\\", "D:\\hidden-dir"}},
        {"--normal --folders dir", {"D:\\dir1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        int status = -1;
        EXPECT_EQ(Search(c.arguments, status), c.lines);
        EXPECT_EQ(status, c.lines.empty() ? 1 : 0);  // 1: nothing matched
    }
    // The size filter drops every folder and, with "≥ 0", keeps every file.
    int status = -1;
    // The file count of the unfiltered search is reused as the expected value, so the test need
    // not know how many files the image has.
    const std::vector<std::string> all = Search("--count '*'", status);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Search("--min-size 0 --count '*'", status), (std::vector<std::string>{"0 folders", all[1]}));
}

TEST_F(SearchFiltersCommand, ScopeMapsToTheScopeList) {
    struct Case {
        std::string arguments;
        std::vector<std::string> lines;
    };
    // :nosub keeps only direct children, so dir1:nosub gives sub but not deeper. Drive and folder
    // names match in either case, and forward slashes or a trailing one are accepted. Several
    // scopes add up.
    const Case cases[] = {
        {"--scope 'D:\\dir1' '*'", {"D:\\dir1\\sub\\deeper", "D:\\dir1\\sub"}},  // not dir1 itself
        {"--scope 'D:\\dir1:nosub' '*'", {"D:\\dir1\\sub"}},
        {"--scope 'd:/dir1/sub/' '*'", {"D:\\dir1\\sub\\deeper"}},
        {"--scope 'D:\\dir1' --scope 'D:\\dir1\\sub:nosub' '*'", {"D:\\dir1\\sub\\deeper", "D:\\dir1\\sub"}},
        {"--scope 'D:\\packed' '*.txt'", {"D:\\packed\\text.txt"}},
        {"--scope 'D:\\:nosub' --files text", {}},                                   // only the root's own files
        {"--scope 'D:\\' --files text", {"D:\\packed\\text.txt"}},                   // a whole volume
        {"--scope 'D:\\' --scope 'D:\\packed' --files text", {"D:\\packed\\text.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        int status = -1;
        // An object lying in two scopes must be printed once; a second copy would make the vectors
        // differ.
        EXPECT_EQ(Search(c.arguments, status), c.lines);
        EXPECT_EQ(status, c.lines.empty() ? 1 : 0);  // 1: nothing matched
    }
}

TEST_F(SearchFiltersCommand, RefusalsAreUsageErrors) {
    const char* cases[] = {
        "--created 2999-01-01.. '*'",            // the panel refuses a future start
        "--created 2024-02-01..2024-01-01 '*'",  // a reversed interval
        "--created 2023-02-29.. '*'",            // no such day
        "--min-size 5TB '*'",
        "--min-size 4294967296 '*'",             // the panel's number has 32 bits
        "--modified 2024 '*'",
        "--scope 'D:\\nowhere' '*'",
        "--scope 'E:\\' '*'",
        "--scope relative '*'",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        int status = -1;
        // The search runs inside this check, so the status below is read only after it has been
        // set.
        EXPECT_TRUE(Search(arguments, status).empty());
        EXPECT_EQ(status, 2);
    }
}
