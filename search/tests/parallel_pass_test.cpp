// Differential test of the pass on several lanes: for random corpora, every
// matcher kind, scopes and options, each thread count from 2 to 16 and
// chunk sizes down to one slot give exactly the results of one thread, in
// the same order.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "search/matchers.h"
#include "search/pass_pool.h"
#include "search/query.h"
#include "search/run_search.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;

// Units the names are drawn from: letters of both cases, so that the
// case-blind search finds more than the case-sensitive one, a dot for
// extensions, and non-ASCII units for the decoding paths.
const char16_t kUnits[] = u"abcxAB1.. 中文件é";

u16string RandomName(std::mt19937& rng, int maxUnits) {
    const int n = 1 + static_cast<int>(rng() % maxUnits);
    u16string name;
    for (int i = 0; i < n; ++i) name += kUnits[rng() % (std::size(kUnits) - 1)];
    if (name.front() == u' ') name.front() = u'a';
    if (name.back() == u' ' || name.back() == u'.') name.back() = u'b';
    return name;
}

struct Corpus {
    std::vector<DirRecord*> dirs;
};

Corpus MakeCorpus(TestIndex& index, unsigned seed, int dirCount, int fileCount) {
    std::mt19937 rng(seed);
    Corpus corpus;
    corpus.dirs.push_back(index.AddRoot(2));
    for (int i = 0; i < dirCount; ++i)
        corpus.dirs.push_back(index.AddDir(corpus.dirs[rng() % corpus.dirs.size()], RandomName(rng, 8)));
    for (int i = 0; i < fileCount; ++i) index.AddFile(corpus.dirs[rng() % corpus.dirs.size()], RandomName(rng, 11));
    return corpus;
}

struct Results {
    std::vector<void*> folders;
    std::vector<void*> files;
    bool operator==(const Results&) const = default;
};

// Fills the vectors' entries with pointers no search gives: a search reuses
// the chunks of the last, and an entry it failed to write must not pass
// for the right one left over from the last run.
void Scribble(COutVector& v) {
    static int junk[1];
    v.Rewind();
    for (uint32_t i = 0; i < 2 * kResultChunkSize; ++i) v.Add(junk);
    v.Rewind();
}

Results Search(const Query& query, const SearchScope& scope, const PassSettings& passes) {
    Scribble(DirResults);
    Scribble(FileResults);
    RunSearchFor(query, scope, DirResults, FileResults, passes);
    Results r;
    for (uint32_t i = 0; i < DirResults.GetCount(); ++i) r.folders.push_back(DirResults.GetAt(i));
    for (uint32_t i = 0; i < FileResults.GetCount(); ++i) r.files.push_back(FileResults.GetAt(i));
    return r;
}

// One query of each matcher: fixed word, star, wild, non-ASCII plain, the
// automaton (one word, several, case), extension filter, the language
// (or, not, regex, path, phrase, pinyin).
struct QueryCase {
    const char16_t* text;
    bool caseSensitive;
    bool pinyin;
};
const QueryCase kQueries[] = {
    {u"a?b", false, false},      {u"ab*", false, false},    {u"*a*b*", true, false}, {u"*.b", false, false},
    {u"a??", false, false},      {u"中", false, false},     {u"文件 a", false, false}, {u"ab", false, false},
    {u"Ab", true, false},        {u"a b x1", false, false}, {u"ab.a", false, false}, {u"ab.b", true, false},
    {u"a|b1", false, false},     {u"!a x", false, false},   {u"regex:a.b$", false, false},
    {u"c:\\*a*", false, false},  {u"\"a b\"", false, false}, {u"wj", false, true},   {u"é", true, false},
};

struct LaneCase {
    int threads;
    uint32_t chunkSlots;
    uint32_t copyMinimum;
};
// Every thread count from 2 to 16, each with another chunk size (one slot,
// a few, odd sizes that end inside a run of the word scan, whole blocks),
// the results copied by the lanes together on every other count.
std::vector<LaneCase> LaneCases() {
    const uint32_t kChunkSlots[] = {1, 3, 64, 255, 700, kNameBlockSlots};
    std::vector<LaneCase> cases;
    for (int threads = 2; threads <= 16; ++threads)
        cases.push_back({threads, kChunkSlots[threads % std::size(kChunkSlots)],
                         threads % 2 ? 0u : kDefaultParallelCopyMinimumEntries});
    return cases;
}

// The passes of one lane case; every pass goes parallel, however small.
PassSettings PassesFor(const LaneCase& lanes) {
    PassSettings passes;
    passes.threads = lanes.threads;
    passes.chunkSlots = lanes.chunkSlots;
    passes.parallelCopyMinimumEntries = lanes.copyMinimum;
    passes.parallelMinimumRecords = 0;
    return passes;
}

