// `lumidex` keeps the conventions of locate-class commands: a table of
// command lines with what each must print on stdout and stderr and its exit
// status, over the demo image indexed once into a folder of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/common/version.h"
#include "platform/tests/ntfs_fixtures.h"

namespace {

namespace fs = std::filesystem;
using test_support::Quote;
using test_support::RunShell;

struct Outcome {
    std::string out, err;
    // Stays -1 unless RunShell stores a real exit status, so a run that never happened cannot pass
    // for a success.
    int status = -1;
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The test's own scratch folder under the build folder, emptied.
std::string Scratch(const std::string& name) {
    // Each caller passes a name of its own, because tests running at the same time would otherwise
    // empty each other's folder.
    const std::string dir = std::string(LUMIDEX_BINARY_DIR) + "/cli-conventions-test/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs `lumidex ARGUMENTS` through the shell with the cache folder set.
Outcome Lumidex(const std::string& arguments, const std::string& cache) {
    // The file lies beside the cache folder, not in it, so that capturing stderr adds nothing to
    // what the command itself leaves there.
    const std::string err = cache + ".stderr";
    Outcome o;
    // The variable is exported rather than set for one command, since some callers pass arguments
    // that go on with "&&" or ";" to a second command, which needs the same cache folder. The
    // stderr redirection at the end then belongs to the last command of that line only.
    o.out = RunShell("export XDG_CACHE_HOME=" + Quote(cache) + "; " + LUMIDEX_BINARY_DIR "/app/lumidex " + arguments + " 2>" +
                         Quote(err),
                     o.status);
    o.err = ReadFile(err);
    return o;
}

enum class Match { kExact, kContains, kRegex };

struct Expect {
    Match how;
    std::string text;
};
// Exactly("") is how a row says that the stream must stay silent; Containing("") would accept any
// output.
Expect Exactly(std::string text) { return {Match::kExact, std::move(text)}; }
Expect Containing(std::string text) { return {Match::kContains, std::move(text)}; }
Expect Matching(std::string pattern) { return {Match::kRegex, std::move(pattern)}; }

// Uses EXPECT, not ASSERT, so a mismatch on stdout still lets stderr, the status and the remaining
// rows be checked. A regex may match anywhere in the text; a pattern meant for the whole output
// needs its own ^ and $.
void Check(const char* stream, const Expect& expected, const std::string& actual) {
    switch (expected.how) {
        case Match::kExact: EXPECT_EQ(actual, expected.text) << stream; break;
        case Match::kContains: EXPECT_NE(actual.find(expected.text), std::string::npos) << stream << ": " << actual; break;
        case Match::kRegex: EXPECT_TRUE(std::regex_search(actual, std::regex(expected.text))) << stream << ": " << actual; break;
    }
}

// The arguments are shell text, not a list of words: a row must quote what the shell would change,
// as '*.dll' does, and '' passes one empty argument.
struct Row {
    std::string arguments;
    Expect out;
    Expect err;
    int status;
};

void RunTable(const std::vector<Row>& rows, const std::string& cache) {
    for (const Row& row : rows) {
        // Adds the command line to each failure reported inside the loop; without it a failed row
        // could not be told from its neighbours.
        SCOPED_TRACE("lumidex " + row.arguments);
        const Outcome o = Lumidex(row.arguments, cache);
        Check("stdout", row.out, o.out);
        Check("stderr", row.err, o.err);
        EXPECT_EQ(o.status, row.status);
    }
}

// The NUL is built by count because a "\0" literal used as a C string ends before its first
// character and would append nothing.
std::string Nul(const std::string& path) { return path + std::string(1, '\0'); }

// The files whose names match "readme" with letter case ignored. Rows compare the text exactly, so
// the order counts too: -n 2 must give the first two lines, and --case ReadMe the last two.
const char kReadme[] =
    "C:\\Users\\李明\\Documents\\readme.txt\n"
    "C:\\Users\\李明\\Documents\\README.txt\n"
    "C:\\Users\\李明\\Documents\\ReadMe.txt\n"
    "C:\\Program Files\\Lumidex\\ReadMe.txt\n";

TEST(CliConventions, HelpVersionAndUnknownOptions) {
    const std::string cache = Scratch("help");
    // Help that was asked for goes to stdout with status 0, while a usage error leaves stdout
    // empty and ends with 2, so a script never reads an error as a result. In "-ix" the i is a
    // known option, so the message must name only -x.
    RunTable(
        {
            {"--help", Containing("usage: lumidex <command>"), Exactly(""), 0},
            {"-h", Containing("lumidex index --volume C=IMAGE"), Exactly(""), 0},
            {"help", Containing("Exit status: 0"), Exactly(""), 0},
            {"--version", Exactly("lumidex " LUMIDEX_VERSION "\n"), Exactly(""), 0},
            {"", Exactly(""), Containing("usage: lumidex <command>"), 2},
            {"--frobnicate", Exactly(""), Containing("lumidex: unknown option --frobnicate"), 2},
            {"frobnicate", Exactly(""), Containing("unknown command \"frobnicate\""), 2},
            {"search --help", Containing("usage: lumidex search [OPTION]..."), Exactly(""), 0},
            {"search -h", Containing("-0, --null"), Exactly(""), 0},
            {"search readme --help", Containing("Exit status: 0 something matched, 1 nothing"), Exactly(""), 0},
            {"index --help", Containing("usage: lumidex index --volume"), Exactly(""), 0},
            {"index -h", Containing("$XDG_CACHE_HOME/lumidex"), Exactly(""), 0},
            {"scan --help", Containing("usage: lumidex scan"), Exactly(""), 0},
            {"load -h", Containing("usage: lumidex load"), Exactly(""), 0},
            {"list --help", Containing("usage: lumidex list"), Exactly(""), 0},
            {"journal --help", Containing("usage: lumidex journal"), Exactly(""), 0},
            {"demo --help", Containing("usage: lumidex demo"), Exactly(""), 0},
            {"search -x readme", Exactly(""), Containing("lumidex search: unknown option -x\n"), 2},
            {"search -ix readme", Exactly(""), Containing("lumidex search: unknown option -x\n"), 2},
            {"search --frobnicate readme", Exactly(""), Containing("lumidex search: unknown option --frobnicate\n"), 2},
            {"search readme --frobnicate=1", Exactly(""), Containing("unknown option --frobnicate=1\n"), 2},
            {"search readme -n", Exactly(""), Containing("lumidex search: option -n needs a value\n"), 2},
            {"search readme --limit", Exactly(""), Containing("option --limit needs a value\n"), 2},
            {"index --frobnicate", Exactly(""), Containing("lumidex index: unknown option --frobnicate\n"), 2},
            {"index -v C=x.img", Exactly(""), Containing("lumidex index: unknown option -v\n"), 2},
        },
        cache);
}

class CliSearchTable : public ::testing::Test {
protected:
    // Runs once before the first test of the suite in a process, so the image is requested once
    // while each test still builds its own index from it.
    static void SetUpTestSuite() { image_ = ntfs_fixtures::MakeImage("demo", "demo.img", why_); }
    // Each test its own index: the tests may run at once, in processes of
    // their own.
    void SetUp() override {
        // An empty path means there is no image, and why_ holds the reason. Skipping in SetUp also
        // keeps the test body from running.
        if (image_.empty()) GTEST_SKIP() << why_;
        // The running test's name becomes the folder name, which keeps the indexes of tests in
        // parallel processes apart.
        cache_ = Scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Every test body starts with this saved index in place. If indexing fails, the ASSERT
        // below ends SetUp and the body is not run.
        const Outcome o = Lumidex("index --volume C=" + Quote(image_), cache_);
        ASSERT_EQ(o.status, 0) << o.err;
    }
    // Static because SetUpTestSuite is a static function and runs before any fixture object
    // exists; cache_ belongs to one test and is not.
    static std::string image_, why_;
    std::string cache_;
};
std::string CliSearchTable::image_, CliSearchTable::why_;

TEST_F(CliSearchTable, IndexOnceThenSearchTheSavedIndex) {
    EXPECT_TRUE(fs::exists(cache_ + "/lumidex/ntfslx.db"));
    // Covers stderr from ^ to $, so an extra warning or progress line fails the row. Only the time
    // of saving is left open; 0 journal records are expected because the image has not changed
    // since SetUp indexed it.
    const std::string saved = "^lumidex search: loaded the index saved at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                              "[0-9]{2}Z from " + cache_ + "/lumidex/ntfslx.db: current; C: caught up 0 journal records\n$";
    // Status 0 means something matched, 1 nothing matched and 2 a command that could not be
    // carried out. A count of zero is still printed but ends with 1. The limit also applies to
    // counting: -c -n 3 reports 3 files.
    RunTable(
        {
            {"search readme", Exactly(kReadme), Matching(saved), 0},
            {"search -i readme", Exactly(kReadme), Matching(saved), 0},
            {"search readme -i", Exactly(kReadme), Matching(saved), 0},
            {"search --case ReadMe",
             Exactly("C:\\Users\\李明\\Documents\\ReadMe.txt\nC:\\Program Files\\Lumidex\\ReadMe.txt\n"),
             Matching(saved), 0},
            {"search --case -i ReadMe", Exactly(kReadme), Matching(saved), 0},  // the last one given counts
            {"search zzzz-nothing-here", Exactly(""), Matching(saved), 1},
            {"search -- -x", Exactly(""), Matching(saved), 1},  // after "--" a word, not an option
            {"search ''", Exactly(""), Exactly("lumidex search: no pattern\nTry 'lumidex search --help'.\n"), 2},
            {"search '   '", Exactly(""), Containing("lumidex search: no pattern\n"), 2},
            {"search", Exactly(""), Containing("lumidex search: no pattern\n"), 2},
            {"search -c readme", Exactly("0 folders\n4 files\n"), Matching(saved), 0},
            {"search --count zzzz-nothing-here", Exactly("0 folders\n0 files\n"), Matching(saved), 1},
            {"search -n 2 readme",
             Exactly("C:\\Users\\李明\\Documents\\readme.txt\nC:\\Users\\李明\\Documents\\README.txt\n"),
             Matching(saved), 0},
            {"search --limit=1 windows", Exactly("C:\\Windows\n"), Matching(saved), 0},  // folders first
            {"search -c -n 3 '*.dll'", Exactly("0 folders\n3 files\n"), Matching(saved), 0},
            {"search -n 0 readme", Exactly(""), Containing("--limit: \"0\" is not a number of at least 1"), 2},
            {"search -n 2x readme", Exactly(""), Containing("--limit: \"2x\" is not"), 2},
            {"search -0 -n 2 readme",
             Exactly(Nul("C:\\Users\\李明\\Documents\\readme.txt") + Nul("C:\\Users\\李明\\Documents\\README.txt")),
             Matching(saved), 0},
            {"search --null win.ini", Exactly(Nul("C:\\Windows\\win.ini")), Matching(saved), 0},
            {"search --json win.ini", Exactly("{\"path\":\"C:\\\\Windows\\\\win.ini\",\"kind\":\"file\"}\n"),
             Matching(saved), 0},
            {"search --json --folders system32",
             Exactly("{\"path\":\"C:\\\\Windows\\\\System32\",\"kind\":\"folder\"}\n"), Matching(saved), 0},
            {"search --json 稻香", Exactly("{\"path\":\"C:\\\\Users\\\\李明\\\\Music\\\\稻香.mp3\",\"kind\":\"file\"}\n"),
             Matching(saved), 0},
            {"search --json -0 readme", Exactly(""), Containing("--json and --null exclude each other"), 2},
            {"search --folders --files readme", Exactly(""), Containing("exclude each other"), 2},
            {"search --threads 1 readme", Exactly(kReadme), Matching(saved), 0},
            {"search --threads 8 --repeat 3 readme", Exactly(kReadme), Matching(saved), 0},  // printed once
            {"search --threads 0 readme", Exactly(""), Containing("--threads: \"0\" is not a number from 1 to 64"), 2},
            {"search --repeat 0 readme", Exactly(""), Containing("--repeat: \"0\" is not"), 2},
            {"search --db " + Quote(cache_ + "/nothing-here") + " readme", Exactly(""),
             Containing("no usable index in " + cache_ + "/nothing-here (no index file); make one with 'lumidex index"),
             2},
        },
        cache_);
}

TEST_F(CliSearchTable, JsonDetailsGiveSizeAndTimesInUtc) {
    const Outcome o = Lumidex("search --json --details --volume C=" + Quote(image_) + " win.ini", cache_);
    EXPECT_EQ(o.status, 0) << o.err;
    // regex_match must cover the whole output, so exactly one object and its line end are
    // accepted. JSON doubles each backslash of the path, the regex doubles it again and the C++
    // literal once more, which makes eight here for one in the path.
    EXPECT_TRUE(std::regex_match(o.out, std::regex("\\{\"path\":\"C:\\\\\\\\Windows\\\\\\\\win.ini\",\"kind\":\"file\","
                                                   "\"size\":[0-9]+,\"created\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:"
                                                   "[0-9]{2}:[0-9]{2}Z\",\"modified\":\"[^\"]+Z\",\"accessed\":\"[^\"]+Z\"\\}\n")))
        << o.out;
}

TEST_F(CliSearchTable, ResultsToAPipeAreWrittenInBlocksNotLines) {
    const std::string trace = cache_ + "/writes.trace";
    // The leading --version only completes the command that Lumidex() starts; the traced search
    // follows it. Its stdout is the pipe to wc, and its stderr is dropped, so o.out holds nothing
    // but the line count.
    const Outcome o = Lumidex("--version >/dev/null && strace -o " + Quote(trace) + " -e trace=write " LUMIDEX_BINARY_DIR
                              "/app/lumidex search '*' 2>/dev/null | wc -l",
                              cache_);
    // The status of a pipeline is that of wc, which succeeds even when strace is not installed, so
    // the trace file has to be looked for as well.
    if (o.status != 0 || !fs::exists(trace)) GTEST_SKIP() << "strace cannot trace here: " << o.err;
    const unsigned lines = unsigned(std::stoul(o.out));
    // The ratio below says little about a short list, so the image must give more than 100
    // results.
    ASSERT_GT(lines, 100u);
    unsigned writes = 0;
    for (const std::string& line : test_support::Lines(ReadFile(trace))) writes += line.rfind("write(1,", 0) == 0;
    // Without this a trace that caught no output would pass the next check with 0 writes.
    EXPECT_GE(writes, 1u);
    // Asks for more than 20 lines per write on average: 101 lines allow 5 writes, while one write
    // per line would give 2020 and fail.
    EXPECT_LT(writes * 20, lines) << writes << " writes for " << lines << " lines";
}

// `lumidex search ... | head`: once the reader is gone the command ends at
// once and quietly, by SIGPIPE as grep does, even when its parent ignored
// the signal.
TEST_F(CliSearchTable, AClosedPipeEndsTheSearchQuietly) {
    int output[2], errors[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(errors), 0);
    // Closed before the fork so that the child inherits no read end either; one left open in any
    // process would keep the pipe from counting as closed.
    close(output[0]);  // no reader at all: the first write meets a closed pipe
    // Built before the fork and kept in a variable because putenv stores the pointer itself, so
    // the text must still exist when execl passes the environment on.
    const std::string cache = "XDG_CACHE_HOME=" + cache_;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ignored signal stays ignored across exec, so the command starts with SIGPIPE off and
        // has to restore the default action itself to end by it.
        signal(SIGPIPE, SIG_IGN);
        dup2(output[1], 1);
        dup2(errors[1], 2);
        close(errors[0]);
        putenv(const_cast<char*>(cache.c_str()));
        // No shell stands between, so "*" arrives unexpanded and waitpid sees the signal itself,
        // which a shell would turn into an exit status.
        execl(LUMIDEX_BINARY_DIR "/app/lumidex", "lumidex", "search", "*", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves out the exit handlers and buffered output
        // copied from the test process.
        _exit(127);
    }
    close(output[1]);
    // The loop below ends when no write end of the pipe is open; the parent's own copy would keep
    // it waiting for ever.
    close(errors[1]);
    std::string err;
    char buffer[4096];
    // Reads to the end before waitpid, since a child blocked on a full stderr pipe would never
    // exit.
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(got));
    close(errors[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    // WTERMSIG has meaning only for a process ended by a signal, hence the ASSERT. A status of 127
    // in the message means that the command could not be started.
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exit status " << WEXITSTATUS(raw) << ": " << err;
    EXPECT_EQ(WTERMSIG(raw), SIGPIPE);
    EXPECT_EQ(err.find("could not write"), std::string::npos) << err;
}

TEST_F(CliSearchTable, NoProgressLineWhenStderrIsNotATerminal) {
    // Lumidex() sends stderr to a file, which is what makes it something other than a terminal
    // here.
    const Outcome o = Lumidex("index --volume C=" + Quote(image_) + " --db " + Quote(cache_ + "/fresh"), cache_);
    EXPECT_EQ(o.status, 0);
    // A carriage return or an escape sequence is what redrawing a line in place would leave in the
    // file.
    EXPECT_EQ(o.err.find('\r'), std::string::npos);
    EXPECT_EQ(o.err.find("\x1b["), std::string::npos);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;  // one line: what was done
}

TEST(CliConventions, BadInputIsOneLineNamingTheFileAndNothingIsSaved) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    const std::string dir = Scratch("bad-input");
    const std::string cut = dir + "/cut.img";
    int status = 0;
    // Makes two bad images: the first 2000000 bytes of a good one, a size the "cut short" row
    // expects to read back, and 65536 zero bytes, which hold no NTFS volume.
    RunShell("head -c 2000000 " + Quote(image) + " > " + Quote(cut) + " && head -c 65536 /dev/zero > " +
                 Quote(dir + "/zero.img"),
             status);
    ASSERT_EQ(status, 0);
    // Only named, not created, so that a lumidex folder found in it at the end can only come from
    // one of the commands.
    const std::string cache = dir + "/cache";
    // The rows for a repeated drive and a stray argument use the good image, so their failure must
    // come from the command line.
    RunTable(
        {
            {"index", Exactly(""), Exactly("lumidex index: no --volume given\nTry 'lumidex index --help'.\n"), 2},
            {"index --volume C=" + Quote(dir + "/zero.img"), Exactly(""),
             Exactly("lumidex index: " + dir + "/zero.img holds no NTFS volume\n"), 2},
            {"index --volume C=" + Quote(cut), Exactly(""),
             Matching("^lumidex index: " + cut + " is cut short: its NTFS volume needs [0-9]+ bytes, the file holds "
                      "2000000\n$"),
             2},
            {"index --volume C=" + Quote(dir + "/missing.img"), Exactly(""),
             Exactly("lumidex index: no such file: " + dir + "/missing.img\n"), 2},
            {"index --volume 1=x.img", Exactly(""), Containing("lumidex index: --volume 1=x.img: bad volume"), 2},
            {"index --volume C", Exactly(""), Containing("--volume C: bad volume \"C\": expected LETTER=IMAGE"), 2},
            {"index --volume C=" + Quote(image) + " --volume C=" + Quote(image), Exactly(""),
             Containing("drive C: is given twice"), 2},
            {"index --volume C=" + Quote(image) + " stray", Exactly(""),
             Containing("lumidex index: unexpected argument \"stray\""), 2},
            {"search --volume C=" + Quote(cut) + " x", Exactly(""), Containing("is cut short"), 2},
            {"scan --volume C=" + Quote(cut), Exactly(""), Containing("is cut short"), 2},
        },
        cache);
    EXPECT_FALSE(fs::exists(cache + "/lumidex")) << "an index was saved after bad input";
}

TEST(CliConventions, AnUnreadableImageIsRefusedWithTheCause) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    int status = 0;
    // Root can read a file whatever its mode, so the test has to give up root for the command, and
    // only root may switch to another user.
    RunShell("test \"$(id -u)\" = 0 && command -v setpriv >/dev/null", status);
    if (status != 0) GTEST_SKIP() << "needs root and setpriv to run as another user";
    const std::string dir = Scratch("unreadable");
    // The folder is opened to everyone and the image to its owner alone, so that the refusal comes
    // from the file and not from the way to it.
    RunShell("chmod 755 " + Quote(dir) + " && cp " + Quote(image) + " " + Quote(dir + "/private.img") + " && chmod 600 " +
                 Quote(dir + "/private.img"),
             status);
    ASSERT_EQ(status, 0);
    // The unprivileged run follows the ";" so that setpriv starts it. Clearing the groups matters
    // because a group kept from root could still grant access.
    const Outcome o = Lumidex("--version >/dev/null; setpriv --reuid=65534 --regid=65534 --clear-groups " LUMIDEX_BINARY_DIR
                              "/app/lumidex index --volume C=" + Quote(dir + "/private.img") + " --db " +
                                  Quote(dir + "/db"),
                              dir + "/cache");
    // Without the program's own prefix on stderr it never got as far as opening the image, for
    // instance because the other user cannot reach the build folder.
    if (o.err.find("lumidex index:") == std::string::npos) GTEST_SKIP() << "the program cannot run as nobody: " << o.err;
    EXPECT_EQ(o.err, "lumidex index: cannot read " + dir + "/private.img: permission denied\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(fs::exists(dir + "/db"));
}

}  // namespace
