#include "search/matchers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <type_traits>
#include <vector>

#include "index/compact_name.h"
#include "index/index_globals.h"
#include "index/list_window.h"
#include "platform/heap.h"
#include "search/automaton.h"
#include "search/pass_pool.h"
#include "search/stored_pair_filter.h"
#include "search/tag_scan.h"
#include "search/tag_walk.h"
#include "search/word_scan.h"
#include "search/word_scan_slots.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The lists hold records in name order; a scan leaves files in that order
// in memory, but folders lie in enumeration order and the journal's records
// wherever they were carved, so the walk may jump around memory: ask for a
// record this many slots ahead while testing the current one.
constexpr uint32_t kPrefetchAhead = 8;
// The non-ASCII walk spends little on each name: it asks further ahead.
constexpr uint32_t kNonAsciiPrefetchAhead = 24;
// The non-ASCII names stand together in a few blocks: the lanes share them
// in quarter blocks, so that no lane is left with a last whole block.
constexpr uint32_t kNonAsciiChunkSlots = kNameBlockSlots / 4;

// The longest name a record can hold: a FileRecord's 16-bit long form.
constexpr int kMaxStoredNameBytes = 0xFFFF;

// Decodes stored names into the 260-unit buffer. NTFS names have at most
// 255 units, but a record can hold more bytes (the long form, or a damaged
// index file); such a name is decoded whole into a larger buffer taken once
// per run, so every name is tested on all of its units and nothing is
// written past a buffer.
class NameDecoder {
public:
    explicit NameDecoder(bool fold) : fold_(fold) {}
    ~NameDecoder() { PrivateHeap.Free(large_); }
    NameDecoder(const NameDecoder&) = delete;
    NameDecoder& operator=(const NameDecoder&) = delete;

    // The decoded units, or null when no buffer could be had for an
    // over-long name (that name then matches nothing).
    const char16_t* Decode(const uint8_t* bytes, int length, bool nonAscii, int* units) {
        // Most names are ASCII: widening them is a loop without branches,
        // which the compiler turns into vector code. The byte check keeps a
        // record whose flag is wrong on the general decoder.
        if (!nonAscii && length < kDecodeBufferUnits) {
            uint8_t high = 0;
            for (int i = 0; i < length; ++i) {
                const uint8_t b = bytes[i];
                high |= b;
                const bool upper = static_cast<uint8_t>(b - 'A') < 26;
                small_[i] = static_cast<char16_t>(fold_ && upper ? b + 32 : b);
            }
            if (!(high & 0x80)) {
                small_[length] = 0;
                *units = length;
                return small_;
            }
        }
        char16_t* out = small_;
        if (length >= kDecodeBufferUnits) {
            if (!large_)
                large_ = static_cast<char16_t*>(
                    PrivateHeap.AllocUnchecked(sizeof(char16_t) * (kMaxStoredNameBytes + 1)));
            if (!large_) return nullptr;
            out = large_;
        }
        *units = fold_ ? DecodeCompactNameFolded(out, bytes, length) : DecodeCompactName(out, bytes, length);
        return out;
    }

private:
    bool fold_;
    char16_t small_[kDecodeBufferUnits];
    char16_t* large_ = nullptr;
};

bool ExtensionAllowed(const FileRecord* file, const MatchOptions& o) {
    const int code = file->ExtensionWidthCode();
    if (code == 0) return false;  // a file without extension never passes
    // Most ids take one byte: read it here rather than through the call.
    const uint8_t* afterName = file->NameEnd();
    const int32_t id = code == 1 ? afterName[0] : ReadExtensionId(afterName, code);
    for (int i = 0; i < o.extensionIdCount; ++i)
        if (o.extensionIds[i] == id) return true;
    return false;
}

// Walks slots [begin, end) of a block in slot order: a record goes to accept when before(record)
// holds and its stored name passes the test. A test with TestFour (the
// automaton) gets the slots four at a time, one with TestRun the records
// past before kRunSlots at most at a time; results still come in slot
// order.
template <typename Test>
constexpr bool kTestsRuns = requires { Test::kRunSlots; };
// A run test that also reads the run's slot tags (TestTaggedRun).
template <typename Test>
constexpr bool kTestsTaggedRuns = requires { Test::kReadsRunTags; };

// A before that lets every record through: the walk need not ask it.
struct EveryRecord {
    static constexpr bool kTakesEvery = true;
    bool operator()(const void*) const { return true; }
};
template <typename Before>
constexpr bool kTakesEveryRecord = requires { std::remove_cvref_t<Before>::kTakesEvery; };

// A test answered by the slot tags where they can say (Selector<Record>()),
// its name test run on the records they cannot.
template <typename Test>
constexpr bool kReadsTags = requires { Test::kTagAnswered; };

// A test that can tell it passes no ASCII name (OnlyNonAscii()).
template <typename Test>
constexpr bool kMaySkipAscii = requires(const Test& t) { t.OnlyNonAscii(); };

// Sixteen tags of the block from slot i on; the last ones of a block are
// copied to `copy` first, so nothing is read past the block.
inline const uint8_t* SixteenTags(const NameBlock* block, uint32_t i, uint32_t n, uint8_t (&copy)[16]) {
    const uint8_t* tags = &block->tags.at[i];
    if (i + 16 <= kNameBlockSlots) return tags;
    std::memcpy(copy, tags, n);
    return copy;
}

// The walk of a test that passes non-ASCII names only: the slots tagged
// non-ASCII of [from, to). The block counts its non-ASCII names: most blocks
// hold none, and a walk over a whole block ends at the last one. A test
// with a PairFilter() sees only the names that pass it.
template <typename Record, typename Test, typename Before, typename Accept>
void WalkNonAsciiSlots(const NameBlock* block, uint32_t from, uint32_t to, Test& test, Before&& before,
                       Accept&& accept) {
    static_assert(kTagNonAscii == kHighTagBit);
    if (block->HighTagCount() == 0) return;
    const CStoredPairFilter* filter = nullptr;
    if constexpr (requires { test.PairFilter(); }) filter = test.PairFilter();
    const bool wholeBlock = from == block->begin && to == block->end;
    uint32_t left = wholeBlock ? block->HighTagCount() : UINT32_MAX;
    for (uint32_t i = from; i < to && left > 0; i += 16) {
        const uint32_t n = std::min<uint32_t>(16, to - i);
        uint8_t copy[16] = {};
        uint32_t bits = NonAsciiMask16(SixteenTags(block, i, n, copy)) & (n == 16 ? 0xFFFFu : (1u << n) - 1);
        for (; bits; bits &= bits - 1) {
            left -= wholeBlock ? 1 : 0;
            const uint32_t slot = i + __builtin_ctz(bits);
            // Non-ASCII names stand together: most slots ahead are walked too.
            if (slot + kNonAsciiPrefetchAhead < to) __builtin_prefetch(block->slots[slot + kNonAsciiPrefetchAhead]);
            Record* record = static_cast<Record*>(block->slots[slot]);
            const uint8_t* bytes = record->NameBytes();
            const int length = record->NameLength();
            if (filter && !filter->MayHold(bytes, length)) continue;
            if (before(record) && test(bytes, length, record->IsNonAscii())) accept(record);
        }
    }
}

