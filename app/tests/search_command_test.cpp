// `lumidex search` end to end: the demo NTFS image scanned as drive C:,
// queries as typed into the window, full paths printed folders first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/ntfs_fixtures.h"

namespace {

using ntfs_fixtures::Lines;
using ntfs_fixtures::Quote;
using ntfs_fixtures::RunShell;

// Adjacent string literals join at compile time, so LUMIDEX_BINARY_DIR must itself be a literal.
const std::string kLumidex = LUMIDEX_BINARY_DIR "/app/lumidex";

// The image is made once and shared by the tests of the suite, which only search it. When it could
// not be made, image_ stays empty and each test is skipped with the reason in why_.
class SearchCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { image_ = ntfs_fixtures::MakeImage("demo", "demo.img", why_); }
    // A skip in SetUp keeps the test body from running, so no search starts without an image.
    void SetUp() override {
        if (image_.empty()) GTEST_SKIP() << why_;
    }
    // The arguments go in unquoted, so a case can hold several options and must quote its own
    // wildcards. Only the image path is quoted here.
    std::string Search(const std::string& arguments, int& status) {
        return RunShell(kLumidex + " search --volume C=" + Quote(image_) + " " + arguments + " 2>/dev/null", status);
    }

    static std::string image_;
    static std::string why_;
};
std::string SearchCommandTest::image_;
std::string SearchCommandTest::why_;

TEST_F(SearchCommandTest, PrintsFullPathsFoldersFirstInNameOrder) {
    struct Case {
        std::string arguments;
        std::vector<std::string> lines;
    };
    // The four spellings of readme all match until --case leaves the two written ReadMe. --count
    // replaces the paths with two lines, folders then files. The single quotes keep the shell from
    // expanding the asterisks.
    const Case cases[] = {
        {"readme",
         {"C:\\Users\\李明\\Documents\\readme.txt", "C:\\Users\\李明\\Documents\\README.txt",
          "C:\\Users\\李明\\Documents\\ReadMe.txt", "C:\\Program Files\\Lumidex\\ReadMe.txt"}},
        {"--case ReadMe", {"C:\\Users\\李明\\Documents\\ReadMe.txt", "C:\\Program Files\\Lumidex\\ReadMe.txt"}},
        {"win.ini", {"C:\\Windows\\win.ini"}},
        {"-- win ini", {"C:\\Windows\\System32\\wininet.dll", "C:\\Windows\\System32\\zh-CN\\wininet.dll.mui"}},
        {"--folders system32", {"C:\\Windows\\System32"}},
        {"--files system32", {}},
        {"'*.dll' --count", {"0 folders", "21 files"}},
        {"'ker*.dll'", {"C:\\Windows\\System32\\kernel32.dll"}},
        {"稻香", {"C:\\Users\\李明\\Music\\稻香.mp3"}},
        {"--folders --case Wind", {"C:\\Windows"}},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a status left unset cannot pass.
        int status = -1;
        const std::string out = Search(c.arguments, status);
        EXPECT_EQ(status, c.lines.empty() ? 1 : 0) << c.arguments;  // 1: nothing matched
        // Comparing whole vectors checks the order and any repeated line as well as the paths.
        EXPECT_EQ(Lines(out), c.lines) << c.arguments;
    }
}

// The forms beyond plain words, read exactly as the window reads them.
TEST_F(SearchCommandTest, ReadsTheQueryLanguage) {
    // The status is spelled out because empty output has two meanings here: 1 for a query that
    // matched nothing, 2 for one that could not be read.
    struct Case {
        std::string arguments;
        int status;
        std::vector<std::string> lines;
    };
    // The quotes also protect |, ! and backslashes from the shell. "readme|calc" counts 5 because
    // the four readme files of the test above are joined by one calc file. With --pinyin, "hy"
    // finds 会议 (hui yi) by its initials and "daox" finds 稻香 (dao xiang) by a full syllable and an
    // initial; without the option "daox" finds nothing.
    const Case cases[] = {
        {"budget.xlsx", 0, {"C:\\Users\\李明\\Documents\\Budget 2024.xlsx"}},
        {"'*.docx' --count", 0, {"0 folders", "2 files"}},
        {"'readme|calc' --count", 0, {"0 folders", "5 files"}},
        {"'\"budget 2024\"'", 0, {"C:\\Users\\李明\\Documents\\Budget 2024.xlsx"}},
        {"'报告 !共享'", 1, {}},
        {"'system32\\drivers' --count", 0, {"1 folders", "4 files"}},
        {"'regex:^k.*32\\.dll$'", 0, {"C:\\Windows\\System32\\kernel32.dll"}},
        {"'regex:('", 2, {}},  // the error goes to stderr
        {"--pinyin 'hy|qt'", 0, {"C:\\Users\\李明\\Documents\\会议记录 2024.txt", "C:\\Users\\李明\\Music\\晴天.mp3"}},
        {"--pinyin daox", 0, {"C:\\Users\\李明\\Music\\稻香.mp3"}},
        {"daox", 1, {}},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out = Search(c.arguments, status);
        EXPECT_EQ(status, c.status) << c.arguments;
        EXPECT_EQ(Lines(out), c.lines) << c.arguments;
    }
}

