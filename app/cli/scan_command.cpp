// `lumidex scan --volume C=IMAGE [--volume D=IMAGE ...] [--list]`: builds
// the index of NTFS images as the program builds it from volumes, and
// prints the directories and files of each volume and the time the scan
// took. With --list it first prints every full path, directories then
// files, each in the index's name order (the counts then go to stderr, so
// the listing can be piped).
#include <cstdio>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/index_db.h"
#include "app/cli/volume_index.h"

namespace {

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: lumidex scan --volume LETTER=IMAGE[,LABEL] [--volume ...] [--list] [--db DIR]\n"
                 "\n"
                 "  --volume  an NTFS volume image or block device under a drive letter; a whole-disk\n"
                 "            image takes IMAGE@OFFSET (bytes) or IMAGE#N (its Nth NTFS partition)\n"
                 "  --list    print every full path, directories then files, in name order\n"
                 "  --db      save the index pair (ntfslx.db, ext.db, ntfslx.pair) into DIR\n");
}

}  // namespace

int RunScanCommand(int argc, char** argv) {
    IndexCommandOptions options;
    if (const int status = ReadIndexCommandOptions("scan", argc, argv, PrintUsage, options); status >= 0) return status;
    VolumeIndexRun& run = options.run;
    if (const int status = BuildIndexOrReport("scan", run, PrintUsage)) return status;
    if (options.list) PrintIndexPaths("scan", stdout);
    FILE* summary = options.list ? stderr : stdout;
    uint64_t total = 0;
    for (char letter : run.letters) {
        const VolumeScanReport& v = run.report.volumes[letter - 'A'];
        std::fprintf(summary, "%c: %llu directories, %llu files", letter, (unsigned long long)v.directories,
                     (unsigned long long)v.files);
        if (v.orphanFiles) std::fprintf(summary, ", %llu files without parent left out", (unsigned long long)v.orphanFiles);
        if (v.numbersTooLarge)
            std::fprintf(summary, ", %llu records beyond 2^27 left out", (unsigned long long)v.numbersTooLarge);
        if (v.unreadableRecords)
            std::fprintf(summary, ", %llu in-use records could not be read (left out)",
                         (unsigned long long)v.unreadableRecords);
        if (v.corruptReply) std::fprintf(summary, " (the enumeration stopped at a corrupt reply)");
        else if (v.endError != kErrorHandleEof)
            std::fprintf(summary, " (the enumeration stopped with error %u)", v.endError);
        std::fprintf(summary, "\n");
        total += v.directories + v.files;
    }
    std::fprintf(summary, "%llu objects scanned in %.3f s (%.0f per second)\n", (unsigned long long)total,
                 run.seconds, run.seconds > 0 ? double(total) / run.seconds : 0.0);
    if (!options.folder.empty()) {  // save the index pair there
        std::string message;
        if (!SaveIndexToFolder(options.folder, message)) {
            std::fprintf(stderr, "lumidex scan: %s\n", message.c_str());
            return 2;
        }
        std::fprintf(summary, "%s\n", message.c_str());
    }
    return AnyUnreadableRecords(run.report) ? kExitVolumeDamaged : 0;
}