// Bit k set when passed[k] is nonzero, for k < n <= 64.
inline uint64_t PassedBits(const uint8_t* passed, uint32_t n) {
    uint8_t copy[64] = {};
    if (n < 64) {
        std::memcpy(copy, passed, n);
        passed = copy;
    }
#if defined(__x86_64__) || defined(__i386__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t failed = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(passed + 16 * q));
        failed |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << (16 * q);
    }
    return ~failed;
#else
    uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= uint64_t{passed[k] != 0} << k;
    return bits;
#endif
}

template <typename Record, typename Test, typename Before, typename Accept>
void WalkBlock(const NameBlock* block, uint32_t from, uint32_t to, Test& test, Before&& before, Accept&& accept) {
    uint32_t i = from;
    if constexpr (kReadsTags<Test>) {
        const CTagSelector& selector = test.template Selector<Record>();
        for (; i < to; i += 16) {
            uint32_t taken, toRead;
            tag_walk::SelectSixteen(selector, block, i, std::min<uint32_t>(16, to - i), &taken, &toRead);
            if (toRead == 0) {  // the common case: the tags decide every slot
                for (; taken; taken &= taken - 1) accept(static_cast<Record*>(block->slots[i + __builtin_ctz(taken)]));
                continue;
            }
            for (uint32_t bits = taken | toRead; bits; bits &= bits - 1) {
                const uint32_t slot = i + __builtin_ctz(bits);
                if (((toRead >> (slot - i)) & 1) && !tag_walk::PassesRead<Record>(block, slot, test, before)) continue;
                accept(static_cast<Record*>(block->slots[slot]));
            }
        }
        return;
    }
    if constexpr (kMaySkipAscii<Test>) {
        if (test.OnlyNonAscii()) {
            WalkNonAsciiSlots<Record>(block, from, to, test, before, accept);
            return;
        }
    }
    if constexpr (kTestsRuns<Test> && kTakesEveryRecord<Before>) {
        uint8_t passed[Test::kRunSlots];
        while (i < to) {
            const uint32_t n = std::min<uint32_t>(Test::kRunSlots, to - i);
            if constexpr (kTestsTaggedRuns<Test>)
                test.template TestTaggedRun<Record>(&block->slots[i], &block->tags.at[i], n, passed);
            else
                test.template TestRun<Record>(&block->slots[i], n, passed);
            // One branch per passing record, none per failing one: which
            // records pass cannot be foretold.
            for (uint32_t k = 0; k < n; k += 64)
                for (uint64_t bits = PassedBits(passed + k, std::min<uint32_t>(64, n - k)); bits; bits &= bits - 1)
                    accept(static_cast<Record*>(block->slots[i + k + static_cast<uint32_t>(__builtin_ctzll(bits))]));
            i += n;
        }
        return;
    } else if constexpr (kTestsRuns<Test>) {
        // The records past before (the extension filter, cheaper than any
        // name test) go to the test, a run at a time.
        void* candidates[Test::kRunSlots];
        uint8_t passed[Test::kRunSlots];
        while (i < to) {
            uint32_t n = 0;
            for (; i < to && n < Test::kRunSlots; ++i) {
                if (i + kPrefetchAhead < to) __builtin_prefetch(block->slots[i + kPrefetchAhead]);
                if (before(static_cast<Record*>(block->slots[i]))) candidates[n++] = block->slots[i];
            }
            if (n == 0) continue;
            test.template TestRun<Record>(candidates, n, passed);
            for (uint32_t k = 0; k < n; ++k)
                if (passed[k]) accept(static_cast<Record*>(candidates[k]));
        }
        return;
    } else {
        if constexpr (Test::kFourAtOnce) {
            for (; i + 4 <= to; i += 4) {
                for (uint32_t k = 0; k < 4; ++k)
                    if (i + k + kPrefetchAhead < to) __builtin_prefetch(block->slots[i + k + kPrefetchAhead]);
                Record* records[4];
                unsigned candidates = 0;
                for (uint32_t k = 0; k < 4; ++k) {
                    records[k] = static_cast<Record*>(block->slots[i + k]);
                    if (before(records[k])) candidates |= 1u << k;
                }
                const unsigned passed = candidates ? test.TestFour(records, candidates) : 0;
                for (uint32_t k = 0; k < 4; ++k)
                    if (passed & (1u << k)) accept(records[k]);
            }
        }
        for (; i < to; ++i) {
            if (i + kPrefetchAhead < to) __builtin_prefetch(block->slots[i + kPrefetchAhead]);
            Record* record = static_cast<Record*>(block->slots[i]);
            if (!before(record)) continue;
            if (test(record->NameBytes(), record->NameLength(), record->IsNonAscii())) accept(record);
        }
    }
}

// The lanes of a pass: the setting, or the cores up to 8 when it is 0; a
// pass over fewer records than the threshold runs on the calling thread.
int PassLanes(const PassSettings& settings, uint64_t records) {
    if (records < static_cast<uint64_t>(std::max(0, settings.parallelMinimumRecords))) return 1;
    int threads = settings.threads;
    if (threads <= 0) threads = std::min(8, static_cast<int>(std::thread::hardware_concurrency()));
    return std::clamp(threads, 1, kMaxPassLanes);
}

// One list's part of a pass: its records that pass before, the name test
// and after go to out, in list order.
//
// everyAfter: after passes every record (no scope), so a test the tags
// answer keeps what they take in runs (search/tag_walk.h). keep takes a
// record (keep(record)) or a run of them in list order (keep.Run).
template <typename Record, typename Before, typename After>
struct ListPass {
    const CNameList* list = nullptr;  // null: the list is not walked
    ListWindow window;                // the slots walked
    COutVector* out = nullptr;
    Before before;
    After after;
    bool everyAfter = false;

