/*
 * Pins down how a command line becomes a start mode, two numbers, an optional quoted directory and
 * a search text. A table of lines drives one parameterized test that compares all five fields, so
 * a line that ends in Quit must still report whatever was read before the text turned out empty.
 * Separate tests cover the number parser's limits and a null line.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/common/command_line.h"

namespace {

struct LineCase {
    const char* line;
    StartMode mode;
    int32_t request;
    int32_t page;
    const char* directory;
    const char* text;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, ParsesModeNumbersDirectoryAndText) {
    const LineCase& c = GetParam();
    const CommandLineRequest r = ParseCommandLine(c.line);
    // The streamed line identifies the failing case, since the generated test names carry just an
    // index.
    EXPECT_EQ(r.mode, c.mode) << c.line;
    EXPECT_EQ(r.requestNumber, c.request) << c.line;
    EXPECT_EQ(r.pageNumber, c.page) << c.line;
    EXPECT_EQ(r.directory, c.directory) << c.line;
    EXPECT_EQ(r.searchText, c.text) << c.line;
}

constexpr auto kInteractive = StartMode::Interactive;
constexpr auto kRefresh = StartMode::RefreshIndex;
constexpr auto kCompanion = StartMode::CompanionRequest;
constexpr auto kQuit = StartMode::Quit;

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        LineCase{"", kInteractive, 0, 0, "", ""},
        LineCase{"/fldb", kRefresh, 0, 0, "", ""},
        // Case-sensitive and exact: no blank, so the program just ends.
        LineCase{"/FLDB", kQuit, 0, 0, "", ""},
        LineCase{"/fldb ", kQuit, 0, 0, "", ""},
        LineCase{"7 0 'D:\\Music' mp3 wma", kCompanion, 7, 0, "D:\\Music", "mp3 wma"},
        LineCase{"7 0 'D:\\My Music' mp3", kCompanion, 7, 0, "D:\\My Music", "mp3"},
        LineCase{"3 2 *", kCompanion, 3, 2, "", "*"},
        LineCase{"5 mp3", kCompanion, 5, 0, "", "mp3"},
        // No page: the quoted directory is read as the page and gives 0.
        LineCase{"7 'D:\\Music' mp3", kCompanion, 7, 0, "", "mp3"},
        LineCase{"12 0 '' *", kCompanion, 12, 0, "", "*"},
        LineCase{"12 0 'C' *", kCompanion, 12, 0, "", "*"},
        LineCase{"12 0 'CD' *", kCompanion, 12, 0, "CD", "*"},
        // The character after the closing quote is skipped: nothing is left.
        LineCase{"12 0 'D:\\x'*", kQuit, 12, 0, "D:\\x", ""},
        LineCase{"12 0 'D:\\x'", kQuit, 12, 0, "D:\\x", ""},
        LineCase{"12 abc *", kCompanion, 12, 0, "", "*"},
        // No closing quote: the text starts two characters after the opening one.
        LineCase{"4 1 'D:\\a b", kCompanion, 4, 1, "", ":\\a b"},
        LineCase{"4 1 '", kQuit, 4, 1, "", ""},
        LineCase{"4 1 'x", kQuit, 4, 1, "", ""},
        LineCase{"nodigits", kQuit, 0, 0, "", ""},
        LineCase{"-9 +3 txt", kCompanion, -9, 3, "", "txt"},
        LineCase{"9 1 ", kQuit, 9, 1, "", ""},
        // GBK text passes through as bytes (报告 in code page 936).
        LineCase{"1 0 \xb1\xa8\xb8\xe6", kCompanion, 1, 0, "", "\xb1\xa8\xb8\xe6"}));

TEST(CommandLineNumbers, FollowTheRuntimeRuleAndClamp) {
    // Leading blanks and tabs are skipped and reading stops at the first non-digit, so 17x gives
    // 17. Values beyond 32 bits stick at the nearest limit instead of wrapping. The lowest value
    // is written as a subtraction because 2147483648 does not fit an int.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42},          {"  \t17x", 17},    {"-5", -5},          {"+8", 8},
        {"", 0},             {"abc", 0},         {"-", 0},            {"2147483647", 2147483647},
        {"2147483648", 2147483647},              {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", 2147483647},    {"-99999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        // The string supplies the end pointer the parser needs; for the empty text, begin and end
        // are equal.
        const std::string s = c.text;
        EXPECT_EQ(ParseLeadingInteger(s.data(), s.data() + s.size()), c.value) << c.text;
    }
}

TEST(CommandLineNull, IsInteractive) { EXPECT_EQ(ParseCommandLine(nullptr).mode, StartMode::Interactive); }

}  // namespace
