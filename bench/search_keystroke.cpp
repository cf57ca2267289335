// The keystroke cost: one full search per typical query over a synthetic
// index, beside `grep -F -c` over a file of the same names and `plocate -c`
// over a database of the same paths, measured in the same run.
//
//   search_keystroke [--names N] [--runs R] [--seed S] [--peers DIR] [--only CLASS] [--layout scan|loaded]
//
// --layout loaded saves the corpus's index into memory and loads it back
// before timing, so the records lie where a start from the saved index puts
// them (folders and files in list order) rather than where a scan leaves
// them (files in list order, folders in table order).
//
// --peers DIR writes the names and paths there, builds the plocate database
// and times the peers too (grep's output goes to a pipe: with /dev/null GNU
// grep stops at the first match even with -c).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/synthetic_corpus.h"
#include "index/collation.h"
#include "index/compact_name.h"
#include "index/index_file.h"
#include "index/write_mgr.h"
#include "platform/text_encoding.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"
#include "search/search_session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct QueryClass {
    const char* label;
    const char* query;  // as typed into the edit box
    const char* grep;   // the peer commands; %s is the file
    const char* plocate;
};

// Case-blind, as the program searches by default; the peers are asked the
// same (-i), and matched on base names (plocate -b).
const QueryClass kQueries[] = {
    {"1 word", "spool", "grep -F -i -c spool %s", "plocate -d %s -i -c -b spool"},
    {"2 words", "win core", "grep -F -i win %s | grep -F -i -c core", "plocate -d %s -i -c -b win core"},
    {"3 words", "microsoft windows core", "grep -F -i microsoft %s | grep -F -i windows | grep -F -i -c core",
     "plocate -d %s -i -c -b microsoft windows core"},
    {"Chinese word", "文件", "grep -F -c 文件 %s", "plocate -d %s -c -b 文件"},
    {"wildcard", "micro*", "grep -i -c '^micro' %s", "plocate -d %s -i -c -b 'micro*'"},
    {"extension only", "*.dll", "grep -i -c '\\.dll$' %s", "plocate -d %s -i -c -b '*.dll'"},
    {"nearly all", "e", "grep -F -i -c e %s", "plocate -d %s -i -c -b e"},
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds of one full run (never skipped, the parse and compile
// included), and the result count.
double TimeRunSearch(SearchSession& session, const char* query, int runs, uint64_t* results) {
    const std::u16string box = Utf8ToUtf16(query);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        session.forceRefresh = true;
        const auto start = Clock::now();
        RunSessionSearch(session, box, SearchScope{}, DirResults, FileResults);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        session.forceRefresh = false;
    }
    *results = uint64_t{DirResults.GetCount()} + FileResults.GetCount();
    return Median(times);
}

// Milliseconds of one run of a shell command (output read through a pipe).
double TimeCommand(const std::string& command, int runs, std::string* output) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::string text;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        if (pclose(pipe) == -1) return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        *output = text;
    }
    return Median(times);
}

std::string Format(const char* pattern, const std::string& file) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += file;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Replaces the index in the globals by a save and load of itself. False
// when either step fails.
bool ReloadThroughIndexImage() {
    VolumeJournalState volumes[kIndexVolumeCount];
    volumes[2] = {true, 1, 0, 0};  // the corpus is volume C
    std::string bytes;
    {
        CWriteMgr image;
        if (!BuildIndexImage(image, volumes, {2026, 12, 22, 0})) return false;
        bytes = image.Bytes();
    }
    DropLoadedRecords();
    return LoadIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), volumes, true) ==
           IndexLoadOutcome::kLoaded;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t names = 1000000;
    int runs = 7;
    uint32_t seed = 1;
    std::string peers;
    std::string only;  // a class label: measure that class alone
    std::string layout = "scan";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--names" && i + 1 < argc)
            names = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc)
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--peers" && i + 1 < argc)
            peers = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--layout" && i + 1 < argc && (std::strcmp(argv[i + 1], "scan") == 0 ||
                                                      std::strcmp(argv[i + 1], "loaded") == 0))
            layout = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: search_keystroke [--names N] [--runs R] [--seed S] [--peers DIR] [--only CLASS]"
                         " [--layout scan|loaded]\n");
            return 2;
        }
    }
    BuildFoldTable();
    LoadZisortRanks();

    auto start = Clock::now();
    const SyntheticCorpus corpus = BuildSyntheticCorpus(names, seed);
    std::printf("corpus: %llu objects (%llu folders, %llu files), %.1f name bytes each, built in %.1f s"
                " (files re-carved in list order in %.2f s)\n",
                (unsigned long long)corpus.objects, (unsigned long long)corpus.folders,
                (unsigned long long)corpus.files, double(corpus.nameBytes) / double(corpus.objects),
                std::chrono::duration<double>(Clock::now() - start).count(), corpus.recarveSeconds);
    if (layout == "loaded") {
        start = Clock::now();
        if (!ReloadThroughIndexImage()) {
            std::fprintf(stderr, "search_keystroke: the save and load of the corpus failed\n");
            return 1;
        }
        std::printf("layout: loaded (saved and loaded back in %.1f s)\n",
                    std::chrono::duration<double>(Clock::now() - start).count());
    } else {
        std::printf("layout: as a scan leaves it\n");
    }
    IndexReady = 1;

    std::string namesFile;
    std::string database;
    if (!peers.empty()) {
        namesFile = peers + "/names.txt";
        const std::string paths = peers + "/paths.txt";
        database = peers + "/paths.plocate";
        if (!WriteCorpusNames(namesFile) || !WriteCorpusPaths(paths)) {
            std::fprintf(stderr, "search_keystroke: cannot write into %s\n", peers.c_str());
            return 1;
        }
        const std::string build = "plocate-build -p -l no " + paths + " " + database;
        if (std::system(build.c_str()) != 0) {
            std::fprintf(stderr, "search_keystroke: plocate-build failed; peers are skipped\n");
            peers.clear();
        }
    }

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("\n%-15s %-24s %9s %9s %8s %8s %8s", "class", "query", "results", "1 core ms", "ns/name", "2 cores",
                (std::to_string(std::min(cores, 16)) + " cores").c_str());
    if (!peers.empty()) std::printf(" %9s %7s %10s %7s", "grep ms", "ratio", "plocate ms", "ratio");
    std::printf("\n");
    for (const QueryClass& q : kQueries) {
        if (!only.empty() && only != q.label) continue;
        uint64_t results = 0;
        SearchSession session;
        session.passes.threads = 1;
        const double ours = TimeRunSearch(session, q.query, runs, &results);
        session.passes.threads = 2;
        const double two = TimeRunSearch(session, q.query, runs, &results);
        session.passes.threads = std::min(cores, 16);
        const double all = TimeRunSearch(session, q.query, runs, &results);
        std::printf("%-15s %-24s %9llu %9.2f %8.2f %8.2f %8.2f", q.label, q.query, (unsigned long long)results, ours,
                    ours * 1e6 / double(corpus.objects), two, all);
        if (!peers.empty()) {
            std::string grepCount;
            std::string plocateCount;
            const double grep = TimeCommand(Format(q.grep, namesFile), runs, &grepCount);
            const double plocate = TimeCommand(Format(q.plocate, database), runs, &plocateCount);
            std::printf(" %9.2f %7.2f %10.2f %7.2f   (counts: grep %s, plocate %s)", grep, ours / grep, plocate,
                        ours / plocate, grepCount.c_str(), plocateCount.c_str());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\nratio = ours on 1 core / peer (the peers use one core); below 1 means Lumidex is faster."
                " Medians of %d runs.\n", runs);
    return 0;
}
