// `lumidex search --volume C=IMAGE ... [--folders|--files] [--case] [--count]
// [--] QUERY...`: scans the volumes and prints every object the query finds,
// as the window would list them: folders first, then files, each group in
// the program's name order, one full path per line in UTF-8. The query is
// read exactly as the edit box's text (words, "?", "*", an extension after
// the last dot); several QUERY arguments are joined with spaces.
//
// --db DIR loads the index saved there (by `lumidex scan --db DIR`) instead
// of scanning; the volumes, when given, decide whether it is current, and
// without a usable index they are scanned and the new index saved there.
//
// --folders and --files limit the search as the window's options do,
// --case makes letter case matter, --count prints the two counts instead of
// the paths. The details columns, the filter panel and the directory scope
// list have their options in search_details.h.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/index_db.h"
#include "app/cli/search_details.h"
#include "app/cli/volume_index.h"
#include "index/index_file.h"
#include "index/records.h"
#include "index/volume_slots.h"
#include "platform/text_encoding.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"

namespace {

constexpr char kUsage[] =
    "usage: lumidex search [--volume LETTER=IMAGE[,LABEL] ...] [--db DIR] [--folders|--files] [--case] [--count]\n"
    "         [--details] [--min-size N[B|KB|MB|GB]] [--max-size N[B|KB|MB|GB]]\n"
    "         [--created|--modified|--accessed FROM..TO] [--hidden] [--system] [--normal]\n"
    "         [--scope DIR[:nosub]]... [--] QUERY...\n";

struct SearchArguments {
    std::vector<std::string> volumes;  // LETTER=IMAGE[,LABEL] as given
    std::string db;                    // --db: the folder of a saved index
    bool foldersOnly = false;
    bool filesOnly = false;
    bool caseSensitive = false;
    bool countOnly = false;
    std::string query;
    SearchDetailsOptions details;
};

// 0 when parsed; otherwise the exit code for bad usage, the reason printed.
int ParseArguments(int argc, char** argv, SearchArguments& out) {
    bool queryStarted = false;
    auto addQueryWord = [&](const char* word) {
        if (queryStarted) out.query += ' ';
        out.query += word;
        queryStarted = true;
    };
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            for (++i; i < argc; ++i) addQueryWord(argv[i]);
            break;
        }
        if (const int taken = ParseDetailsOption(argc, argv, i, out.details)) {
            if (taken == 2) return 2;
            continue;
        }
        if (std::strcmp(a, "--volume") == 0 || std::strncmp(a, "--volume=", 9) == 0) {
            const char* value = a[8] == '=' ? a + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) {
                std::fprintf(stderr, "lumidex search: --volume needs LETTER=IMAGE\n%s", kUsage);
                return 2;
            }
            out.volumes.push_back(value);
        } else if (std::strcmp(a, "--db") == 0 || std::strncmp(a, "--db=", 5) == 0) {
            const char* value = a[4] == '=' ? a + 5 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value || !*value) {
                std::fprintf(stderr, "lumidex search: --db needs a folder\n%s", kUsage);
                return 2;
            }
            out.db = value;
        } else if (std::strcmp(a, "--folders") == 0) {
            out.foldersOnly = true;
        } else if (std::strcmp(a, "--files") == 0) {
            out.filesOnly = true;
        } else if (std::strcmp(a, "--case") == 0) {
            out.caseSensitive = true;
        } else if (std::strcmp(a, "--count") == 0) {
            out.countOnly = true;
        } else if (a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "lumidex search: unknown option %s\n%s", a, kUsage);
            return 2;
        } else {
            addQueryWord(a);
        }
    }
    if (out.volumes.empty() && out.db.empty()) {
        std::fprintf(stderr, "lumidex search: no volume given\n%s", kUsage);
        return 2;
    }
    if (out.foldersOnly && out.filesOnly) {
        std::fprintf(stderr, "lumidex search: --folders and --files exclude each other\n");
        return 2;
    }
    FinishDetailsOptions(out.details);
    return 0;
}

// C:\Windows\System32 (a volume root keeps its backslash: C:\).
std::string FolderPath(const DirRecord* dir, UnbuiltPaths& unbuilt) {
    std::string path = DirectoryPathUtf8(dir, unbuilt);
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

int RunSearchCommand(int argc, char** argv) {
    SearchArguments args;
    if (const int bad = ParseArguments(argc, argv, args)) return bad;

    const std::u16string query = Utf8ToUtf16(args.query);
    // The edit box holds at most 1023 units; a longer query is refused
    // rather than cut, so what is searched is what was asked.
    if (query.size() > static_cast<size_t>(kQueryUnits - 1)) {
        std::fprintf(stderr, "lumidex search: the query is %zu units long; at most %d fit\n", query.size(),
                     kQueryUnits - 1);
        return 2;
    }

    VolumeIndexRun run;
    for (const std::string& volume : args.volumes) {
        std::string message;
        bool usage = false;
        if (!AddVolumeArgument(volume, run, message, usage)) {
            std::fprintf(stderr, "lumidex search: --volume %s: %s\n", volume.c_str(), message.c_str());
            return usage ? 2 : 1;
        }
    }
    PrepareScopeList(args.details);
    std::string message;
    std::string note;
    if (!args.db.empty()) {
        if (!LoadOrScanVolumes(args.db, run, note, message)) {
            std::fprintf(stderr, "lumidex search: %s\n", message.c_str());
            CloseVolumes();
            return 1;
        }
        std::fprintf(stderr, "lumidex search: %s\n", note.c_str());
    } else if (!BuildIndexFromVolumes(run, message)) {
        std::fprintf(stderr, "lumidex search: %s\n", message.c_str());
        CloseVolumes();
        return 1;
    }

    QueryOptions options;
    options.caseSensitive = args.caseSensitive;
    options.searchFolders = !args.filesOnly;
    options.searchFiles = !args.foldersOnly;
    SearchScope scope;
    if (const int bad = ApplyScope(args.details, scope)) {
        EndSearchDetails();
        CloseVolumes();
        return bad;
    }
    IndexReady = 1;
    RunSearchFor(ParseQuery(query, options), scope, DirResults, FileResults);
    if (const int bad = ApplyFilters(args.details)) {
        EndSearchDetails();
        IndexReady = 0;
        CloseVolumes();
        return bad;
    }

    if (args.countOnly) {
        std::printf("%u folders\n%u files\n", DirResults.GetCount(), FileResults.GetCount());
    } else {
        const uint32_t folders = DirResults.GetCount();
        UnbuiltPaths unbuilt;
        auto details = [&](uint32_t row) { return args.details.details ? DetailsOf(row) : DetailsText(); };
        for (uint32_t i = 0; i < folders; ++i)
            std::printf("%s%s\n", FolderPath(static_cast<const DirRecord*>(DirResults.GetAt(i)), unbuilt).c_str(),
                        details(i).columns.c_str());
        for (uint32_t i = 0; i < FileResults.GetCount(); ++i) {
            // With --details the file record is read anyway: its name as stored.
            const DetailsText d = details(folders + i);
            const std::string path =
                d.storedFilePath.empty()
                    ? FilePathUtf8(static_cast<const FileRecord*>(FileResults.GetAt(i)), unbuilt)
                    : d.storedFilePath;
            std::printf("%s%s\n", path.c_str(), d.columns.c_str());
        }
        ReportUnbuiltPaths("search", unbuilt);
    }
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    EndSearchDetails();
    IndexReady = 0;
    CloseVolumes();
    if (!written) {
        std::fprintf(stderr, "lumidex search: could not write the results\n");
        return 1;
    }
    return 0;
}
