// `lumidex`: the index core from a Linux terminal.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/cli/commands.h"
#include "app/common/version.h"
#include "index/collation.h"
#include "index/compact_name.h"

namespace {

struct Command {
    const char* name;
    // Receives only what follows the command's name. main passes argv + 2, so argv[-1] is still
    // the name, and OptionReader depends on that when it steps back one place for getopt_long.
    int (*run)(int argc, char** argv);
    const char* summary;
};

// Read twice: PrintUsage lists the rows in this order and main looks the first argument up in
// them, so a new command needs only a row here.
const Command kCommands[] = {
    {"index", RunIndexCommand, "index NTFS volumes (--volume C=IMAGE) and save the index for search"},
    {"search", RunSearchCommand, "print what a query finds in the saved index (or in --volume images)"},
    {"scan", RunScanCommand, "index NTFS images (--volume C=IMAGE) and print counts and time"},
    {"load", RunLoadCommand, "load a saved index (--db DIR) and tell whether it is current"},
    {"list", RunListCommand, "print every indexed object of NTFS images: recno, parent, D|F, path"},
    {"journal", RunJournalCommand, "print the change journal of an NTFS image (--volume C=IMAGE [--from USN])"},
    {"demo", RunDemoCommand, "print sample names in the program's name order"},
};

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: lumidex <command> [arguments]\n"
                 "       lumidex index --volume C=IMAGE     then     lumidex search QUERY\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(to,
                 "\n'lumidex <command> --help' tells more; 'lumidex --version' the version.\n"
                 "Exit status: 0 done (search: something matched), 1 search matched nothing,\n"
                 "2 bad usage or error, 3 done but records of a volume could not be read\n"
                 "(counted on stderr).\n");
}

// As grep and locate do: a closed pipe (`| head`) ends the program quietly
// even when the caller ignored SIGPIPE; to a pipe or file the results are
// written in large blocks, not line by line.
void SetUpOutput() {
    // An ignored signal stays ignored across exec, so the default action has to be put back
    // explicitly.
    std::signal(SIGPIPE, SIG_DFL);
    // Static because stdio goes on using the buffer after this function returns, up to the final
    // flush at exit.
    static char buffer[1 << 16];
    // setvbuf has to come before the first output on the stream, which is why main calls this
    // function first.
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

}  // namespace

int main(int argc, char** argv) {
    SetUpOutput();
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "help") == 0 || std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("lumidex %s\n", LUMIDEX_VERSION);
        return 0;
    }
    // Tested before the command lookup, so an option placed ahead of the command, as in "lumidex
    // --db X search", is refused here with status 2.
    if (first[0] == '-') {
        std::fprintf(stderr, "lumidex: unknown option %s\nTry 'lumidex --help'.\n", first);
        return 2;
    }
    // What the window's initialisation does before any record is compared.
    BuildFoldTable();
    // Comes before the dispatch so that each handler starts with it done; the help and version
    // branches have already returned without needing it.
    LoadZisortRanks();
    // For "lumidex search -i foo", argc is 4, so the handler gets argc 2 and an argv that starts
    // at "-i".
    for (const Command& c : kCommands)
        if (std::strcmp(first, c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "lumidex: unknown command \"%s\"\n\n", first);
    PrintUsage(stderr);
    return 2;
}
