// `lumidex list --volume C=IMAGE [...]`: every indexed object, one line
// each, as recno<TAB>parent_recno<TAB>D|F<TAB>full path (UTF-8, the path as
// the program builds it). Directories first, then files, each in name
// order. A volume root is its own parent (5); a directory whose parent was
// not found shows "-".
#include <cstdio>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/volume_index.h"
#include "index/name_list.h"

namespace {

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: lumidex list --volume LETTER=IMAGE[,LABEL] [--volume ...]\n"
                     "  prints recno<TAB>parent_recno<TAB>D|F<TAB>path for every indexed object\n");
}

std::string ParentOf(const DirRecord* parent, bool isRoot) {
    if (isRoot) return std::to_string(kRootRecordNumber);
    return parent ? std::to_string(parent->RecordNumber()) : "-";
}

}  // namespace

int RunListCommand(int argc, char** argv) {
    VolumeIndexRun run;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        std::string value;
        if (!TakeOptionValue(argc, argv, i, "--volume", value)) {
            std::fprintf(stderr, "lumidex list: unknown argument \"%s\"\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
        if (const int status = AddVolumeOrReport("list", value, run)) return status;
    }
    if (const int status = BuildIndexOrReport("list", run, PrintUsage)) return status;
    UnbuiltPaths unbuilt;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            const bool isRoot = d->RecordNumber() == kRootRecordNumber && !d->Parent();
            std::printf("%u\t%s\tD\t%s\n", d->RecordNumber(), ParentOf(d->Parent(), isRoot).c_str(),
                        DirectoryPathUtf8(d, unbuilt).c_str());
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            std::printf("%u\t%s\tF\t%s\n", f->RecordNumber(), ParentOf(f->Parent(), false).c_str(),
                        FilePathUtf8(f, unbuilt).c_str());
        }
    ReportUnbuiltPaths("list", unbuilt);
    return ReportUnreadableRecords("list", run.report) ? kExitVolumeDamaged : 0;
}
