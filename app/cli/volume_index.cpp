/*
 * Gathers the volume images named on the command line, discovers and scans them into the in-memory
 * index, and turns index records back into UTF-8 paths. Images have to be added before discovery,
 * which then fills the volume slots that the scan works on. A VolumeIndexRun carries the letters,
 * entries, scan report and time between the steps. Helpers that take a command name print their
 * messages under it, and those that return a status use 2 for failure.
 */
#include "app/cli/volume_index.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/cli/image_check.h"
#include "app/cli/progress_line.h"
#include "app/cli/saved_volumes.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "platform/messages.h"
#include "platform/text_encoding.h"
#include "platform/volume_map.h"

namespace {

// The images are added here before discovery runs.
MappedDriveSource* PendingDrives() {
    // SetDriveSource takes ownership, and this pointer stays behind so that later images reach the
    // same source.
    static MappedDriveSource* drives = nullptr;
    if (!drives) {
        auto owned = std::make_unique<MappedDriveSource>();
        drives = owned.get();
        SetDriveSource(std::move(owned));
    }
    return drives;
}

}  // namespace

// Accepts "--db=X" and "--db X", moving i only for the second. A longer name such as "--dbx" fails
// because neither '=' nor the end follows the prefix, and so does a name with no argument after
// it.
bool TakeOptionValue(int argc, char** argv, int& i, const char* name, std::string& value) {
    const char* arg = argv[i];
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    if (arg[length] == '=') {
        value = arg + length + 1;
        return true;
    }
    if (arg[length] != '\0' || i + 1 >= argc) return false;
    value = argv[++i];
    return true;
}

// The checks run from cheap to costly: the text, the letter, the image. The run is changed only
// after the image was accepted, so letters and entries stay in step.
bool AddVolumeArgument(const std::string& text, VolumeIndexRun& run, std::string& message) {
    VolumeMapEntry entry;
    if (!ParseVolumeMapEntry(text, entry, message)) {
        message = "--volume " + text + ": " + message;
        return false;
    }
    for (char letter : run.letters)
        if (letter == entry.letter) {
            message = "--volume " + text + ": drive " + letter + ": is given twice";
            return false;
        }
    if (!ImageIsWhole(entry.image, message)) return false;
    if (PendingDrives()->AddImage(entry, message) != kErrorSuccess) return false;
    run.letters.push_back(entry.letter);
    run.entries.push_back(AbsoluteVolumeEntry(text));
    return true;
}

int AddVolumeOrReport(const char* command, const std::string& text, VolumeIndexRun& run) {
    std::string message;
    if (AddVolumeArgument(text, run, message)) return 0;
    std::fprintf(stderr, "lumidex %s: %s\n", command, message.c_str());
    return 2;
}

// Returns -1 when the command should go on; any other value is its exit status, 0 after --help and
// 2 after a bad argument.
int ReadIndexCommandOptions(const char* command, int argc, char** argv, void (*printUsage)(FILE*),
                            IndexCommandOptions& out) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        std::string value;
        if (arg == "--list") {
            out.list = true;
        } else if (TakeOptionValue(argc, argv, i, "--db", value)) {
            out.folder = value;
        } else if (TakeOptionValue(argc, argv, i, "--volume", value)) {
            if (const int status = AddVolumeOrReport(command, value, out.run)) return status;
        } else {
            std::fprintf(stderr, "lumidex %s: unknown argument \"%s\"\n", command, arg.c_str());
            printUsage(stderr);
            return 2;
        }
    }
    return -1;
}

