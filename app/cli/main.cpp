// `lumidex`: the index core from a Linux terminal.
#include <cstdio>
#include <cstring>

#include "app/cli/commands.h"
#include "index/collation.h"
#include "index/compact_name.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

const Command kCommands[] = {
    {"demo", RunDemoCommand, "print sample names in the program's name order"},
    {"list", RunListCommand, "print every indexed object of NTFS images: recno, parent, D|F, path"},
    {"scan", RunScanCommand, "index NTFS images (--volume C=IMAGE) and print counts and time"},
    {"search", RunSearchCommand, "scan volume images and print what a query finds"},
    {"journal", RunJournalCommand, "print the change journal of an NTFS image (--volume C=IMAGE [--from USN])"},
    {"load", RunLoadCommand, "load a saved index (--db DIR) and tell whether it is current"},
};

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: lumidex <command> [arguments]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    // What the window's initialisation does before any record is compared.
    BuildFoldTable();
    LoadZisortRanks();
    for (const Command& c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "lumidex: unknown command \"%s\"\n\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
