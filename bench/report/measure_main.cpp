/*
 * Turns the command line of bench_measure into one MeasureOptions and hands it to the Measure
 * function of the named command. The command is argv[1] and the options follow it, but the name is
 * looked up only after every option has been parsed and the two tables built. What a command
 * requires is left to that command: MeasureScan, for one, turns down an empty image, db or peers
 * itself. The exit code is the command's own, or 2 when the command line cannot be used.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/report/measure.h"
#include "index/collation.h"
#include "index/compact_name.h"

namespace {

constexpr char kUsage[] =
    "usage: bench_measure COMMAND [options]\n"
    "  tree    --objects N [--seed S] --out TREE_FILE      the benchmark tree for bench_populate\n"
    "  scan    --image IMG --db DIR --peers DIR [--runs R] scan beside the raw $MFT read; saves the index\n"
    "  load    [--image IMG] --db DIR [--runs R]           load of the saved index beside reading its files\n"
    "                                                      (without an image: no volume to check it against)\n"
    "  memory  --db DIR                                    resident bytes before and after the load\n"
    "  search  --db DIR --queries FILE [--runs R] [--callgrind]\n"
    "  live    --tree TREE_FILE [--changes N] [--runs R]    catch-up and change-to-result latency on the\n"
    "                                                      simulated volume holding that tree\n"
    "  volume  --objects N [--seed S] --db DIR             the corpus on the in-memory volume, scanned;\n"
    "                                                      saves the index (no NTFS image)\n"
    "common: --facts FILE (JSON facts of the run), --json FILE (Google Benchmark's JSON report)\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    MeasureOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // True when another argument follows. In "load --db" the option sits at i = 2 with argc =
        // 3, so it is false and the run ends with 2.
        const bool hasValue = i + 1 < argc;
        // The one option without a value, so it is tested before the check below; otherwise it
        // would be refused as the last argument, or swallow the next option.
        if (a == "--callgrind") {
            o.callgrind = true;
            continue;
        }
        if (!hasValue) {
            std::fprintf(stderr, "bench_measure: %s needs a value\n%s", a.c_str(), kUsage);
            return 2;
        }
        // Steps past the value, so the loop's own increment lands on the next option. A repeated
        // option overwrites the earlier value.
        const std::string v = argv[++i];
        if (a == "--image") o.image = v;
        else if (a == "--db") o.db = v;
        else if (a == "--peers") o.peers = v;
        else if (a == "--queries") o.queries = v;
        else if (a == "--facts") o.facts = v;
        else if (a == "--json") o.json = v;
        else if (a == "--out") o.out = v;
        else if (a == "--tree") o.tree = v;
        else if (a == "--changes") o.changes = std::atoi(v.c_str());
        else if (a == "--objects") o.objects = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--seed") o.seed = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
        else {
            std::fprintf(stderr, "bench_measure: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    // What the window's initialisation does before any record is compared.
    BuildFoldTable();
    LoadZisortRanks();
    if (command == "tree") return MeasureTree(o);
    if (command == "scan") return MeasureScan(o);
    if (command == "load") return MeasureLoad(o);
    if (command == "memory") return MeasureMemory(o);
    if (command == "search") return MeasureSearch(o);
    if (command == "live") return MeasureLive(o);
    if (command == "volume") return MeasureVolume(o);
    // Reached only when no name above matched, since each match returns.
    std::fprintf(stderr, "bench_measure: unknown command %s\n%s", command.c_str(), kUsage);
    return 2;
}