// Succeeds only if each letter given has an open volume afterwards. The first error collected then
// explains a failure; on success the errors are printed as warnings.
bool DiscoverGivenVolumes(VolumeIndexRun& run, std::string& message) {
    // Called for its effect: it installs the image source even if no image was added.
    PendingDrives();
    std::vector<std::string> errors;
    // The sink refers to a local vector, so it has to be removed before this function returns.
    SetErrorSink([&errors](const std::string& text) { errors.push_back(text); });
    DiscoverVolumes();
    SetErrorSink(nullptr);
    // Slots are numbered from A, so drive D: is looked up in slot 3.
    for (char letter : run.letters)
        if (!VolumeSlots[letter - 'A'].volumeHandle) {
            message = errors.empty() ? std::string("cannot open drive ") + letter + ":" : errors.front();
            return false;
        }
    for (const std::string& e : errors) std::fprintf(stderr, "lumidex: %s\n", e.c_str());
    return true;
}

// Discovers the volumes, then scans them. Only discovery can make it fail; errors during the scan
// are printed and the result is still true.
bool BuildIndexFromVolumes(VolumeIndexRun& run, std::string& message) {
    if (!DiscoverGivenVolumes(run, message)) return false;
    std::vector<std::string> errors;
    SetErrorSink([&errors](const std::string& text) { errors.push_back(text); });
    // The scan starts from the built-in extensions, not from those an earlier index left in the
    // table.
    ExtensionTable.ResetToBuiltIns();
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block ends the progress line before the time is taken and the errors are
        // printed.
        ProgressLine progress("scanning");
        ScanVolumes(run.report);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetErrorSink(nullptr);
    for (const std::string& e : errors) std::fprintf(stderr, "lumidex: %s\n", e.c_str());
    return true;
}

int BuildIndexOrReport(const char* command, VolumeIndexRun& run, void (*printUsage)(FILE*)) {
    if (run.letters.empty()) {
        std::fprintf(stderr, "lumidex %s: no --volume given\n", command);
        printUsage(stderr);
        return 2;
    }
    std::string message;
    if (BuildIndexFromVolumes(run, message)) return 0;
    std::fprintf(stderr, "lumidex %s: %s\n", command, message.c_str());
    return 2;
}

bool AnyUnreadableRecords(const ScanReport& report) {
    for (const VolumeScanReport& v : report.volumes)
        if (v.unreadableRecords) return true;
    return false;
}

// Files without a parent are mentioned but do not affect the result; only unreadable records make
// it true.
bool ReportUnreadableRecords(const char* command, const ScanReport& report) {
    for (int v = 0; v < kVolumeSlotCount; ++v) {
        const VolumeScanReport& r = report.volumes[v];
        if (r.unreadableRecords)
            std::fprintf(stderr, "lumidex %s: %c: %llu in-use records could not be read; they are not listed\n",
                         command, DriveLetterOf(v), (unsigned long long)r.unreadableRecords);
        if (r.orphanFiles)
            std::fprintf(stderr, "lumidex %s: %c: %llu files without parent left out\n", command, DriveLetterOf(v),
                         (unsigned long long)r.orphanFiles);
    }
    return AnyUnreadableRecords(report);
}

namespace {

enum class PathTrouble { kNone, kTooLong, kNoDrive };

// A real path of at most 32,767 units has at most half as many levels (a
// name and a backslash each): a chain of parents longer than that loops.
constexpr int kMostLevels = kMaxPathUnits / 2 + 1;

// Finds out why a path could not be built, which the unit count alone does not tell. It climbs to
// the topmost parent and checks that this is a root record; only if the chain is sound does a
// count of zero or less mean the path is too long.
PathTrouble TroubleOf(const DirRecord* directory, int builtUnits) {
    if (!directory) return PathTrouble::kNoDrive;
    const DirRecord* top = directory;
    for (int levels = 0; top->Parent(); top = top->Parent())
        if (++levels > kMostLevels) return PathTrouble::kNoDrive;
    if (top->RecordNumber() != kRootRecordNumber) return PathTrouble::kNoDrive;
    return builtUnits > 0 ? PathTrouble::kNone : PathTrouble::kTooLong;
}

// Counts the path under its trouble as it makes the text, so each call stands for one path in the
// later report.
std::string MarkedPath(PathTrouble trouble, const std::string& name, UnbuiltPaths& unbuilt) {
    ++(trouble == PathTrouble::kTooLong ? unbuilt.tooLong : unbuilt.noDrive);
    return "?:\\\xE2\x80\xA6\\" + name;  // ?:\…\name
}

std::string DirectoryName(const DirRecord* directory) {
    std::u16string name(size_t(directory->NameLength()) + 1, u'\0');
    // The decoder returns the number of units written, and the string is cut to that.
    name.resize(size_t(DecodeCompactName(name.data(), directory->NameBytes(), directory->NameLength())));
    return Utf16ToUtf8(name);
}

}  // namespace

