// Differential tests of the searches the slot tags answer ("*", "?",
// "*.ext", the extension filter): the runs kept on one lane and the counts
// and placed writes of several lanes give exactly what the walk record by
// record gives (a scope of every folder sends the search down that walk),
// on a random corpus with more extensions than a tag can name; the result
// vectors and the lanes' buffers reused from search to search, growing and
// shrinking, give what fresh ones give; and a vector that runs out of
// memory keeps the first results, as one lane keeps them.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "search/matchers.h"
#include "search/pass_pool.h"
#include "search/query.h"
#include "search/run_search.h"
#include "search/slot_take.h"
#include "search/tests/index_fixture.h"

// The sanitizers reserve address space of their own: a capped one tells nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIDEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMIDEX_SANITIZED 1
#endif
#endif

namespace {

using namespace search_test;

// More extensions than the tag names directly (ids 0..124): files of the
// later ones carry kTagLargeId, and the search reads their records.
constexpr int kExtensions = 180;

u16string Ascii(const std::string& s) { return u16string(s.begin(), s.end()); }

struct Corpus {
    DirRecord* root = nullptr;
    std::vector<DirRecord*> dirs;
};

// Names of letters of both cases, some with non-ASCII units; most files
// get one of kExtensions extensions, in either case, a few none.
Corpus MakeCorpus(TestIndex& index, unsigned seed, int dirCount, int fileCount) {
    std::mt19937 rng(seed);
    const char16_t kUnits[] = u"abcAB1 é文";
    auto name = [&] {
        u16string n;
        const int units = 1 + static_cast<int>(rng() % 7);
        for (int i = 0; i < units; ++i) n += kUnits[rng() % (std::size(kUnits) - 1)];
        if (n.front() == u' ') n.front() = u'a';
        if (n.back() == u' ') n.back() = u'b';
        return n;
    };
    Corpus corpus;
    corpus.root = index.AddRoot(2);
    corpus.dirs.push_back(corpus.root);
    for (int i = 0; i < dirCount; ++i)
        corpus.dirs.push_back(index.AddDir(corpus.dirs[rng() % corpus.dirs.size()], name()));
    for (int i = 0; i < fileCount; ++i) {
        u16string file = name();
        if (rng() % 8 != 0) file += Ascii((rng() % 2 ? ".e" : ".E") + std::to_string(rng() % kExtensions));
        index.AddFile(corpus.dirs[rng() % corpus.dirs.size()], file);
    }
    return corpus;
}

struct Results {
    std::vector<void*> folders;
    std::vector<void*> files;
    bool operator==(const Results&) const = default;
};

Results Collect(const COutVector& dirs, const COutVector& files) {
    Results r;
    // Reserved: the heap keeps no freed room that a capped search could use.
    r.folders.reserve(dirs.GetCount());
    r.files.reserve(files.GetCount());
    for (uint32_t i = 0; i < dirs.GetCount(); ++i) r.folders.push_back(dirs.GetAt(i));
    for (uint32_t i = 0; i < files.GetCount(); ++i) r.files.push_back(files.GetAt(i));
    return r;
}

PassSettings Lanes(int threads, CPassPool* pool = nullptr) {
    PassSettings passes;
    passes.threads = threads;
    passes.parallelMinimumRecords = 0;
    passes.chunkSlots = threads % 3 == 0 ? 700 : kNameBlockSlots;  // chunks that end inside a block too
    passes.pool = pool;
    return passes;
}

Results Search(const Query& query, const SearchScope& scope, const PassSettings& passes) {
    RunSearchFor(query, scope, DirResults, FileResults, passes);
    return Collect(DirResults, FileResults);
}

// Every query here is answered by the tags (or by them and the records
// they cannot speak for).
std::vector<Query> TagQueries() {
    std::vector<Query> queries;
    QueryOptions blind;
    QueryOptions exact;
    exact.caseSensitive = true;
    QueryOptions files;
    files.searchFolders = false;
    for (const char16_t* text : {u"*", u"?", u"*.e7", u"*.E7", u"*.e150", u"**.e3", u"*.e99 *", u"*.nothing"})
        queries.push_back(ParseQuery(text, blind));
    queries.push_back(ParseQuery(u"*.e7", exact));
    queries.push_back(ParseQuery(u"*", files));
    for (const char16_t* ids : {u"e1", u"e1 e2 e3 e4 e5 e6", u"e130 e2", u"e170", u"nothing"})
        queries.push_back(ParseExtensionQuery(ids));
    return queries;
}

// The scope of every folder: each record is then tested on its own
// (the straightforward walk), and none is left out but the root itself.
SearchScope EveryFolder(const Corpus& corpus) {
    SearchScope scope;
    scope.restricted = true;
    scope.dirs.push_back(corpus.root);
    scope.withSubdirs.push_back(1);
    return scope;
}

Results WithoutRoot(Results r, const Corpus& corpus) {
    std::erase(r.folders, static_cast<void*>(corpus.root));
    return r;
}

// The take of this processor against the portable one, on every mask.
TEST(TagWalkTest, TheProcessorsSlotTakeMatchesThePortableOneOnEveryMask) {
    const SlotTake take = BestSlotTake();
    if (!take) GTEST_SKIP() << "no wider take on this processor";
    int records[16];
    void* slots[16];
    for (int k = 0; k < 16; ++k) slots[k] = &records[k];
    for (uint32_t taken = 0; taken < (1u << 16); ++taken) {
        void* fast[16] = {};
        void* plain[16] = {};
        const uint32_t n = take(slots, taken, fast);
        ASSERT_EQ(n, TakeSlotsPortable(slots, taken, plain)) << taken;
        ASSERT_EQ(n, static_cast<uint32_t>(__builtin_popcount(taken))) << taken;
        for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(fast[k], plain[k]) << taken << " at " << k;
    }
}

TEST(TagWalkTest, RunsAndPlacedLanesGiveWhatTheWalkRecordByRecordGives) {
    for (const unsigned seed : {3u, 17u}) {
        ResetIndexAndSearch();
        TestIndex index;
        const Corpus corpus = MakeCorpus(index, seed, 3000, 15000);
        ASSERT_GT(FileList.BlockCount(), 2u);
        size_t found = 0;
        for (const Query& query : TagQueries()) {
            const Results straight = WithoutRoot(Search(query, EveryFolder(corpus), Lanes(1)), corpus);
            found += straight.files.size();
            for (int threads = 1; threads <= 16; ++threads) {
                EXPECT_EQ(WithoutRoot(Search(query, SearchScope{}, Lanes(threads)), corpus), straight)
                    << "seed " << seed << ", " << threads << " threads";
                if (HasFailure()) return;
            }
        }
        // The queries find plenty, large ids included, so equal results mean something.
        EXPECT_GT(found, 15000u);
    }
    ResetIndexAndSearch();
}

TEST(TagWalkTest, VectorsAndBuffersReusedAcrossSearchesGiveWhatFreshOnesGive) {
    ResetIndexAndSearch();
    TestIndex index;
    MakeCorpus(index, 29, 4000, 40000);
    // Growing and shrinking result sets, by the tags and by name tests
    // (these fill the lanes' buffers).
    const char16_t* kSequence[] = {u"*.e5", u"*", u"a", u"*.nothing", u"?", u"b", u"*", u"*.e5", u"zzz", u"*"};
    std::vector<Results> expected;
    for (const char16_t* text : kSequence) {
        COutVector dirs;
        COutVector files;
        RunSearchFor(ParseQuery(text, QueryOptions{}), SearchScope{}, dirs, files, Lanes(1));
        expected.push_back(Collect(dirs, files));
    }
    EXPECT_GT(expected[1].files.size(), 2 * kResultChunkSize);
    CPassPool pool;
    for (int threads = 1; threads <= 16; ++threads) {
        for (int round = 0; round < 2; ++round)
            for (size_t q = 0; q < std::size(kSequence); ++q) {
                EXPECT_EQ(Search(ParseQuery(kSequence[q], QueryOptions{}), SearchScope{}, Lanes(threads, &pool)),
                          expected[q])
                    << threads << " threads, query " << q << ", round " << round;
                if (HasFailure()) return;
            }
    }
    ResetIndexAndSearch();
}

#if !defined(_WIN32) && !defined(LUMIDEX_SANITIZED)
// In a child: the search on `threads` lanes with room for only a few result
// chunks (a test process of its own, as ctest runs each, leaves the heap
// no free room from other tests to serve them) keeps a whole number of chunks of the results, the first ones in
// order, and says it dropped the rest. Returns what went wrong, 0 if nothing.
enum Outcome { kSound = 0, kNoLimit, kNeverDropped, kNotAPrefix, kNotWholeChunks };

long ProgramPages() {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages;
}

int SearchWithLittleMemory(const Query& query, int threads, const Results& expected) {
    CPassPool pool;
    COutVector dirs;
    COutVector files;
    const PassSettings passes = Lanes(threads, &pool);
    // One search with room to spare starts the workers and their stacks.
    RunSearchFor(ParseQuery(u"*.nothing", QueryOptions{}), SearchScope{}, dirs, files, passes);
    dirs.RemoveAll();
    files.RemoveAll();
    const long pages = ProgramPages();
    rlimit original{};
    if (pages <= 0 || getrlimit(RLIMIT_AS, &original) != 0) return kNoLimit;
    rlimit tight = original;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (512u << 10);
    if (setrlimit(RLIMIT_AS, &tight) != 0) return kNoLimit;
    RunSearchFor(query, SearchScope{}, dirs, files, passes);
    setrlimit(RLIMIT_AS, &original);  // room again to look at what was kept
    if (!files.DroppedEntries()) return kNeverDropped;
    const Results got = Collect(dirs, files);
    if (got.folders != expected.folders) return kNotAPrefix;
    if (got.files.size() % kResultChunkSize != 0) return kNotWholeChunks;
    if (!std::equal(got.files.begin(), got.files.end(), expected.files.begin())) return kNotAPrefix;
    return kSound;
}

TEST(TagWalkTest, ResultsThatOutgrowMemoryKeepTheFirstOnesOnEveryLaneCount) {
    ResetIndexAndSearch();
    TestIndex index;
    MakeCorpus(index, 41, 100, 300000);
    QueryOptions filesOnly;
    filesOnly.searchFolders = false;
    const Query query = ParseQuery(u"*", filesOnly);
    COutVector dirs;
    COutVector files;
    RunSearchFor(query, SearchScope{}, dirs, files, Lanes(1));
    const Results expected = Collect(dirs, files);
    // Far more results than the capped address space takes (half a megabyte more).
    ASSERT_GT(expected.files.size(), 16 * kResultChunkSize);
    for (const int threads : {1, 2, 5, 8, 16}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(SearchWithLittleMemory(query, threads, expected));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << threads << " threads: " << status;
        EXPECT_EQ(WEXITSTATUS(status), kSound) << threads << " threads";
    }
    ResetIndexAndSearch();
}
#endif

}  // namespace
