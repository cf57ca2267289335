// Encoding and decoding stored names on the synthetic system-volume corpus
// (mostly ASCII, ~5% Chinese, ~1% other scripts): EncodeCompactName as the
// scan and the change applier run it on every name, and the two decoders
// that the result list, the paths and the wild-card matchers run.
// Counters: ns_per_name and the UTF-16 input rate.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/synthetic_corpus.h"
#include "index/compact_name.h"
#include "index/index_globals.h"
#include "index/name_list.h"
#include "index/records.h"

namespace {

constexpr uint64_t kObjects = 1000000;

struct Names {
    std::vector<std::u16string> texts;                  // decoded, as the volume gives them
    // The stored encodings copied side by side, so the decoders are timed
    // on their own rather than on the cache misses of the record walk.
    std::vector<uint8_t> packed;
    std::vector<std::pair<size_t, int>> bytes;  // offset into packed, length
    uint64_t units = 0;
};

const Names& Corpus() {
    static const Names names = [] {
        BuildSyntheticCorpus(kObjects, 20261222);
        Names n;
        char16_t buffer[kMaxCompactNameBytes + 1];
        for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
            const NameBlock* block = FileList.BlockAt(b);
            for (uint32_t s = block->begin; s < block->end; ++s) {
                const FileRecord* file = FileAt(block, s);
                const int length = file->NameLength();
                const uint8_t* stored = file->NameBytes();
                const int units = DecodeCompactName(buffer, stored, length);
                n.texts.emplace_back(buffer, size_t(units));
                n.bytes.emplace_back(n.packed.size(), length);
                n.packed.insert(n.packed.end(), stored, stored + length);
                n.units += uint64_t(units);
            }
        }
        return n;
    }();
    return names;
}

void Report(benchmark::State& state, const Names& names) {
    state.counters["ns_per_name"] = benchmark::Counter(double(names.texts.size()) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(names.units * 2));
}

void BM_EncodeCompactName(benchmark::State& state) {
    const Names& names = Corpus();
    uint8_t out[kMaxCompactNameBytes];
    for (auto _ : state) {
        size_t total = 0;
        for (const std::u16string& text : names.texts)
            total += size_t(EncodeCompactName(out, text.data(), int(text.size())));
        benchmark::DoNotOptimize(total);
    }
    Report(state, names);
}
BENCHMARK(BM_EncodeCompactName)->Unit(benchmark::kMillisecond);

template <int (*Decode)(char16_t*, const uint8_t*, int)>
void BM_Decode(benchmark::State& state) {
    const Names& names = Corpus();
    char16_t out[kMaxCompactNameBytes + 1];
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& [offset, length] : names.bytes)
            total += size_t(Decode(out, names.packed.data() + offset, length));
        benchmark::DoNotOptimize(total);
    }
    Report(state, names);
}
BENCHMARK_TEMPLATE(BM_Decode, DecodeCompactName)->Name("BM_DecodeCompactName")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Decode, DecodeCompactNameFolded)
    ->Name("BM_DecodeCompactNameFolded")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