// Gives the path with its trailing backslash. If it cannot be built, a directory named Users is
// shown as "?:\…\Users\", and a null directory as the bare prefix.
std::string DirectoryPathUtf8(const DirRecord* directory, UnbuiltPaths& unbuilt) {
    std::vector<char16_t> buffer(kMaxPathUnits);
    const int units = BuildDirectoryPath(buffer.data(), kMaxPathUnits, directory);
    const PathTrouble trouble = TroubleOf(directory, units);
    if (trouble != PathTrouble::kNone) return MarkedPath(trouble, directory ? DirectoryName(directory) + "\\" : "", unbuilt);
    return Utf16ToUtf8(std::u16string_view(buffer.data(), size_t(units)));
}

std::string FilePathUtf8(const FileRecord* file, UnbuiltPaths& unbuilt) {
    std::u16string name(size_t(file->NameLength()) + 1, u'\0');
    name.resize(size_t(DecodeCompactName(name.data(), file->NameBytes(), file->NameLength())));
    // The extension is stored apart from the name as a table number; a negative number means there
    // is none and no dot is added.
    if (file->ExtensionId() >= 0) {
        name += u'.';
        name += ExtensionTable.TextOf(file->ExtensionId());
    }
    std::vector<char16_t> buffer(kMaxPathUnits);
    const int units = BuildDirectoryPath(buffer.data(), kMaxPathUnits, file->Parent());
    const PathTrouble trouble = TroubleOf(file->Parent(), units);
    // The whole path must fit too: the folder's may, and the name not.
    const bool fits = size_t(units) + name.size() < size_t(kMaxPathUnits);
    // Trouble with the folder takes precedence; a sound folder whose path leaves no room for the
    // name counts as too long.
    if (trouble != PathTrouble::kNone || !fits)
        return MarkedPath(trouble != PathTrouble::kNone ? trouble : PathTrouble::kTooLong, Utf16ToUtf8(name), unbuilt);
    return Utf16ToUtf8(std::u16string_view(buffer.data(), size_t(units))) + Utf16ToUtf8(name);
}

// Prints one summary line for each kind of trouble that occurred, and nothing when all paths were
// built.
void ReportUnbuiltPaths(const char* command, const UnbuiltPaths& unbuilt) {
    if (unbuilt.tooLong)
        std::fprintf(stderr,
                     "lumidex %s: %llu paths are longer than 32,767 units; they are shown as ?:\\\xE2\x80\xA6\\NAME\n",
                     command, (unsigned long long)unbuilt.tooLong);
    if (unbuilt.noDrive)
        std::fprintf(stderr,
                     "lumidex %s: %llu paths do not lead up to a drive (a parent is lost or loops); they are shown "
                     "as ?:\\\xE2\x80\xA6\\NAME\n",
                     command, (unsigned long long)unbuilt.noDrive);
}

// Writes all directories, then all files, in the order of the lists' blocks. The counts add up
// over both walks and go to stderr at the end, apart from the paths.
void PrintIndexPaths(const char* command, FILE* to) {
    UnbuiltPaths unbuilt;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s)
            std::fprintf(to, "%s\n", DirectoryPathUtf8(DirAt(DirList.BlockAt(b), s), unbuilt).c_str());
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s)
            std::fprintf(to, "%s\n", FilePathUtf8(FileAt(FileList.BlockAt(b), s), unbuilt).c_str());
    ReportUnbuiltPaths(command, unbuilt);
}