    template <typename Test, typename Keep>
    void Walk(const NameBlock* block, uint32_t begin, uint32_t end, Test& test, Keep& keep) const {
        if constexpr (kReadsTags<Test>) {
            if (everyAfter) {
                WalkTagsInRuns<Record>(block, begin, end, test, before, keep);
                return;
            }
        }
        WalkBlock<Record>(block, begin, end, test, before, [&](Record* r) {
            if (after(r)) keep(r);
        });
    }
    // What Walk keeps, for a test the tags answer and everyAfter.
    template <typename Test>
    uint32_t Count(const NameBlock* block, uint32_t begin, uint32_t end, Test& test) const {
        return CountTagged<Record>(block, begin, end, test, before);
    }
};

template <typename Record, typename Before, typename After>
ListPass<Record, Before, After> MakeListPass(const CNameList* list, ListWindow window, COutVector* out, Before before,
                                             After after, bool everyAfter) {
    return {list, window, out, before, after, everyAfter};
}

// Keeps go to a result vector (one lane), a lane's buffer, or, when the
// counts are known, straight to entries [at, end) of a vector.
struct VectorKeep {
    COutVector& out;
    void operator()(void* record) { out.Add(record); }
    void Run(void* const* records, uint32_t n) { out.AddRun(records, n); }
};

struct LaneKeep {
    std::vector<void*>& found;
    void operator()(void* record) { found.push_back(record); }
    void Run(void* const* records, uint32_t n) { found.insert(found.end(), records, records + n); }
};

struct PlacedKeep {
    const COutVector& out;
    uint64_t at;
    uint64_t end;  // what the vector could hold: the rest is dropped, as one lane drops it
    void operator()(void* record) { Run(&record, 1); }
    void Run(void* const* records, uint32_t n) {
        const uint32_t room = at < end ? static_cast<uint32_t>(std::min<uint64_t>(n, end - at)) : 0;
        if (room > 0) out.WriteRun(static_cast<uint32_t>(at), records, room);
        at += n;
    }
};

// What a lane takes at a time: slots [begin, end) of one block of the
// folder list (files false) or the file list.
struct PassChunk {
    const NameBlock* block;
    uint32_t begin;
    uint32_t end;
    bool files;
};

// Where a chunk's results lie: entries [first, first + count) of the
// buffer of the lane that walked it, once walked.
struct ChunkRun {
    uint32_t lane = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    bool walked = false;   // walked into the lane's buffer; in the placed pass, counted
    bool written = false;  // the placed pass's results are in their place
    uint64_t at = 0;  // where the run goes in its vector, when the lanes copy
};

// The window's slots, block by block, in chunks of at most `slots`; with
// nonAsciiOnly, of the blocks that hold a non-ASCII name only (the walk
// has nothing to do in the others).
void CutIntoChunks(const CNameList& list, const ListWindow& window, bool files, uint32_t slots, bool nonAsciiOnly,
                   std::vector<PassChunk>& chunks) {
    if (window.empty) return;
    for (uint32_t b = window.firstBlock; b <= window.lastBlock; ++b) {
        const NameBlock* block = list.BlockAt(b);
        if (nonAsciiOnly && block->HighTagCount() == 0) continue;
        const uint32_t to = window.To(*block, b);
        for (uint32_t from = window.From(*block, b); from < to; from += slots)
            chunks.push_back({block, from, std::min(to, from + slots), files});
    }
}

// The slots of a window.
uint64_t WindowRecords(const CNameList& list, const ListWindow& window) {
    if (window.empty) return 0;
    uint64_t n = 0;
    for (uint32_t b = window.firstBlock; b <= window.lastBlock; ++b) {
        const NameBlock* block = list.BlockAt(b);
        n += window.To(*block, b) - window.From(*block, b);
    }
    return n;
}

// A pass over the folder list, then the file list, on several lanes. Both
// lists' blocks are cut into chunks that the lanes take in turn from one
// counter, so a lane that meets easy blocks takes more of them; each chunk's
// results go to its lane's buffer, and the runs are then appended in chunk
// order, so the vectors hold exactly what one thread would put there. A
// chunk no lane could walk (no memory for a lane's test or buffer) is
// walked here, straight into its vector, which drops soundly what it
// cannot hold. The lanes read the blocks under the list locks the caller
// holds, and all are done before this returns.
//
// A test the tags answer, with no scope, costs a read of the tags more to
// count what each chunk keeps: the lanes count first, and then write each
// chunk's results straight into its place in the vectors, with no buffer
// and no copy.
template <typename MakeTest, typename Folders, typename Files>
class ParallelPass {
public:
    ParallelPass(MakeTest& makeTest, const Folders& folders, const Files& files, std::vector<PassChunk>& chunks)
        : makeTest_(makeTest), folders_(folders), files_(files), chunks_(chunks), runs_(chunks.size()) {}

    // copyMinimum: the fewest results the lanes copy together.
    void Run(CPassPool& pool, int lanes, uint64_t copyMinimum) {
        CPassPool::Pass pass(pool);
        pass_ = &pass;
        if constexpr (kReadsTags<Test>) {
            if (folders_.everyAfter && files_.everyAfter) {
                RunPlaced(lanes);
                return;
            }
        }
        pass.Run(lanes, [](void* self, int lane) { static_cast<ParallelPass*>(self)->Lane(lane); }, this);
        if (lanes > 1 && PlaceRuns(copyMinimum)) {
            next_ = 0;
            pass.Run(lanes, [](void* self, int) { static_cast<ParallelPass*>(self)->CopyRuns(); }, this);
            return;
        }
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const PassChunk& chunk = chunks_[c];
            const ChunkRun& run = runs_[c];
            VectorKeep keep{Out(chunk)};
            if (!run.walked)
                Walk(chunk, OwnTest(), keep);
            else if (run.count > 0)
                keep.Run(pass.Found(static_cast<int>(run.lane)).data() + run.first, run.count);
        }
    }

