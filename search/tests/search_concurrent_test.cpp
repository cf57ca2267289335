// The threading rule of the search, under TSan: a journal-like thread keeps
// changing the lists under IndexLock and the list locks, tests changed
// names with MatchName and only asks for refreshes; the window-like thread
// runs every search and reads the results between runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "search/matchers.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;

// A changing name: letters from a small alphabet, so queries often match.
u16string JournalName(std::mt19937& rng) {
    static const char16_t kUnits[] = {u'a', u'b', u'c', u'A', u'x', u'中', u'.', u'_'};
    u16string s;
    for (int i = 1 + int(rng() % 8); i > 0; --i) s += kUnits[rng() % std::size(kUnits)];
    return s;
}

TEST(SearchConcurrentTest, JournalThreadChangesListsWhileWindowSearches) {
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* root = index.AddRoot(2);
    std::vector<DirRecord*> dirs = {root};
    std::mt19937 setup(7);
    for (int i = 0; i < 50; ++i) dirs.push_back(index.AddDir(dirs[setup() % dirs.size()], JournalName(setup)));
    for (int i = 0; i < 500; ++i) index.AddFile(dirs[setup() % dirs.size()], JournalName(setup));

    std::atomic<int> posted{0};
    SetRefreshNotifier([&posted] { posted.fetch_add(1, std::memory_order_relaxed); });

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread journal([&] {
        std::mt19937 rng(11);
        std::vector<FileRecord*> added;
        for (int batch = 0; batch < 400 && !stop; ++batch) {
            std::lock_guard<std::recursive_mutex> indexLock(IndexLock);
            for (int k = 0; k < 5; ++k) {
                u16string name = JournalName(rng);
                DirList.Lock();  // the lock order: IndexLock, DirList, FileList
                FileList.Lock();
                FileRecord* file = index.AddFile(dirs[rng() % dirs.size()], name);
                added.push_back(file);
                if (added.size() > 40) {
                    index.RemoveFile(added.front());
                    added.erase(added.begin());
                }
                FileList.Unlock();
                DirList.Unlock();
                // Still holding IndexLock: test the name, ask for a run, and
                // never wait for the window thread.
                if (MatchName(CaseSensitive != 0, name.data(), int(name.size()))) RequestSearchRefresh();
                changes.fetch_add(1, std::memory_order_relaxed);
            }
        }
        stop = true;
    });

    static const char16_t* const kQueries[] = {u"a", u"ab", u"*a*", u"a?", u"中", u"x.", u"b a", u"*.a", u"c_"};
    int runs = 0;
    uint64_t seen = 0;
    while (!stop) {
        SearchFor(kQueries[runs % std::size(kQueries)]);
        RunPendingRefresh();
        ++runs;
        // The list view reads the rows between runs, on this thread.
        for (uint32_t i = 1; i < FileResults.GetCount(); ++i) {
            const auto* a = static_cast<FileRecord*>(FileResults.GetAt(i - 1));
            const auto* b = static_cast<FileRecord*>(FileResults.GetAt(i));
            ASSERT_LE(CompareFileRecords(a, b), 0);
        }
        seen += FileResults.GetCount() + DirResults.GetCount();
    }
    journal.join();
    RunPendingRefresh();
    EXPECT_GT(runs, 0);
    EXPECT_GT(changes.load(), 0);
    EXPECT_GT(posted.load(), 0);  // some changed names matched the query
    EXPECT_FALSE(SearchRefreshDue());
    EXPECT_GT(seen, 0u);
    ResetIndexAndSearch();
}

TEST(SearchConcurrentTest, ParallelPassWhileJournalThreadChangesLists) {
    // A list large enough to be walked by several threads, while another
    // thread inserts and removes files under the locks.
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* root = index.AddRoot(2);
    std::mt19937 setup(3);
    for (int i = 0; i < 110000; ++i) index.AddFile(root, JournalName(setup));
    SearchThreadCount = 4;
    std::atomic<bool> stop{false};
    std::thread journal([&] {
        std::mt19937 rng(5);
        std::vector<FileRecord*> added;
        for (int i = 0; i < 3000 && !stop; ++i) {
            std::lock_guard<std::recursive_mutex> indexLock(IndexLock);
            FileList.Lock();
            added.push_back(index.AddFile(root, JournalName(rng)));
            if (added.size() > 50) {
                index.RemoveFile(added.front());
                added.erase(added.begin());
            }
            FileList.Unlock();
            RequestSearchRefresh();
        }
    });
    for (int run = 0; run < 12; ++run) {
        SearchFor(run % 2 ? u"ab" : u"*a*");
        RunPendingRefresh();
        for (uint32_t i = 1; i < FileResults.GetCount(); ++i)
            ASSERT_LE(CompareFileRecords(static_cast<FileRecord*>(FileResults.GetAt(i - 1)),
                                         static_cast<FileRecord*>(FileResults.GetAt(i))),
                      0);
    }
    stop = true;
    journal.join();
    EXPECT_GT(FileResults.GetCount(), 0u);
    SearchThreadCount = 0;
    ResetIndexAndSearch();
}

TEST(SearchConcurrentTest, RunsOnSeveralThreadsNeverOverlap) {
    // Without a window any thread may run a search; the runs take turns.
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* root = index.AddRoot(3);
    for (int i = 0; i < 200; ++i) index.AddFile(root, u"file" + std::u16string(1, char16_t(u'a' + i % 26)));
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    SetSearchEditReader([&](char16_t* out, int capacity) {
        const int now = inside.fetch_add(1) + 1;
        int seen = mostInside.load();
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        inside.fetch_sub(1);
        const char16_t text[] = u"file";
        std::copy(text, text + 5, out);
        return 4;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                ForceRefresh = 1;
                RunSearch();
            }
        });
    for (std::thread& t : threads) t.join();
    ForceRefresh = 0;
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(FileResults.GetCount(), 200u);
    ResetIndexAndSearch();
}

}  // namespace
