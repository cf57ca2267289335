// The manual page goes with the command: it names every option the help
// texts offer, renders without warnings, and `make install` puts it beside
// the binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "app/common/version.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using test_support::Quote;
using test_support::RunShell;

const std::string kLumidex = LUMIDEX_BINARY_DIR "/app/lumidex";
const std::string kManual = LUMIDEX_SOURCE_DIR "/docs/lumidex.1";

// Returns the names without their dashes, each once however often the help repeats it: "--limit=N"
// gives "limit".
std::set<std::string> LongOptions(const std::string& help) {
    std::set<std::string> names;
    // Kept in a variable because sregex_iterator holds a pointer to the regex, which must outlive
    // the loop.
    const std::regex option("--([a-z][a-z-]+)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(CliManual, NamesEveryOptionOfTheHelp) {
    int status = 0;
    const std::string manual = RunShell("cat " + Quote(kManual), status);
    ASSERT_EQ(status, 0);
    for (const char* command : {"search", "index"}) {
        const std::string help = RunShell(kLumidex + " " + command + " --help", status);
        ASSERT_EQ(status, 0);
        const std::set<std::string> options = LongOptions(help);
        // Guards the loop below, which would pass without checking anything if the help text
        // yielded no options.
        EXPECT_GT(options.size(), 2u) << command;
        for (const std::string& name : options) {
            std::string escaped;  // as troff writes it: \-\-min\-size
            // Each hyphen, those inside a name included, gets a backslash, as the page source is
            // searched and not its rendered text.
            for (char c : "--" + name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(manual.find(escaped), std::string::npos) << command << ": --" << name << " is not in the manual";
        }
    }
    // The version is joined in at compile time, so raising it fails here until the page follows.
    EXPECT_NE(manual.find("\"lumidex " LUMIDEX_VERSION "\""), std::string::npos) << "the manual's version";
}

TEST(CliManual, RendersWithoutWarnings) {
    int status = 0;
    RunShell("command -v groff >/dev/null", status);
    if (status != 0) GTEST_SKIP() << "no groff";
    // The order of the redirections matters: stderr first takes over the captured stdout, then the
    // rendered page is dropped. The other way round both would be lost and the test could not fail
    // on a warning.
    const std::string warnings = RunShell("groff -man -Tutf8 -ww " + Quote(kManual) + " 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
}

TEST(CliManual, InstallPutsTheCommandAndItsPageUnderThePrefix) {
    const std::string prefix = LUMIDEX_BINARY_DIR "/cli-manual-test/prefix";
    // Removes the parent folder, which clears both prefix and prefix-staged, so files left by an
    // earlier run cannot satisfy the checks.
    fs::remove_all(LUMIDEX_BINARY_DIR "/cli-manual-test");
    int status = 0;
    const std::string log =
        RunShell("bash " LUMIDEX_SOURCE_DIR "/tools/install.sh " LUMIDEX_BINARY_DIR " " + Quote(prefix) + " 2>&1", status);
    ASSERT_EQ(status, 0) << log;
    // Runs the installed copy, not the one in the build folder, which shows that it starts from
    // its new place.
    EXPECT_EQ(RunShell(Quote(prefix + "/bin/lumidex") + " --version", status), "lumidex " LUMIDEX_VERSION "\n");
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/lumidex.1"));
    // DESTDIR stages the same layout under another root.
    RunShell("DESTDIR=" + Quote(prefix + "-staged") + " bash " LUMIDEX_SOURCE_DIR "/tools/install.sh " LUMIDEX_BINARY_DIR
             " /usr/local >/dev/null",
             status);
    EXPECT_EQ(status, 0);
    // DESTDIR comes before the prefix in the path: prefix-staged followed by /usr/local.
    EXPECT_TRUE(fs::exists(prefix + "-staged/usr/local/bin/lumidex"));
    EXPECT_TRUE(fs::exists(prefix + "-staged/usr/local/share/man/man1/lumidex.1"));
}

}  // namespace