void ExpectSameOnEveryLaneCount(const Query& query, const SearchScope& scope, const char* what) {
    PassSettings one;
    one.threads = 1;
    const Results expected = Search(query, scope, one);
    for (const LaneCase& lanes : LaneCases()) {
        const Results got = Search(query, scope, PassesFor(lanes));
        EXPECT_EQ(got.folders, expected.folders)
            << what << ": folders, " << lanes.threads << " threads, chunks of " << lanes.chunkSlots
            << ", copied from " << lanes.copyMinimum;
        EXPECT_EQ(got.files, expected.files)
            << what << ": files, " << lanes.threads << " threads, chunks of " << lanes.chunkSlots
            << ", copied from " << lanes.copyMinimum;
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ParallelPassTest, EveryLaneCountAndChunkSizeGivesTheResultsOfOneThread) {
    struct CorpusCase {
        unsigned seed;
        int dirs;
        int files;
    };
    // Lists of one block, and of several blocks each.
    const CorpusCase kCorpora[] = {{7, 300, 900}, {21, 9000, 14000}};
    for (const CorpusCase& c : kCorpora) {
        ResetIndexAndSearch();
        TestIndex index;
        const Corpus corpus = MakeCorpus(index, c.seed, c.dirs, c.files);
        if (c.files > static_cast<int>(kNameBlockSlots)) {
            ASSERT_GT(FileList.BlockCount(), 2u);
            ASSERT_GT(DirList.BlockCount(), 2u);
        }
        std::mt19937 rng(c.seed);
        int found = 0;
        for (const QueryCase& q : kQueries) {
            QueryOptions options;
            options.caseSensitive = q.caseSensitive;
            options.pinyin = q.pinyin;
            const Query query = ParseQuery(q.text, options);
            const std::string text = Utf16ToUtf8(q.text);
            ExpectSameOnEveryLaneCount(query, SearchScope{}, text.c_str());
            found += static_cast<int>(DirResults.GetCount() + FileResults.GetCount());
            // Folders only, files only.
            for (int only = 0; only < 2; ++only) {
                QueryOptions one = options;
                one.searchFolders = only == 0;
                one.searchFiles = only == 1;
                ExpectSameOnEveryLaneCount(ParseQuery(q.text, one), SearchScope{}, (text + ", one kind").c_str());
            }
            // A scope of a few folders, with and without their subfolders.
            SearchScope scope;
            scope.restricted = true;
            for (int i = 0; i < 3; ++i) {
                scope.dirs.push_back(corpus.dirs[rng() % corpus.dirs.size()]);
                scope.withSubdirs.push_back(i % 2);
            }
            ExpectSameOnEveryLaneCount(query, scope, (text + ", in a scope").c_str());
            if (HasFailure()) return;
        }
        // The companion mode: files by extension alone, and every file.
        for (const char16_t* words : {u"a b", u"b", u"*"})
            ExpectSameOnEveryLaneCount(ParseExtensionQuery(words), SearchScope{}, "extensions");
        // The corpus and the queries find plenty, so equal results mean something.
        EXPECT_GT(found, c.files / 2);
    }
    ResetIndexAndSearch();
}

// A record test that passes stored names beginning with "a"; its factory
// has no memory for the first test it is asked for.
class LeadingATest : public RecordTest {
public:
    void TestDirs(DirRecord* const* records, uint32_t n, uint8_t* passed) override { Test(records, n, passed); }
    void TestFiles(FileRecord* const* records, uint32_t n, uint8_t* passed) override { Test(records, n, passed); }

private:
    template <typename Record>
    static void Test(Record* const* records, uint32_t n, uint8_t* passed) {
        for (uint32_t k = 0; k < n; ++k)
            passed[k] = records[k]->NameLength() > 0 && records[k]->NameBytes()[0] == 'a';
    }
};

struct FailingFactory {
    std::atomic<int> calls{0};
    int failing = 0;  // the first this many calls find no memory
};

std::unique_ptr<RecordTest> MakeLeadingATest(const void* context) {
    auto& factory = *static_cast<FailingFactory*>(const_cast<void*>(context));
    if (factory.calls++ < factory.failing) throw std::bad_alloc();
    return std::make_unique<LeadingATest>();
}

Results RecordSearch(const PassSettings& passes, int failing) {
    Scribble(DirResults);
    Scribble(FileResults);
    DirResults.Rewind();
    FileResults.Rewind();
    FailingFactory factory;
    factory.failing = failing;
    MatchOptions options;
    options.dirResults = &DirResults;
    options.fileResults = &FileResults;
    options.passes = passes;
    RecordMatcher(options, MakeLeadingATest, &factory);
    Results r;
    for (uint32_t i = 0; i < DirResults.GetCount(); ++i) r.folders.push_back(DirResults.GetAt(i));
    for (uint32_t i = 0; i < FileResults.GetCount(); ++i) r.files.push_back(FileResults.GetAt(i));
    return r;
}

// A lane that gets no memory for its test leaves its chunks to the others
// and to the searching thread: nothing is lost, nothing is doubled.
TEST(ParallelPassTest, ALaneWithoutMemoryForItsTestLosesNoResult) {
    ResetIndexAndSearch();
    TestIndex index;
    MakeCorpus(index, 11, 6000, 9000);
    PassSettings one;
    one.threads = 1;
    const Results expected = RecordSearch(one, 0);
    ASSERT_FALSE(expected.files.empty());
    ASSERT_FALSE(expected.folders.empty());
    for (const LaneCase& lanes : LaneCases()) {
        EXPECT_EQ(RecordSearch(PassesFor(lanes), 1), expected) << lanes.threads << " threads";
    }
    ResetIndexAndSearch();
}

// A pass on a pool of its own, which is then stopped mid-way between
// searches: the next search starts the workers again, with the same results.
TEST(ParallelPassTest, APoolStoppedBetweenSearchesServesTheNext) {
    ResetIndexAndSearch();
    TestIndex index;
    MakeCorpus(index, 5, 5000, 9000);
    const Query query = ParseQuery(u"a", QueryOptions{});
    PassSettings one;
    one.threads = 1;
    const Results expected = Search(query, SearchScope{}, one);
    ASSERT_FALSE(expected.files.empty());
    CPassPool pool;
    PassSettings passes;
    passes.threads = 6;
    passes.chunkSlots = 100;
    passes.parallelCopyMinimumEntries = 0;
    passes.parallelMinimumRecords = 0;
    passes.pool = &pool;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Search(query, SearchScope{}, passes), expected) << round;
        EXPECT_EQ(pool.Workers(), 5);
        pool.Stop();
        EXPECT_EQ(pool.Workers(), 0);
    }
    ResetIndexAndSearch();
}

}  // namespace