private:
    using Test = decltype(std::declval<MakeTest&>()());
    // A test built in place (some tests can be neither copied nor moved).
    struct TestHolder {
        explicit TestHolder(MakeTest& make) : test(make()) {}
        Test test;
    };

    COutVector& Out(const PassChunk& chunk) const { return chunk.files ? *files_.out : *folders_.out; }

    // The test of the searching thread for the chunks no lane took; an
    // exception (no memory) leaves the search as on one lane.
    Test& OwnTest() {
        if (!own_) own_.emplace(makeTest_);
        return own_->test;
    }

    // When every run is whole and there are enough results to be worth a
    // second wake of the lanes: extends each vector by its runs' total
    // (keeping what one thread would keep when memory runs out) and gives
    // each run its place in it, so the lanes can copy them at once.
    bool PlaceRuns(uint64_t copyMinimum) {
        uint64_t total = 0;
        for (const ChunkRun& run : runs_) {
            if (!run.walked) return false;
            total += run.count;
        }
        if (total < copyMinimum) return false;
        uint64_t listTotal[2] = {0, 0};
        for (size_t c = 0; c < chunks_.size(); ++c) listTotal[chunks_[c].files] += runs_[c].count;
        uint64_t at[2] = {0, 0};
        for (int files = 0; files < 2; ++files) {
            if (listTotal[files] == 0) continue;
            COutVector& out = files ? *files_.out : *folders_.out;
            at[files] = out.GetCount();
            const uint64_t room = std::min<uint64_t>(listTotal[files], UINT32_MAX - at[files]);
            end_[files] = at[files] + out.Extend(static_cast<uint32_t>(room));
        }
        for (size_t c = 0; c < chunks_.size(); ++c) {
            runs_[c].at = at[chunks_[c].files];
            at[chunks_[c].files] += runs_[c].count;
        }
        return true;
    }

    // A lane's part of the copy: runs taken in turn, each cut at the end of
    // what its vector could hold.
    void CopyRuns() {
        for (size_t c = next_.fetch_add(1, std::memory_order_relaxed); c < chunks_.size();
             c = next_.fetch_add(1, std::memory_order_relaxed)) {
            const ChunkRun& run = runs_[c];
            const uint64_t end = end_[chunks_[c].files];
            if (run.count == 0 || run.at >= end) continue;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(run.count, end - run.at));
            void* const* records = pass_->Found(static_cast<int>(run.lane)).data() + run.first;
            Out(chunks_[c]).WriteRun(static_cast<uint32_t>(run.at), records, n);
        }
    }

    template <typename Keep>
    void Walk(const PassChunk& chunk, Test& test, Keep& keep) {
        if (chunk.files)
            files_.Walk(chunk.block, chunk.begin, chunk.end, test, keep);
        else
            folders_.Walk(chunk.block, chunk.begin, chunk.end, test, keep);
    }

    uint32_t Count(const PassChunk& chunk, Test& test) {
        if (chunk.files) return files_.Count(chunk.block, chunk.begin, chunk.end, test);
        return folders_.Count(chunk.block, chunk.begin, chunk.end, test);
    }

    // Takes chunks until none is left. Without memory for its test or
    // buffer the lane stops: the others go on, and Run walks the chunk it
    // held.
    void Lane(int lane) {
        size_t c = next_.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks_.size()) return;  // woken after the work was gone: no test to build
        std::vector<void*>& found = pass_->Found(lane);
        LaneKeep keep{found};
        try {
            auto test = makeTest_();
            for (; c < chunks_.size(); c = next_.fetch_add(1, std::memory_order_relaxed)) {
                ChunkRun& run = runs_[c];
                run.lane = static_cast<uint32_t>(lane);
                run.first = static_cast<uint32_t>(found.size());
                Walk(chunks_[c], test, keep);
                run.count = static_cast<uint32_t>(found.size()) - run.first;
                run.walked = true;
            }
        } catch (const std::bad_alloc&) {  // the chunk held and those left go to the others and Run
        }
    }

    // The placed pass: counts, places, writes. A chunk that no lane counted
    // or wrote (no memory for a lane's test) is done here, with a test
    // built before any entry is placed: the vectors never hold a place
    // left unwritten.
    void RunPlaced(int lanes) {
        Test& own = OwnTest();
        pass_->Run(lanes, [](void* self, int lane) { static_cast<ParallelPass*>(self)->CountLane(lane); }, this);
        for (size_t c = 0; c < chunks_.size(); ++c) {
            if (runs_[c].walked) continue;
            runs_[c].count = Count(chunks_[c], own);
            runs_[c].walked = true;
        }
        PlaceRuns(0);
        next_ = 0;
        pass_->Run(lanes, [](void* self, int lane) { static_cast<ParallelPass*>(self)->WriteLane(lane); }, this);
        for (size_t c = 0; c < chunks_.size(); ++c)
            if (!runs_[c].written) WritePlaced(c, own);
    }

    // The lane's test, built on its first use; null without memory for it.
    Test* LaneTest(int lane) {
        if (!tests_[lane]) {
            try {
                tests_[lane].emplace(makeTest_);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return &tests_[lane]->test;
    }

    void CountLane(int lane) {
        if (next_.load(std::memory_order_relaxed) >= chunks_.size()) return;
        Test* test = LaneTest(lane);
        if (!test) return;
        for (size_t c = next_.fetch_add(1, std::memory_order_relaxed); c < chunks_.size();
             c = next_.fetch_add(1, std::memory_order_relaxed)) {
            runs_[c].count = Count(chunks_[c], *test);
            runs_[c].walked = true;
        }
    }

    void WriteLane(int lane) {
        if (next_.load(std::memory_order_relaxed) >= chunks_.size()) return;
        Test* test = LaneTest(lane);
        if (!test) return;
        for (size_t c = next_.fetch_add(1, std::memory_order_relaxed); c < chunks_.size();
             c = next_.fetch_add(1, std::memory_order_relaxed))
            WritePlaced(c, *test);
    }

    void WritePlaced(size_t c, Test& test) {
        const PassChunk& chunk = chunks_[c];
        if (runs_[c].count > 0) {
            PlacedKeep keep{Out(chunk), runs_[c].at, end_[chunk.files]};
            Walk(chunk, test, keep);
        }
        runs_[c].written = true;
    }

    MakeTest& makeTest_;
    const Folders& folders_;
    const Files& files_;
    const std::vector<PassChunk>& chunks_;
    std::vector<ChunkRun> runs_;
    std::atomic<size_t> next_{0};
    uint64_t end_[2] = {0, 0};  // where each vector's extended entries end (folders, files)
    CPassPool::Pass* pass_ = nullptr;
    std::optional<TestHolder> own_;
    // The placed pass's tests, one a lane; no room for them in other passes.
    std::array<std::optional<TestHolder>, kReadsTags<Test> ? kMaxPassLanes : 0> tests_;
};

// The whole pass: on the calling thread straight into the vectors when it
// has one lane, else on the pool.
template <typename MakeTest, typename Folders, typename Files>
void PassOverLists(const PassSettings& settings, MakeTest& makeTest, const Folders& folders, const Files& files) {
    const uint64_t records = (folders.list ? WindowRecords(*folders.list, folders.window) : 0) +
                             (files.list ? WindowRecords(*files.list, files.window) : 0);
    const int lanes = PassLanes(settings, records);
    if (lanes > 1) {
        std::vector<PassChunk> chunks;
        bool cut = true;
        try {
            const uint32_t slots = std::clamp<uint32_t>(settings.chunkSlots, 1, kNameBlockSlots);
            bool nonAsciiOnly = false;
            if constexpr (kMaySkipAscii<decltype(makeTest())>) nonAsciiOnly = makeTest().OnlyNonAscii();
            const uint32_t chunkSlots = nonAsciiOnly ? std::min(slots, kNonAsciiChunkSlots) : slots;
            if (folders.list) CutIntoChunks(*folders.list, folders.window, false, chunkSlots, nonAsciiOnly, chunks);
            if (files.list) CutIntoChunks(*files.list, files.window, true, chunkSlots, nonAsciiOnly, chunks);
        } catch (const std::bad_alloc&) {  // no room for the chunk table: one lane
            cut = false;
        }
        if (cut && chunks.empty()) return;  // no block to walk
        if (cut) {
            std::optional<ParallelPass<MakeTest, Folders, Files>> pass;
            try {
                pass.emplace(makeTest, folders, files, chunks);
            } catch (const std::bad_alloc&) {
                cut = false;
            }
            if (cut) {
                pass->Run(settings.pool ? *settings.pool : SearchPool, std::min<size_t>(lanes, chunks.size()),
                          settings.parallelCopyMinimumEntries);
                return;
            }
        }
    }
    auto test = makeTest();
    auto walkList = [&test](const auto& part) {
        if (!part.list || part.window.empty) return;
        for (uint32_t b = part.window.firstBlock; b <= part.window.lastBlock; ++b) {
            const NameBlock* block = part.list->BlockAt(b);
            VectorKeep keep{*part.out};
            part.Walk(block, part.window.From(*block, b), part.window.To(*block, b), test, keep);
        }
    };
    walkList(folders);
    walkList(files);
}

// The common frame: the folder pass, then the file pass, block by block in
// list order. makeTest() gives a name test (one per lane of the pass);
// test(bytes, byteLength, nonAscii) decides on the stored name. The
// extension filter, cheaper than any name test, is tested first. A head
// (folded ASCII bytes every passing name begins with, letter case aside)
// narrows each pass to the run of the list that holds such names. Both
// list locks (in the lock order) are held for the whole pass, so its lanes
// can take blocks of either list.
struct NameHead {
    const uint8_t* bytes = nullptr;
    int length = 0;
};

template <typename MakeTest>
void RunPasses(const MatchOptions& o, MakeTest makeTest, NameHead head = {}) {
    const bool scoped = o.scopeDirs != nullptr;
    const bool folders = o.searchFolders && o.extensionIds == nullptr;
    auto inScope = [&o, scoped](const auto* record) {
        return !scoped || InScope(record, o.scopeDirs, o.scopeFlags, o.scopeCount);
    };
    auto windowOf = [&head](const CNameList& list) {
        return head.length > 0 ? PrefixWindow(list, head.bytes, head.length) : WholeList(list);
    };
    // InScope walks directory records during both passes.
    // Held as objects: a test that cannot be built (no memory) leaves by
    // an exception, and the locks go with it.
    std::optional<CNameListLock> dirsLock;
    std::optional<CNameListLock> filesLock;
    if (scoped || folders) dirsLock.emplace(DirList);
    if (o.searchFiles) filesLock.emplace(FileList);
    const auto folderPart = MakeListPass<DirRecord>(folders ? &DirList : nullptr,
                                                    folders ? windowOf(DirList) : ListWindow{}, o.dirResults,
                                                    EveryRecord{}, inScope, !scoped);
    const ListWindow fileWindow = o.searchFiles ? windowOf(FileList) : ListWindow{};
    const CNameList* const files = o.searchFiles ? &FileList : nullptr;
    if (!o.extensionIds) {
        PassOverLists(o.passes, makeTest, folderPart,
                      MakeListPass<FileRecord>(files, fileWindow, o.fileResults, EveryRecord{}, inScope, !scoped));
    } else {
        auto allowed = [&o](const FileRecord* file) { return ExtensionAllowed(file, o); };
        PassOverLists(o.passes, makeTest, folderPart,
                      MakeListPass<FileRecord>(files, fileWindow, o.fileResults, allowed, inScope, !scoped));
    }
}

// The fewest units a name must have to satisfy every word: a quick reject
// on the stored byte length, which is never below the unit count.
int MinimalNameUnits(const SearchPattern& p) {
    int units = 0;
    auto atLeast = [&units](int n) {
        if (n > units) units = n;
    };
    if (p.fixedWord) atLeast(p.fixedWord->length);
    if (p.plainWords) atLeast(p.plainWords->length);  // the longest comes first
    for (const GlobWord* w = p.starWords; w; w = w->next) atLeast(w->MinLength());
    for (const GlobWord* w = p.wildWords; w; w = w->next) atLeast(w->MinLength());
    return units;
}

enum class NameTests { Fixed, Star, Wild, NonAsciiPlain, AnyPlain };

// What the stored bytes alone tell about the glob words of a pattern,
// before any name is decoded.
struct GlobShortcut {
    // The longest run of literal ASCII units a glob word's name must begin
    // with (the head before its first "*" or "?"), folded when case-blind;
    // the stored bytes of a name holding them begin with the same bytes.
    uint8_t prefix[kWordUnits] = {};
    int prefixLength = 0;
    // The prefix is the whole pattern: one word, that run and a "*".
    bool prefixDecides = false;
    // Every word is made of "*" and "?" only: a name passes when it has
    // enough units (an ASCII name has as many as bytes).
    bool lengthDecides = false;
};

GlobShortcut AnalyseGlobs(const SearchPattern& p) {
    GlobShortcut s;
    int globs = 0;
    bool onlyStarsAndQuestions = true;
    auto look = [&](const GlobWord* w) {
        ++globs;
        int run = 0;
        if (w->flags & kHeadAnchored)
            while (run < w->length && w->text[run] != u'*' && w->text[run] != u'?' && w->text[run] < 0x80) ++run;
        if (run > s.prefixLength) {
            s.prefixLength = run;
            for (int i = 0; i < run; ++i) s.prefix[i] = static_cast<uint8_t>(w->text[i]);
            s.prefixDecides = !(w->flags & kTailAnchored) && w->starCount == 1 && run + 1 == w->length;
        }
        for (int i = 0; i < w->length; ++i)
            if (w->text[i] != u'*' && w->text[i] != u'?') onlyStarsAndQuestions = false;
    };
    for (const GlobWord* w = p.starWords; w; w = w->next) look(w);
    for (const GlobWord* w = p.wildWords; w; w = w->next) look(w);
    const bool globsOnly = !p.plainWords && !p.fixedWord;
    s.prefixDecides = s.prefixDecides && globsOnly && globs == 1;
    s.lengthDecides = onlyStarsAndQuestions && globsOnly && globs > 0;
    return s;
}

// Whether the stored name begins with the prefix's bytes (A..Z of the name
// folded when case-blind).
bool StoredNameBegins(const uint8_t* bytes, int length, const GlobShortcut& s, bool fold) {
    if (length < s.prefixLength) return false;
    for (int i = 0; i < s.prefixLength; ++i) {
        uint8_t b = bytes[i];
        if (fold && static_cast<uint8_t>(b - 'A') < 26) b = static_cast<uint8_t>(b + 32);
        if (b != s.prefix[i]) return false;
    }
    return true;
}

// The plain words as stored bytes (CompactName), for a search of words with
// non-ASCII units that need not decode names: possible when the case
// matters, or when no word holds an ASCII letter (folding a name's letters
// then changes nothing a word can match). A word occurs in the stored
// bytes at a unit boundary exactly when its units occur in the name.
class StoredWords {
public:
    // False when the names must be decoded (or the words do not fit).
    bool Build(const PlainWord* words, bool caseSensitive) {
        count_ = 0;
        int used = 0;
        for (const PlainWord* w = words; w; w = w->next) {
            if (count_ == kMaxWords || used + 3 * w->length > int(sizeof bytes_)) return false;
            for (int i = 0; i < w->length; ++i) {
                const char16_t unit = w->text[i];
                if (!caseSensitive && ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'))) return false;
            }
            first_[count_] = used;
            used += EncodeCompactName(bytes_ + used, w->text, w->length);
            end_[count_++] = used;
        }
        ChoosePair();
        return count_ > 0;
    }

    // The filter every name that holds the words passes; null for none.
    const CStoredPairFilter* Filter() const { return hasPair_ ? &filter_ : nullptr; }

    bool AllIn(const uint8_t* name, int length) const {
        if (hasPair_ && !filter_.MayHold(name, length)) return false;
        for (int w = 0; w < count_; ++w)
            if (!Holds(name, length, bytes_ + first_[w], end_[w] - first_[w])) return false;
        return true;
    }

private:
    // The pair the names are filtered on: in the first word with a
    // non-ASCII unit, that unit's low byte and the word's last byte (or the
    // unit's high byte when the word is longer than a window). Most
    // non-ASCII names share no unit with the word, so few pass the pair.
    void ChoosePair() {
        hasPair_ = false;
        for (int w = 0; w < count_ && !hasPair_; ++w) {
            const uint8_t* word = bytes_ + first_[w];
            const int length = end_[w] - first_[w];
            for (int i = 0; i + 2 < length; ++i) {
                if (word[i] < 0x80) continue;
                const int low = i + 1;
                const int second = length - 1 - low <= kMaxPairDistance ? length - 1 : low + 1;
                filter_ = CStoredPairFilter({word[low], word[second], second - low});
                hasPair_ = true;
                break;
            }
        }
    }

    // Steps unit by unit, so a match starts on a unit and, the word being
    // whole units, ends on one.
    // The first two bytes are compared first: a non-ASCII word's first byte
    // is the marker, which every non-ASCII unit of the name has too.
    static bool Holds(const uint8_t* name, int length, const uint8_t* word, int wordLength) {
        const uint8_t second = wordLength > 1 ? word[1] : 0;
        for (int i = 0; i + wordLength <= length; i += name[i] >= 0x80 ? 3 : 1) {
            if (name[i] != word[0] || (wordLength > 1 && name[i + 1] != second)) continue;
            int k = 2;
            while (k < wordLength && name[i + k] == word[k]) ++k;
            if (k >= wordLength) return true;
        }
        return false;
    }

    static constexpr int kMaxWords = kQueryUnits / 2;
    uint8_t bytes_[3 * kQueryUnits];
    int first_[kMaxWords];
    int end_[kMaxWords];
    int count_ = 0;
    CStoredPairFilter filter_;
    bool hasPair_ = false;
};

template <NameTests kTests>
struct DecodingTest {
    static constexpr bool kFourAtOnce = false;
    static constexpr bool kGlobs = kTests == NameTests::Star || kTests == NameTests::Wild;
    const SearchPattern& pattern;
    NameDecoder decoder;
    int minimalBytes;
    bool fold;
    GlobShortcut globs;
    StoredWords storedWords;  // non-ASCII plain words only
    bool storedWordsDecide = false;

    DecodingTest(const SearchPattern& p, bool caseSensitive)
        : pattern(p), decoder(!caseSensitive), minimalBytes(MinimalNameUnits(p)), fold(!caseSensitive) {
        if constexpr (kGlobs) globs = AnalyseGlobs(p);
        if constexpr (kTests == NameTests::NonAsciiPlain)
            storedWordsDecide = storedWords.Build(p.plainWords, caseSensitive);
    }

    // A word with a unit of 0x80 or more is passed by non-ASCII names only.
    bool OnlyNonAscii() const { return !pattern.asciiOnly; }
    // What a name must pass before the test is worth calling; null for
    // nothing.
    const CStoredPairFilter* PairFilter() const {
        if constexpr (kTests == NameTests::NonAsciiPlain)
            return storedWordsDecide ? storedWords.Filter() : nullptr;
        else
            return nullptr;
    }

    bool operator()(const uint8_t* bytes, int length, bool nonAscii) {
        if (length < minimalBytes) return false;
        if constexpr (kGlobs) {
            if (globs.prefixLength > 0 && !StoredNameBegins(bytes, length, globs, fold)) return false;
            if (globs.prefixDecides) return true;
            if (globs.lengthDecides && !nonAscii) return true;
        }
        // A name without a non-ASCII unit cannot hold a word that has one.
        if constexpr (kTests == NameTests::NonAsciiPlain) {
            if (!nonAscii) return false;
            if (storedWordsDecide) return storedWords.AllIn(bytes, length);
        }
        // An ASCII name has as many units as bytes.
        if constexpr (kTests == NameTests::Fixed)
            if (!nonAscii && length != pattern.fixedWord->length) return false;
        int n = 0;
        const char16_t* name = decoder.Decode(bytes, length, nonAscii, &n);
        if (!name) return false;
        if constexpr (kTests == NameTests::Fixed) return PassesFixedWordTests(pattern, name, n);
        if constexpr (kTests == NameTests::Star) return PassesStarTests(pattern, name, n);
        if constexpr (kTests == NameTests::Wild) return PassesWildTests(pattern, name, n);
        return PassesPlainTests(pattern, name, n);
    }
};

// A test answered by the slot tags, with the name test `fallback` for the
// records whose tag cannot say. Files go by `files`, folders by any name.
template <typename Fallback>
struct TagAnsweredTest {
    static constexpr bool kFourAtOnce = false;
    static constexpr bool kTagAnswered = true;
    Fallback fallback;
    CTagSelector files;
    CTagSelector dirs = CTagSelector::AnyName();

    template <typename Record>
    const CTagSelector& Selector() const {
        if constexpr (std::is_same_v<Record, FileRecord>)
            return files;
        else
            return dirs;
    }
    bool operator()(const uint8_t* bytes, int length, bool nonAscii) { return fallback(bytes, length, nonAscii); }
};

// What files the tags take: those of the filter's extensions, or any.
CTagSelector FileSelector(const MatchOptions& o) {
    return o.extensionIds ? CTagSelector::Extensions(o.extensionIds, o.extensionIdCount) : CTagSelector::AnyName();
}

// The longest literal ASCII run a passing name must begin with: the head of
// the fixed word or of a glob word without a leading "*", up to its first
// "?", "*" or non-ASCII unit; folded into out (the list order's case).
int HeadOf(const SearchPattern& p, uint8_t* out) {
    int best = 0;
    auto look = [&](const char16_t* text, int length) {
        int run = 0;
        while (run < length && text[run] != u'*' && text[run] != u'?' && text[run] < 0x80) ++run;
        if (run <= best) return;
        best = run;
        for (int i = 0; i < run; ++i) out[i] = FoldTable[text[i]];
    };
    if (p.fixedWord) look(p.fixedWord->text, p.fixedWord->length);
    for (const GlobWord* w = p.starWords; w; w = w->next)
        if (w->flags & kHeadAnchored) look(w->text, w->length);
    for (const GlobWord* w = p.wildWords; w; w = w->next)
        if (w->flags & kHeadAnchored) look(w->text, w->length);
    return best;
}

template <NameTests kTests>
void RunDecoding(const MatchOptions& o) {
    const SearchPattern& pattern = *o.pattern;
    auto makeTest = [&pattern, &o] { return DecodingTest<kTests>(pattern, o.caseSensitive); };
    if constexpr (DecodingTest<kTests>::kGlobs) {
        // Words of "*" and "?" alone that one unit satisfies: every name
        // with a unit passes, which the tags tell without the records.
        const GlobShortcut globs = AnalyseGlobs(pattern);
        if (globs.lengthDecides && MinimalNameUnits(pattern) <= 1) {
            RunPasses(o, [&] { return TagAnsweredTest<DecodingTest<kTests>>{makeTest(), FileSelector(o)}; });
            return;
        }
    }
    uint8_t head[kWordUnits];
    const bool plain = kTests == NameTests::AnyPlain || kTests == NameTests::NonAsciiPlain;
    const int headLength = plain ? 0 : HeadOf(pattern, head);
    RunPasses(o, makeTest, NameHead{head, headLength});
}

struct AutomatonTest {
    static constexpr bool kFourAtOnce = true;
    const CSearchAutomaton& automaton;
    int minimalBytes;

    bool operator()(const uint8_t* bytes, int length, bool) const {
        return length >= minimalBytes && automaton.Matches(bytes, length);
    }

    // The candidates among four records: ASCII names go through the
    // automaton together, the others one by one. A lane left out repeats
    // a lane that is in, so the four chains run the same length.
    template <typename Record>
    unsigned TestFour(Record* const records[4], unsigned candidates) const {
        const uint8_t* names[4];
        int lengths[4];
        unsigned lanes = 0;
        unsigned passed = 0;
        for (int k = 0; k < 4; ++k) {
            if (!(candidates & (1u << k))) continue;
            const Record* r = records[k];
            const int length = r->NameLength();
            if (length < minimalBytes) continue;
            if (r->IsNonAscii()) {
                if (automaton.Matches(r->NameBytes(), length)) passed |= 1u << k;
                continue;
            }
            names[k] = r->NameBytes();
            lengths[k] = length;
            lanes |= 1u << k;
        }
        if (lanes == 0) return passed;
        const int filler = __builtin_ctz(lanes);
        for (int k = 0; k < 4; ++k)
            if (!(lanes & (1u << k))) {
                names[k] = names[filler];
                lengths[k] = lengths[filler];
            }
        return passed | (automaton.MatchesFour(names, lengths) & lanes);
    }
};

// ASCII names through the word scan, the others through the automaton
// (their marker bytes must not be read as ASCII units), a run of slots at
// a time (search/word_scan_slots.h).
struct WordScanTest {
    static constexpr bool kFourAtOnce = false;
    static constexpr uint32_t kRunSlots = 1024;
    const CSearchAutomaton& automaton;
    CAsciiWordScan scan;
    int minimalBytes;

    bool operator()(const uint8_t* bytes, int length, bool nonAscii) {
        if (length < minimalBytes) return false;
        return nonAscii ? automaton.Matches(bytes, length) : scan.Matches(bytes, length);
    }

    // passed[k] = whether the record in slots[k] passes, for k < n <= kRunSlots.
    template <typename Record>
    void TestRun(void* const* slots, uint32_t n, uint8_t* passed) {
        TestSlots<Record>(scan, automaton, minimalBytes, slots, n, passed);
    }
};

// More than 64 words: one name at a time.
struct OneNameAutomatonTest {
    static constexpr bool kFourAtOnce = false;
    const CSearchAutomaton& automaton;
    int minimalBytes;
    bool operator()(const uint8_t* bytes, int length, bool) const {
        return length >= minimalBytes && automaton.Matches(bytes, length);
    }
};

struct WholeRecordTest {
    static constexpr bool kFourAtOnce = false;
    static constexpr uint32_t kRunSlots = kRecordTestRun;
    static constexpr bool kReadsRunTags = true;
    std::unique_ptr<RecordTest> test;
    template <typename Record>
    void TestRun(void* const* slots, uint32_t n, uint8_t* passed) {
        TestTaggedRun<Record>(slots, nullptr, n, passed);
    }
    // tags: the slots' tags, or null when the run is not one of list slots.
    template <typename Record>
    void TestTaggedRun(void* const* slots, const uint8_t* tags, uint32_t n, uint8_t* passed) {
        if (!test) {
            std::fill(passed, passed + n, uint8_t{0});
            return;
        }
        Record* records[kRunSlots];
        for (uint32_t k = 0; k < n; ++k) records[k] = static_cast<Record*>(slots[k]);
        if constexpr (std::is_same_v<Record, DirRecord>) {
            if (tags)
                test->TestTaggedDirs(records, tags, n, passed);
            else
                test->TestDirs(records, n, passed);
        } else if (tags) {
            test->TestTaggedFiles(records, tags, n, passed);
        } else {
            test->TestFiles(records, n, passed);
        }
    }
};

struct AnyName {
    static constexpr bool kFourAtOnce = false;
    bool operator()(const uint8_t*, int, bool) const { return true; }
};

bool AllPlainContained(const PlainWord* words, const char16_t* name, int n) {
    for (const PlainWord* w = words; w; w = w->next)
        if (!ContainsUnits(name, n, w->text, w->length)) return false;
    return true;
}

bool AllGlobsMatch(const GlobWord* words, const char16_t* name, int n) {
    for (const GlobWord* w = words; w; w = w->next)
        if (!GlobMatch(*w, name, n)) return false;
    return true;
}

bool UnitMatches(char16_t patternUnit, char16_t nameUnit) { return patternUnit == u'?' || patternUnit == nameUnit; }

}  // namespace

bool PassesFixedWordTests(const SearchPattern& p, const char16_t* name, int n) {
    const PlainWord* fixed = p.fixedWord;
    if (n != fixed->length) return false;
    for (int i = 0; i < n; ++i)
        if (!UnitMatches(fixed->text[i], name[i])) return false;
    return AllPlainContained(p.plainWords, name, n) && AllGlobsMatch(p.starWords, name, n) &&
           AllGlobsMatch(p.wildWords, name, n);
}

bool PassesStarTests(const SearchPattern& p, const char16_t* name, int n) {
    return AllGlobsMatch(p.starWords, name, n) && AllPlainContained(p.plainWords, name, n) &&
           AllGlobsMatch(p.wildWords, name, n);
}

bool PassesWildTests(const SearchPattern& p, const char16_t* name, int n) {
    return AllGlobsMatch(p.wildWords, name, n) && AllPlainContained(p.plainWords, name, n);
}

bool PassesPlainTests(const SearchPattern& p, const char16_t* name, int n) {
    if (!p.plainWords || n < p.plainWords->length) return false;
    return AllPlainContained(p.plainWords, name, n);
}

bool GlobMatch(const GlobWord& word, const char16_t* name, int n) {
    if (n < word.MinLength()) return false;
    const char16_t* text = word.text;
    int p = 0;          // into text
    int q = 0;          // into name
    int r = word.length - 1;  // last unit of text
    int e = n - 1;      // last unit of name
    if (word.flags & kHeadAnchored) {
        for (; text[p] != u'*'; ++p, ++q)
            if (!UnitMatches(text[p], name[q])) return false;
    }
    if (word.flags & kTailAnchored) {
        for (; text[r] != u'*'; --r, --e)
            if (!UnitMatches(text[r], name[e])) return false;
    }
    // p and r now stand on the first and the last "*". Every segment between
    // them must be found in order in name[q..e], without overlapping.
    while (p != r) {
        const int segment = p + 1;
        int m = 0;
        while (text[segment + m] != u'*') ++m;
        for (;;) {
            int i = 0;
            while (i < m && q + i <= e && UnitMatches(text[segment + i], name[q + i])) ++i;
            if (i == m) break;
            if (q + i > e) return false;
            ++q;
        }
        q += m;
        p = segment + m;
    }
    return true;
}

bool InScopeOfParent(const DirRecord* parent, DirRecord* const* dirs, const int* flags, int n) {
    // A damaged index could link directories in a cycle; no real path has
    // more levels than this.
    constexpr int kMaxDepth = kMaxPathUnits / 2;
    for (int i = 0; i < n; ++i) {
        if (!flags[i]) {
            if (parent == dirs[i]) return true;
            continue;
        }
        int depth = 0;
        for (const DirRecord* d = parent; d && depth < kMaxDepth; ++depth) {
            if (d == dirs[i]) return true;
            const DirRecord* up = d->Parent();
            if (up == d) break;
            d = up;
        }
    }
    return false;
}

void FixedWordMatcher(const MatchOptions& o) { RunDecoding<NameTests::Fixed>(o); }
void StarMatcher(const MatchOptions& o) { RunDecoding<NameTests::Star>(o); }
void WildMatcher(const MatchOptions& o) { RunDecoding<NameTests::Wild>(o); }
void PlainMatcher(const MatchOptions& o) { RunDecoding<NameTests::NonAsciiPlain>(o); }

void AutomatonMatcher(const MatchOptions& o) {
    const SearchPattern& pattern = *o.pattern;
    CSearchAutomaton automaton;
    if (!automaton.Build(pattern.plainWords, o.caseSensitive)) {
        // No memory for the tables: the same answers, decoding every name.
        RunDecoding<NameTests::AnyPlain>(o);
        return;
    }
    if (automaton.NeverMatches()) return;
    const int minimalBytes = pattern.plainWords ? pattern.plainWords->length : 0;
    const PlainWord* words = pattern.plainWords;
    const bool caseSensitive = o.caseSensitive;
    const ScanLevel level = BestScanLevel();
    {
        CAsciiWordScan probe;
        if (probe.Build(words, caseSensitive, level)) {
            RunPasses(o, [&] {
                WordScanTest test{automaton, {}, minimalBytes};
                test.scan.Build(words, caseSensitive, level);
                return test;
            });
            return;
        }
    }
    if (automaton.SingleLane())
        RunPasses(o, [&automaton, minimalBytes] { return AutomatonTest{automaton, minimalBytes}; });
    else
        RunPasses(o, [&automaton, minimalBytes] { return OneNameAutomatonTest{automaton, minimalBytes}; });
}

void ExtensionMatcher(const MatchOptions& o) {
    if (!o.searchFiles) return;
    MatchOptions filesOnly = o;
    filesOnly.searchFolders = false;
    RunPasses(filesOnly, [&o] { return TagAnsweredTest<AnyName>{AnyName{}, FileSelector(o)}; });
}

void RecordMatcher(const MatchOptions& o, RecordTestFactory makeTest, const void* context, const uint8_t* head,
                   int headLength) {
    RunPasses(o, [makeTest, context] { return WholeRecordTest{makeTest(context)}; }, NameHead{head, headLength});
}

bool MatchName(const SearchPattern& p, bool caseSensitive, char16_t* name, int n) {
    if (!caseSensitive)
        for (int i = 0; i < n; ++i)
            if (name[i] < 128) name[i] = FoldTable[name[i]];
    if (p.fixedWord) return PassesFixedWordTests(p, name, n);
    if (p.starWords) return PassesStarTests(p, name, n);
    if (p.wildWords) return PassesWildTests(p, name, n);
    if (p.plainWords) return PassesPlainTests(p, name, n);
    return false;
}
