// `lumidex load --db DIR [--volume C=IMAGE ...] [--list]`: loads the saved
// index pair as the program does at start and tells what came of it: loaded
// (current: the journals still hold every change since the save), loaded
// but stale, or no usable index and why. The volumes given are discovered
// (not scanned) to decide staleness; without any, every saved volume counts
// as gone and a loaded index is stale. A current index is then caught up
// with the journals, as at start. --list prints every path.
#include <cstdio>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/index_db.h"
#include "app/cli/volume_index.h"
#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "platform/messages.h"

namespace {

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: lumidex load --db DIR [--volume LETTER=IMAGE[,LABEL] ...] [--list]\n"
                 "\n"
                 "  --db      the folder holding ntfslx.db, ext.db and ntfslx.pair\n"
                 "  --volume  the volumes now (as for scan), to decide whether the index is current\n"
                 "  --list    print every full path, directories then files, in name order\n");
}

}  // namespace

int RunLoadCommand(int argc, char** argv) {
    IndexCommandOptions options;
    if (const int status = ReadIndexCommandOptions("load", argc, argv, PrintUsage, options); status >= 0) return status;
    const VolumeIndexRun& run = options.run;
    const std::string& folder = options.folder;
    const bool list = options.list;
    if (folder.empty()) {
        std::fprintf(stderr, "lumidex load: no --db given\n");
        PrintUsage(stderr);
        return 2;
    }
    // No window installs a scan reminder here: a stale index is kept.
    if (!run.letters.empty()) DiscoverVolumes();
    std::string message;
    const bool loaded = LoadIndexFromFolder(folder, message);
    // As the program does next: what the journals recorded since the save.
    bool damaged = false;
    const std::string caughtUp = loaded ? CatchUpLoadedIndex(&damaged) : std::string();
    if (list && loaded) PrintIndexPaths("load", stdout);
    FILE* out = list ? stderr : stdout;
    std::fprintf(loaded ? out : stderr, "%s%s\n", loaded ? "" : "lumidex load: ", message.c_str());
    if (!caughtUp.empty()) std::fprintf(out, "%s\n", caughtUp.c_str());
    if (loaded)
        for (char letter : run.letters)
            std::fprintf(out, "%c: the journal goes on from USN %lld\n", letter,
                         static_cast<long long>(VolumeSlots[letter - 'A'].nextUsn));
    return !loaded ? 2 : damaged ? kExitVolumeDamaged : 0;
}
