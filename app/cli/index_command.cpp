// `lumidex index --volume LETTER=IMAGE ... [--db DIR]`: makes the saved
// index that `lumidex search` then searches without naming volumes. A
// saved index is reused only when it is current for the volumes (caught up
// with their journals); otherwise, or when there is none, they are
// scanned. stderr tells which, and why.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/index_db.h"
#include "app/cli/index_folder.h"
#include "app/cli/option_reader.h"
#include "app/cli/volume_index.h"
#include "index/volume_slots.h"

namespace {

constexpr char kUsage[] =
    "usage: lumidex index --volume LETTER=IMAGE[,LABEL] [--volume ...] [--db DIR]\n"
    "Index the NTFS volumes (image files, partitions of disk images as\n"
    "IMAGE@OFFSET or IMAGE#N, or block devices) and save the index for\n"
    "`lumidex search`. An index saved before is reused when it is current (a\n"
    "journal is caught up); a changed volume is scanned again.\n"
    "\n"
    "      --volume LETTER=IMAGE[,LABEL]  a volume under a drive letter (repeatable)\n"
    "      --db DIR   where to save (default $XDG_CACHE_HOME/lumidex, else\n"
    "                 ~/.cache/lumidex)\n"
    "  -h, --help     print this help and exit\n"
    "\n"
    "Exit status: 0 saved, 2 bad usage or error (nothing is saved then), 3 saved\n"
    "but records of a volume could not be read (counted on stderr).\n";

enum LongOnly { kDb = 1000, kVolume };

const option kOptions[] = {
    {"volume", required_argument, nullptr, kVolume},
    {"db", required_argument, nullptr, kDb},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int RunIndexCommand(int argc, char** argv) {
    OptionReader reader("index", argc, argv, "h", kOptions);
    std::vector<std::string> volumes;
    std::string folder;
    for (int code; (code = reader.Next()) != -1;) {
        if (code == 'h') {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (code == kVolume) volumes.push_back(reader.Value());
        else if (code == kDb) folder = reader.Value();
        else return 2;
    }
    if (reader.WordCount() > 0) {
        std::fprintf(stderr, "lumidex index: unexpected argument \"%s\"\nTry 'lumidex index --help'.\n",
                     reader.Words()[0]);
        return 2;
    }
    if (volumes.empty()) {
        std::fprintf(stderr, "lumidex index: no --volume given\nTry 'lumidex index --help'.\n");
        return 2;
    }
    std::string message;
    if (folder.empty() && !DefaultIndexFolder(folder, message)) {
        std::fprintf(stderr, "lumidex index: %s\n", message.c_str());
        return 2;
    }
    VolumeIndexRun run;
    for (const std::string& volume : volumes)
        if (const int status = AddVolumeOrReport("index", volume, run)) return status;
    std::string note;
    bool damaged = false;
    const bool done = RefreshIndex(folder, run, true, note, damaged, message);
    CloseVolumes();
    if (!done) {
        std::fprintf(stderr, "lumidex index: %s\n", message.c_str());
        return 2;
    }
    std::fprintf(stderr, "lumidex index: %s\n", note.c_str());
    if (ReportUnreadableRecords("index", run.report)) damaged = true;
    return damaged ? kExitVolumeDamaged : 0;
}