// The index folds the letter case of extensions; --details reads each
// file's record and so gives its name as stored.
TEST_F(SearchCommandTest, DetailsGiveTheNameAsStored) {
    struct Case {
        std::string arguments;
        std::string line;  // the whole line, or its start up to the first tab
    };
    // The same file is asked for twice: WINWORD.exe comes from the index, WINWORD.EXE from its
    // record. win.ini shows that a lower-case extension stays as it is.
    const Case cases[] = {
        {"winword", "C:\\Program Files (x86)\\Microsoft Office\\WINWORD.exe"},
        {"--details winword", "C:\\Program Files (x86)\\Microsoft Office\\WINWORD.EXE"},
        {"--details win.ini", "C:\\Windows\\win.ini"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::vector<std::string> lines = Lines(Search(c.arguments, status));
        EXPECT_EQ(status, 0) << c.arguments;
        // Stops before lines[0] is read from an empty result.
        ASSERT_EQ(lines.size(), 1u) << c.arguments;
        // Without --details there is no tab: find gives npos and substr then keeps the whole line,
        // so one check serves both forms.
        EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), c.line) << c.arguments;
    }
}

TEST_F(SearchCommandTest, FoldersComeBeforeFiles) {
    int status = -1;
    const std::vector<std::string> lines = Lines(Search("'*'", status));
    ASSERT_EQ(status, 0);
    const std::vector<std::string> counts = Lines(Search("'*' --count", status));
    ASSERT_EQ(counts.size(), 2u);
    // stoul reads the leading digits and stops at the space, so "12 folders" gives 12.
    const size_t folders = std::stoul(counts[0]);
    const size_t files = std::stoul(counts[1]);
    // Must hold before the iterators below step forward by the folder count.
    ASSERT_EQ(lines.size(), folders + files);
    EXPECT_EQ(lines[0], "C:\\$Extend");  // "$" orders before letters
    // The root itself is listed as a folder, and has to lie in the first part of the output. The
    // next check looks for a file in the rest.
    EXPECT_NE(std::find(lines.begin(), lines.begin() + folders, "C:\\"), lines.begin() + folders);
    EXPECT_NE(std::find(lines.begin() + folders, lines.end(), "C:\\Windows\\win.ini"), lines.end());
}

// A plain TEST without the fixture, so it also runs where the demo image cannot be made.
TEST(SearchCommandUsageTest, BadArgumentsAreRefused) {
    struct Case {
        std::string arguments;
        int status;
    };
    const std::string longQuery(1024, 'q');
    const Case cases[] = {
        {"--db /nonexistent/lumidex abc", 2},            // no saved index there
        {"--volume", 2},                                 // no value
        {"--volume 1=/x.img abc", 2},                    // not a drive letter
        {"--volume C=/nonexistent/image.img abc", 2},    // cannot be opened
        {"--volume C=/dev/null ''", 2},                  // no pattern
        {"--volume C=/dev/null --folders --files x", 2},
        {"--volume C=/dev/null --frobnicate x", 2},
        {"--volume C=/dev/null " + longQuery, 2},        // longer than the edit box holds
    };
    for (const Case& c : cases) {
        int status = -1;
        // Both streams are discarded, since only the exit status is checked.
        RunShell(kLumidex + " search " + c.arguments + " >/dev/null 2>&1", status);
        // The cut keeps the 1024-letter query from filling the failure message.
        EXPECT_EQ(status, c.status) << c.arguments.substr(0, 60);
    }
}

}  // namespace
