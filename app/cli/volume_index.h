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

// Whether a volume of the scan had in-use records it could not read.
bool AnyUnreadableRecords(const ScanReport& report);
// AnyUnreadableRecords, after "lumidex COMMAND: X: N in-use records could
// not be read" on stderr for each such volume, and a line for the files
// left out for want of their parent.
bool ReportUnreadableRecords(const char* command, const ScanReport& report);

// Paths that could not be built, by reason. Such an entry is printed as
// "?:\…\NAME" (with "\" after a directory's name): '?' is no drive letter
// and no file name holds it, so it cannot be taken for a path.
struct UnbuiltPaths {
    uint64_t tooLong = 0;  // more than 32,767 units
    uint64_t noDrive = 0;  // no way up to a drive's root: a parent lost, or a loop
};

// Full paths as the program builds them, UTF-8: "C:\Windows\" for a
// directory, "C:\Windows\notepad.exe" for a file; the marked form, counted
// in unbuilt, for a path that cannot be built.
std::string DirectoryPathUtf8(const DirRecord* directory, UnbuiltPaths& unbuilt);
std::string FilePathUtf8(const FileRecord* file, UnbuiltPaths& unbuilt);
// One line on stderr per reason with any count ("lumidex COMMAND: ...").
void ReportUnbuiltPaths(const char* command, const UnbuiltPaths& unbuilt);

// Every full path of the index, one a line: directories, then files, each
// in the index's name order; then ReportUnbuiltPaths.
void PrintIndexPaths(const char* command, FILE* to);
