// What `lumidex scan`, `list`, `load` and `search` share: their options,
// serving the --volume images under their letters, discovering them as the
// program does, building the index with ScanVolumes, and printing paths.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "index/records.h"
#include "index/volume_scan.h"

struct VolumeIndexRun {
    std::vector<char> letters;  // as given, in order
    std::vector<std::string> entries;  // the --volume texts, images made absolute
    ScanReport report;
    double seconds = 0;         // the scan alone
};

// Takes argv[i] when it is option `name` with a value, given as
// "NAME VALUE" (i then moves to the value) or "NAME=VALUE". false, with i
// unchanged, when it is not; a NAME with nothing after it is not either,
// so it ends up as an unknown argument.
bool TakeOptionValue(int argc, char** argv, int& i, const char* name, std::string& value);

// Adds the image of one "--volume LETTER=IMAGE[,LABEL]" argument. false
// with a message naming the entry or the file and the cause when the entry
// is malformed, the image cannot be read or is not NTFS.
bool AddVolumeArgument(const std::string& text, VolumeIndexRun& run, std::string& message);

// AddVolumeArgument for `lumidex COMMAND`: 0 when the volume was added,
// otherwise the exit code 2 after "lumidex COMMAND: message" on stderr.
int AddVolumeOrReport(const char* command, const std::string& text, VolumeIndexRun& run);

// The options `lumidex scan` and `load` take: --volume (any number), --db
// DIR and --list.
struct IndexCommandOptions {
    VolumeIndexRun run;
    std::string folder;  // --db
    bool list = false;
};

// Reads them for `lumidex COMMAND`: -1 when every argument was read;
// otherwise the exit code, after the usage for --help (0), or a message for
// an unknown argument or a bad volume (2).
int ReadIndexCommandOptions(const char* command, int argc, char** argv, void (*printUsage)(FILE*),
                            IndexCommandOptions& out);

// Discovers the added volumes as the program does (without scanning them).
// false with a message when a volume could not be opened.
bool DiscoverGivenVolumes(VolumeIndexRun& run, std::string& message);
// Discovers the added volumes and scans them (a progress line on a
// terminal). false with a message when a volume could not be opened.
bool BuildIndexFromVolumes(VolumeIndexRun& run, std::string& message);

// BuildIndexFromVolumes for `lumidex COMMAND`: 0, or the exit code 2 after
// a message (with the usage when no volume was given).
int BuildIndexOrReport(const char* command, VolumeIndexRun& run, void (*printUsage)(FILE*));

// Full paths as the program builds them, UTF-8: "C:\Windows\" for a
// directory, "C:\Windows\notepad.exe" for a file.
std::string DirectoryPathUtf8(const DirRecord* directory);
std::string FilePathUtf8(const FileRecord* file);

// Every full path of the index, one a line: directories, then files, each
// in the index's name order.
void PrintIndexPaths(FILE* to);
