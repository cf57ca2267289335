// Sorting the shown results by a column, as a header click does, over a
// synthetic system-volume index of 100k and 1M objects (every object a
// result). The details come from memory here (a hash of the record number),
// so these figures are the sort's own cost; reading each file record's
// details from the volume is measured by details_bench (DetailsRows) and
// adds its cost once per record for the size and time sorts.
//
//   SortByColumn/<objects>/<column>   name 0, extension 1, directory 2,
//                                     size 3, modified 5, attributes 7
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/common/result_sort.h"
#include "bench/support/synthetic_corpus.h"
#include "index/index_globals.h"
#include "index/name_list.h"
#include "search/result_vector.h"

namespace {

bool MemoryDetails(int, uint32_t number, bool, FileDetails& out) {
    const uint64_t h = (number + 1) * 0x9E3779B97F4A7C15ull;
    out.hasSize = out.hasTimes = out.hasAttributes = true;
    out.size = h >> 40;
    out.creationTime = out.lastWriteTime = out.lastAccessTime = h >> 8;
    out.attributes = static_cast<uint32_t>(h & 0x27);
    return true;
}

template <typename List>
void FillFrom(List& list, COutVector& into) {
    into.RemoveAll();
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        const NameBlock* block = list.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) into.Add(block->slots[s]);
    }
}

uint64_t builtFor = 0;

void SortByColumn(benchmark::State& state) {
    const uint64_t objects = static_cast<uint64_t>(state.range(0));
    const int column = static_cast<int>(state.range(1));
    if (builtFor != objects) {
        BuildSyntheticCorpus(objects, 17);
        builtFor = objects;
    }
    COutVector dirs, files;
    for (auto _ : state) {
        state.PauseTiming();
        FillFrom(DirList, dirs);  // the search's name order, as a header click finds it
        FillFrom(FileList, files);
        state.ResumeTiming();
        SortResults(dirs, files, ResultSort{column, false}, MemoryDetails);
    }
    state.counters["results"] = static_cast<double>(dirs.GetCount() + files.GetCount());
}

BENCHMARK(SortByColumn)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2, 3, 5, 7}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
