// `lumidex scan` as a user runs it: exit codes and messages for bad input,
// the counts, and --list giving one line per indexed object.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/tests/ntfs_fixtures.h"

namespace {

// The arguments are pasted into a shell command, so redirections such as 2>&1 belong in the same
// string, and an image path has to go through Quote first.
std::string Lumidex(const std::string& arguments, int& status) {
    return ntfs_fixtures::RunShell(LUMIDEX_BINARY_DIR "/app/lumidex scan " + arguments, status);
}

// The shell removes 2>&1 before the program starts, so the second case passes a bare --volume,
// which is reported as an unknown argument. Folding stderr into the output lets the messages be
// searched for.
TEST(ScanCommand, BadInputGivesAMessageAndAnExitCode) {
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    } cases[] = {
        {"2>&1", 2, "no --volume given"},
        {"--volume 2>&1", 2, "unknown argument"},
        {"--volume 1=x.img 2>&1", 2, "bad volume"},
        {"--volume C=/nonexistent/c.img 2>&1", 2, "/nonexistent/c.img"},
        {"--volume C=/etc/hostname 2>&1", 2, "NTFS"},
        {"--frobnicate 2>&1", 2, "unknown argument"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string out = Lumidex(c.arguments, status);
        EXPECT_EQ(status, c.status) << c.arguments << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.arguments << ": " << out;
    }
    // Asking for help counts as success, unlike leaving out the volume, which exits with 2.
    int status = 0;
    EXPECT_NE(Lumidex("--help", status).find("usage: lumidex scan"), std::string::npos);
    EXPECT_EQ(status, 0);
}

TEST(ScanCommand, CountsAndListOfATreeImage) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    int status = 0;
    const std::string summary = Lumidex("--volume C=" + ntfs_fixtures::Quote(image), status);
    ASSERT_EQ(status, 0) << summary;
    unsigned long long directories = 0, files = 0;
    // sscanf returns 2 only when both counts were read. The per-line counts below are compared
    // with them.
    ASSERT_EQ(std::sscanf(summary.c_str(), "C: %llu directories, %llu files", &directories, &files), 2) << summary;
    EXPECT_NE(summary.find("objects scanned in"), std::string::npos);

    // stderr is dropped so that each captured line stands for one object.
    const std::string list = Lumidex("--volume C=" + ntfs_fixtures::Quote(image) + " --list 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(list);
    std::string line;
    unsigned long long dirLines = 0, fileLines = 0;
    // Set by the first file line and not cleared again, so a directory after it fails.
    bool inFiles = false;
    while (std::getline(lines, line)) {
        // rfind from position 0 can match only at the start, so this is a prefix test. It also
        // stops on an empty line, for which back() below would be undefined.
        ASSERT_EQ(line.rfind("C:\\", 0), 0u) << line;
        const bool isDirectory = line.back() == '\\';
        if (!isDirectory) inFiles = true;
        EXPECT_FALSE(inFiles && isDirectory) << "directories come first: " << line;
        ++(isDirectory ? dirLines : fileLines);
    }
    EXPECT_EQ(dirLines, directories);
    EXPECT_EQ(fileLines, files);
    // The closing newline makes the path end its line.
    EXPECT_NE(list.find("C:\\Documents\\LongFileName Document.txt\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(ListCommand, EveryObjectWithItsNumberParentAndKind) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    int status = 0;
    const std::string list = ntfs_fixtures::RunShell(
        LUMIDEX_BINARY_DIR "/app/lumidex list --volume C=" + ntfs_fixtures::Quote(image), status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(list);
    std::string line;
    std::map<std::string, std::string> numberOfPath, parentOfPath;
    size_t count = 0;
    while (std::getline(lines, line)) {
        ++count;
        std::istringstream fields(line);
        std::string number, parent, kind, path;
        // The last getline has no tab delimiter and takes the rest of the line as the path. It
        // fails when nothing is left, so path.back() below has a character to read.
        ASSERT_TRUE(std::getline(fields, number, '\t') && std::getline(fields, parent, '\t') &&
                    std::getline(fields, kind, '\t') && std::getline(fields, path))
            << line;
        EXPECT_TRUE(kind == "D" || kind == "F") << line;
        EXPECT_EQ(kind == "D", path.back() == '\\') << line;
        numberOfPath[path] = number;
        parentOfPath[path] = parent;
    }
    EXPECT_GT(count, 1800u);
    // NTFS keeps the root directory in file record 5. A path that was not listed gives an empty
    // string here and fails.
    EXPECT_EQ(numberOfPath["C:\\"], "5");
    EXPECT_EQ(parentOfPath["C:\\Documents\\"], "5");
    // Ties the two columns together: the file's parent must be the number printed for its folder.
    EXPECT_EQ(parentOfPath["C:\\Documents\\LongFileName Document.txt"], numberOfPath["C:\\Documents\\"]);
    EXPECT_NE(ntfs_fixtures::RunShell(LUMIDEX_BINARY_DIR "/app/lumidex list 2>&1", status).find("no --volume given"),
              std::string::npos);
    EXPECT_EQ(status, 2);
}

}  // namespace
