// `lumidex search [OPTION]... QUERY...`: prints every object the query
// finds, as the window would list them: folders first, then files, each
// group in the program's name order, one full path per line in UTF-8. The
// query is read exactly as the edit box's text (words, "?", "*", an
// extension after the last dot, a|b, "quotes", !not, path\words, regex:);
// several QUERY words are joined with spaces.
//
// Where the index comes from:
//   no --volume            the index `lumidex index` saved (--db DIR, else
//                          the default folder), as it was saved
//   --volume ... --db DIR  that saved index when it is current for the
//                          volumes (caught up with their journals), else a
//                          scan of them, saved there
//   --volume ...           a scan of the volumes, saved nowhere
//
// Exit status as grep's and locate's: 0 something matched, 1 nothing did,
// 2 bad usage or an error; records of a volume that could not be read are
// told on stderr.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/index_db.h"
#include "app/cli/index_folder.h"
#include "app/cli/option_reader.h"
#include "app/cli/result_output.h"
#include "app/cli/saved_volumes.h"
#include "app/cli/search_details.h"
#include "app/cli/search_request.h"
#include "app/cli/volume_index.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/name_list.h"
#include "platform/text_encoding.h"
#include "search/query.h"

namespace {

constexpr char kUsage[] =
    "usage: lumidex search [OPTION]... [--] QUERY...\n"
    "Print the folders, then the files, whose names match QUERY, from the index\n"
    "`lumidex index` saved (or from volumes given with --volume).\n"
    "\n"
    "  -i, --ignore-case    letter case does not matter (the default)\n"
    "      --case           letter case matters\n"
    "      --folders        folders only\n"
    "      --files          files only\n"
    "      --pinyin         a word of letters also matches the pinyin of Chinese\n"
    "                       characters: wenjian, wj or wenj finds 文件\n"
    "  -c, --count          print the number of folders and of files instead\n"
    "  -n, --limit N        stop after N results (folders come first)\n"
    "  -0, --null           end each result with NUL instead of a newline\n"
    "      --json           one JSON object a line: path, kind (with --details:\n"
    "                       size and times, ISO 8601 UTC)\n"
    "      --details        size, created, modified, accessed and attributes\n"
    "                       after each path (read from the volumes)\n"
    "      --min-size N[B|KB|MB|GB], --max-size N[B|KB|MB|GB]\n"
    "      --created|--modified|--accessed FROM..TO   (YYYY-MM-DD[THH:MM[:SS]])\n"
    "      --hidden, --system, --normal               attribute filter\n"
    "      --scope DIR[:nosub]  search only under DIR (repeatable)\n"
    "      --db DIR         the saved index's folder (default\n"
    "                       $XDG_CACHE_HOME/lumidex, else ~/.cache/lumidex)\n"
    "      --volume LETTER=IMAGE[,LABEL]  search these volumes (repeatable):\n"
    "                       with --db the saved index is used when current\n"
    "      --threads N      threads of a search pass (default: as the program)\n"
    "      --repeat N       run the whole search N times, print once (timing)\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "QUERY: words that must all occur in a name; '?' one character, '*' any run\n"
    "(a word with either must match the whole name); a last '.ext' of up to 3\n"
    "letters, or a longer extension the index holds, limits files to it.\n"
    "  a|b          either word            \"two words\"  one word with a space\n"
    "  !word        names without it       dir\\name    a word over the full path\n"
    "  regex:EXPR   (at the start) a regular expression over the whole name\n"
    "\n"
    "Exit status: 0 something matched, 1 nothing matched, 2 bad usage or error.\n";

enum LongOnly {
    kCase = 1000, kFolders, kFiles, kJson, kDb, kVolume, kThreads, kRepeat, kDetailsOption, kPinyin,
};

const option kOptions[] = {
    {"ignore-case", no_argument, nullptr, 'i'},
    {"case", no_argument, nullptr, kCase},
    {"folders", no_argument, nullptr, kFolders},
    {"files", no_argument, nullptr, kFiles},
    {"pinyin", no_argument, nullptr, kPinyin},
    {"count", no_argument, nullptr, 'c'},
    {"limit", required_argument, nullptr, 'n'},
    {"null", no_argument, nullptr, '0'},
    {"json", no_argument, nullptr, kJson},
    {"db", required_argument, nullptr, kDb},
    {"volume", required_argument, nullptr, kVolume},
    {"threads", required_argument, nullptr, kThreads},
    {"repeat", required_argument, nullptr, kRepeat},
    {"help", no_argument, nullptr, 'h'},
    // The filter and scope options go to their own parser (search_details.h).
    {"details", no_argument, nullptr, kDetailsOption},
    {"min-size", required_argument, nullptr, kDetailsOption},
    {"max-size", required_argument, nullptr, kDetailsOption},
    {"created", required_argument, nullptr, kDetailsOption},
    {"modified", required_argument, nullptr, kDetailsOption},
    {"accessed", required_argument, nullptr, kDetailsOption},
    {"hidden", no_argument, nullptr, kDetailsOption},
    {"system", no_argument, nullptr, kDetailsOption},
    {"normal", no_argument, nullptr, kDetailsOption},
    {"scope", required_argument, nullptr, kDetailsOption},
    {nullptr, 0, nullptr, 0},
};

struct SearchArguments {
    std::vector<std::string> volumes;  // LETTER=IMAGE[,LABEL] as given
    std::string db;
    bool foldersOnly = false;
    bool filesOnly = false;
    SearchRequest request;
    ResultOutput output;
    std::string query;
    SearchDetailsOptions details;
};

// A whole number in [low, high]; false when the text is anything else.
bool ParseCount(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

int BadValue(const char* option, const char* text, const char* expected) {
    std::fprintf(stderr, "lumidex search: %s: \"%s\" is not %s\n", option, text, expected);
    return 2;
}

// Hands one filter or scope option to its parser, as "--NAME VALUE".
int ParseDetailsArgument(const char* name, const char* value, SearchDetailsOptions& details) {
    std::string option = std::string("--") + name;
    std::vector<char*> pair{option.data()};
    std::string copy = value ? value : "";
    if (value) pair.push_back(copy.data());
    int at = 0;
    return ParseDetailsOption(int(pair.size()), pair.data(), at, details) == 1 ? 0 : 2;
}

// -1 when parsed; otherwise the exit code (0 after --help).
int ParseArguments(int argc, char** argv, SearchArguments& out) {
    OptionReader reader("search", argc, argv, "i0cn:h", kOptions);
    long number = 0;
    for (int code; (code = reader.Next()) != -1;) {
        switch (code) {
            case 'h': std::fputs(kUsage, stdout); return 0;
            case 'i': out.request.options.caseSensitive = false; break;
            case kCase: out.request.options.caseSensitive = true; break;
            case kFolders: out.foldersOnly = true; break;
            case kFiles: out.filesOnly = true; break;
            case kPinyin: out.request.options.pinyin = true; break;
            case 'c': out.output.countOnly = true; break;
            case '0': out.output.nul = true; break;
            case kJson: out.output.json = true; break;
            case 'n':
                if (!ParseCount(reader.Value(), 1, LONG_MAX, number))
                    return BadValue("--limit", reader.Value(), "a number of at least 1");
                out.output.limit = uint64_t(number);
                break;
            case kThreads:
                if (!ParseCount(reader.Value(), 1, 64, number))
                    return BadValue("--threads", reader.Value(), "a number from 1 to 64");
                out.request.threads = int(number);
                break;
            case kRepeat:
                if (!ParseCount(reader.Value(), 1, 1000000, number))
                    return BadValue("--repeat", reader.Value(), "a number from 1 to 1000000");
                out.request.repeat = int(number);
                break;
            case kDb:
                if (!*reader.Value()) {
                    std::fprintf(stderr, "lumidex search: --db needs a folder\n");
                    return 2;
                }
                out.db = reader.Value();
                break;
            case kVolume: out.volumes.push_back(reader.Value()); break;
            case kDetailsOption:
                if (ParseDetailsArgument(reader.LongName(), reader.Value(), out.details)) return 2;
                break;
            default: return 2;
        }
    }
    for (int i = 0; i < reader.WordCount(); ++i) {
        if (i) out.query += ' ';
        out.query += reader.Words()[i];
    }
    if (out.query.find_first_not_of(' ') == std::string::npos) {
        std::fprintf(stderr, "lumidex search: no pattern\nTry 'lumidex search --help'.\n");
        return 2;
    }
    if (out.foldersOnly && out.filesOnly) {
        std::fprintf(stderr, "lumidex search: --folders and --files exclude each other\n");
        return 2;
    }
    if (out.output.json && out.output.nul) {
        std::fprintf(stderr, "lumidex search: --json and --null exclude each other\n");
        return 2;
    }
    out.request.options.searchFolders = !out.filesOnly;
    out.request.options.searchFiles = !out.foldersOnly;
    FinishDetailsOptions(out.details);
    out.output.details = out.details.details;
    return -1;
}

// The saved index alone, as `lumidex index` left it. why: why it is not
// checked against its volumes.
bool LoadSavedIndexOnly(const std::string& folder, const std::string& why, std::string& note, std::string& message) {
    std::string loaded;
    if (!LoadIndexFromFolder(folder, loaded)) {
        message = loaded + "; make one with 'lumidex index --volume LETTER=IMAGE'";
        return false;
    }
    note = "loaded the index saved at " + FileWrittenAt(IndexFilePath()) + " from " + IndexFilePath() +
           " as it is (not checked against its volumes: " + why + ")";
    return true;
}

// The index to search, from wherever the arguments say; false with a
// message when there is none.
bool GetIndex(SearchArguments& args, VolumeIndexRun& run, std::string& note, std::string& message) {
    if (!args.volumes.empty() && args.db.empty()) return BuildIndexFromVolumes(run, message);
    bool damaged = false;  // told in the note; the status stays grep's
    if (!args.volumes.empty()) return RefreshIndex(args.db, run, false, note, damaged, message);
    std::string folder = args.db;
    if (folder.empty() && !DefaultIndexFolder(folder, message)) return false;
    // The volumes the index was made of, checked as `lumidex index` would.
    std::vector<std::string> saved;
    if (!LoadVolumeList(folder, saved)) return LoadSavedIndexOnly(folder, "none were recorded", note, message);
    for (const std::string& entry : saved) {
        std::string why;
        if (!AddVolumeArgument(entry, run, why)) return LoadSavedIndexOnly(folder, why, note, message);
    }
    return RefreshIndex(folder, run, false, note, damaged, message);
}

int Finish(int status) {
    EndSearchDetails();
    IndexReady = 0;
    CloseVolumes();
    return status;
}

}  // namespace

int RunSearchCommand(int argc, char** argv) {
    SearchArguments args;
    if (const int done = ParseArguments(argc, argv, args); done >= 0) return done;

    args.request.query = Utf8ToUtf16(args.query);
    // The edit box holds at most 1023 units; a longer query is refused
    // rather than cut, so what is searched is what was asked.
    if (args.request.query.size() > static_cast<size_t>(kQueryUnits - 1)) {
        std::fprintf(stderr, "lumidex search: the query is %zu units long; at most %d fit\n",
                     args.request.query.size(), kQueryUnits - 1);
        return 2;
    }

    VolumeIndexRun run;
    for (const std::string& volume : args.volumes)
        if (const int status = AddVolumeOrReport("search", volume, run)) return status;
    PrepareScopeList(args.details);
    std::string note, message;
    if (!GetIndex(args, run, note, message)) {
        std::fprintf(stderr, "lumidex search: %s\n", message.c_str());
        return Finish(2);
    }
    if (!note.empty()) std::fprintf(stderr, "lumidex search: %s\n", note.c_str());

    ReportUnreadableRecords("search", run.report);
    SearchScope scope;
    if (const int bad = ApplyScope(args.details, scope)) return Finish(bad);
    const SearchOutcome outcome = RunSearchRequest(args.request, scope);
    if (!outcome.error.empty()) {  // what the window's status bar would say
        std::fprintf(stderr, "lumidex search: %s\n", outcome.error.c_str());
        return Finish(2);
    }
    if (const int bad = ApplyFilters(args.details)) return Finish(bad);

    const uint64_t printed = PrintResults(args.output, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "lumidex search: could not write the results\n");
        return Finish(2);
    }
    return Finish(printed > 0 ? 0 : 1);
}
