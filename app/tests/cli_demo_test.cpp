// The `lumidex` command as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/shell.h"

namespace {

const std::string kLumidex = std::string(LUMIDEX_BINARY_DIR) + "/app/lumidex";

struct CommandRun {
    int exitCode;
    std::string out;
};

CommandRun RunLumidex(const std::string& arguments) {
    CommandRun run{-1, {}};
    run.out = test_support::RunShell(test_support::Quote(kLumidex) + " " + arguments + " 2>/dev/null", run.exitCode);
    return run;
}

TEST(LumidexCommand, DemoPrintsNamesInTheProgramsOrder) {
    if (access(kLumidex.c_str(), X_OK) != 0) GTEST_SKIP() << "lumidex not built";
    const CommandRun run = RunLumidex("demo");
    ASSERT_EQ(run.exitCode, 0);
    // ASCII first, letters folded, names before longer names, a name with an
    // extension before the same name without; then the ideographs by pinyin
    // (a, ai, bao, shui, yi, zhong, zi), the unranked one after them, then
    // every other character by code unit.
    EXPECT_EQ(run.out,
              ".gitignore\n2024 report.pdf\na_b\nab\nabc\nLumidex.lnk\nnotes.doc\nnotes.docx\nnotes.txt\nnotes\n"
              "Readme.md\nreadme.txt\nREADME.txt\nreadme\nsetup.exe\nZeta.log\n"
              "阿里.zip\n啊.wav\n爱情.mp3\n报告.doc\n水.png\n一.txt\n中文.txt\n字典.pdf\n囗.txt\n"
              "über.txt\nアニメ.mkv\nカメラ.jpg\n㐀.txt\n😀.png\nＡｂｃ.txt\n");
}

TEST(LumidexCommand, BadUsageExitsWith2) {
    if (access(kLumidex.c_str(), X_OK) != 0) GTEST_SKIP() << "lumidex not built";
    EXPECT_EQ(RunLumidex("").exitCode, 2);
    EXPECT_EQ(RunLumidex("no-such-command").exitCode, 2);
    EXPECT_EQ(RunLumidex("demo extra").exitCode, 2);
    const CommandRun help = RunLumidex("help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("demo"), std::string::npos);
}

}  // namespace
