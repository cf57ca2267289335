/*
 * Writes the rows held in the global DirResults and FileResults, folders first, as plain paths,
 * JSON objects or just two totals. PrintResults first splits the limit between the two lists, then
 * builds each path and hands it to PrintRow with a row number that runs through both lists. Paths
 * that could not be built are gathered in one UnbuiltPaths and reported once after the last row.
 */
#include "app/cli/result_output.h"

#include <algorithm>
#include <string>

#include "app/cli/iso_time.h"
#include "app/common/json_writer.h"
#include "app/cli/search_details.h"
#include "app/cli/volume_index.h"
#include "search/result_vector.h"

namespace {

// C:\Windows\System32 (a volume root keeps its backslash: C:\).
std::string FolderPath(const DirRecord* dir, UnbuiltPaths& unbuilt) {
    std::string path = DirectoryPathUtf8(dir, unbuilt);
    // "C:\" is exactly 3 characters and keeps its backslash; "C:\Windows\" is longer and loses it.
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

std::string JsonLine(const std::string& path, bool folder, const DetailsText* details) {
    JsonObjectLine line;
    line.AddString("path", path);
    line.AddString("kind", folder ? "folder" : "file");
    if (details && details->hasDetails) {
        const FileDetails& d = details->details;
        // A size is written for files only, and fields that were not obtained are omitted rather
        // than written as zero.
        if (d.hasSize && !folder) line.AddNumber("size", d.size);
        if (d.hasTimes) {
            line.AddString("created", FileTimeToIsoUtc(d.creationTime));
            line.AddString("modified", FileTimeToIsoUtc(d.lastWriteTime));
            line.AddString("accessed", FileTimeToIsoUtc(d.lastAccessTime));
        }
    }
    return line.Finish();
}

void PrintRow(const ResultOutput& output, FILE* to, const std::string& indexPath, bool folder, uint32_t row) {
    DetailsText details;
    // row must be numbered as in PrintResults, folders first and files after them, since DetailsOf
    // finds the object by that number alone.
    if (output.details) details = DetailsOf(row);
    // With the details the file record is read anyway: the name as stored.
    const std::string& path = details.storedFilePath.empty() ? indexPath : details.storedFilePath;
    if (output.json) {
        std::fputs(JsonLine(path, folder, output.details ? &details : nullptr).c_str(), to);
        return;
    }
    std::fputs(path.c_str(), to);
    if (output.details) std::fputs(details.columns.c_str(), to);
    std::fputc(output.nul ? '\0' : '\n', to);
}

}  // namespace

uint64_t PrintResults(const ResultOutput& output, FILE* to) {
    const uint64_t folders = std::min<uint64_t>(DirResults.GetCount(), output.limit);
    // folders never exceeds the limit, so the subtraction cannot wrap. With a limit of 10, 4
    // folders and 20 files, 6 files are printed.
    const uint64_t files = std::min<uint64_t>(FileResults.GetCount(), output.limit - folders);
    // The totals are taken after the limit, so a count with a limit of 10 never adds up to more
    // than 10.
    if (output.countOnly) {
        std::fprintf(to, "%llu folders\n%llu files\n", static_cast<unsigned long long>(folders),
                     static_cast<unsigned long long>(files));
        return folders + files;
    }
    UnbuiltPaths unbuilt;
    for (uint32_t i = 0; i < folders; ++i)
        PrintRow(output, to, FolderPath(static_cast<const DirRecord*>(DirResults.GetAt(i)), unbuilt), true, i);
    // File rows go on from the full folder count: with 5 folders found, the first file is row 5.
    for (uint32_t i = 0; i < files; ++i)
        PrintRow(output, to, FilePathUtf8(static_cast<const FileRecord*>(FileResults.GetAt(i)), unbuilt), false,
                 uint32_t(DirResults.GetCount()) + i);
    ReportUnbuiltPaths("search", unbuilt);
    return folders + files;
}
