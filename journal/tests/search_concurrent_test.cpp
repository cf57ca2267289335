// The threading rule of the search, under TSan: a journal-like thread keeps
// changing the lists under IndexLock and the list locks, tests changed
// names against its copy of the shown query and only asks for refreshes;
// the window-like thread runs every search and reads the results between
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "journal/change_applier.h"
#include "platform/ntfs_controls.h"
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

    TestWindow window;
    std::atomic<int> posted{0};
    window.shown->SetNotifier([&posted] { posted.fetch_add(1, std::memory_order_relaxed); });

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::atomic<int> windowRuns{0};
    constexpr int kLeastWindowRuns = 20;
    std::thread journal([&] {
        std::mt19937 rng(11);
        std::vector<FileRecord*> added;
        // The changes begin once the window has searched (there is a query
        // to test their names against) and end only when both sides have
        // done their share, however a loaded machine schedules the threads.
        while (windowRuns.load() == 0) std::this_thread::yield();
        for (int batch = 0; batch < 400 || windowRuns.load() < kLeastWindowRuns; ++batch) {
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
                if (window.shown->MayShow(false, name.data(), int(name.size()))) window.shown->RequestRefresh();
                changes.fetch_add(1, std::memory_order_relaxed);
            }
        }
        stop = true;
    });

    static const char16_t* const kQueries[] = {u"a", u"ab", u"*a*", u"a?", u"中", u"x.", u"b a", u"*.a", u"c_"};
    int runs = 0;
    uint64_t seen = 0;
    while (!stop) {
        window.SearchFor(kQueries[runs % std::size(kQueries)]);
        window.RunPendingRefresh();
        windowRuns.store(++runs);
        // The list view reads the rows between runs, on this thread.
        for (uint32_t i = 1; i < FileResults.GetCount(); ++i) {
            const auto* a = static_cast<FileRecord*>(FileResults.GetAt(i - 1));
            const auto* b = static_cast<FileRecord*>(FileResults.GetAt(i));
            ASSERT_LE(CompareFileRecords(a, b), 0);
        }
        seen += FileResults.GetCount() + DirResults.GetCount();
    }
    journal.join();
    window.RunPendingRefresh();
    EXPECT_GT(runs, 0);
    EXPECT_GT(changes.load(), 0);
    EXPECT_GT(posted.load(), 0);  // some changed names matched the query
    EXPECT_FALSE(window.shown->RefreshDue());
    EXPECT_GT(seen, 0u);
    ResetIndexAndSearch();
}

TEST(SearchConcurrentTest, ParallelPassWhileJournalThreadChangesLists) {
    // A list of several blocks walked by several threads, while another
    // thread inserts and removes files under the locks.
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* root = index.AddRoot(2);
    std::mt19937 setup(3);
    for (int i = 0; i < 20000; ++i) index.AddFile(root, JournalName(setup));
    ASSERT_GE(FileList.BlockCount(), 4u);
    TestWindow window;
    window.session.passes.parallelMinimumRecords = 1000;
    window.session.passes.threads = 4;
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
            window.shown->RequestRefresh();
        }
    });
    for (int run = 0; run < 12; ++run) {
        window.SearchFor(run % 2 ? u"ab" : u"*a*");
        window.RunPendingRefresh();
        for (uint32_t i = 1; i < FileResults.GetCount(); ++i)
            ASSERT_LE(CompareFileRecords(static_cast<FileRecord*>(FileResults.GetAt(i - 1)),
                                         static_cast<FileRecord*>(FileResults.GetAt(i))),
                      0);
    }
    stop = true;
    journal.join();
    EXPECT_GT(FileResults.GetCount(), 0u);
    ResetIndexAndSearch();
}

// Whether the object under `parent` lies in the scope, the plain way.
bool InScopeByWalk(const DirRecord* parent, const DirRecord* withSubdirs, const DirRecord* directOnly) {
    if (parent == directOnly) return true;
    for (const DirRecord* d = parent; d; d = d->Parent() == d ? nullptr : d->Parent())
        if (d == withSubdirs) return true;
    return false;
}

u16string FoldAscii(u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return s;
}

// Every word of a plain query occurs in the folded name.
bool HoldsEveryWord(const u16string& name, const std::vector<u16string>& words) {
    const u16string folded = FoldAscii(name);
    for (const u16string& w : words)
        if (folded.find(w) == u16string::npos) return false;
    return true;
}

template <typename Record>
std::vector<Record*> Entries(const COutVector& v) {
    std::vector<Record*> out;
    for (uint32_t i = 0; i < v.GetCount(); ++i) out.push_back(static_cast<Record*>(v.GetAt(i)));
    return out;
}

TEST(SearchConcurrentTest, ScopedParallelPassWhileTheChangeApplierMovesDirectories) {
    // Both lists walked by several threads, a scope of
    // one subtree and one directory, and a journal-like thread that applies
    // real change records under IndexLock: files come and go, directories
    // are created, renamed and moved in and out of the scope (which
    // relinks what lies under them while InScope walks parents). The
    // window-like thread keeps searching. Now and then it holds IndexLock
    // and searches, as the window thread may (the filter pass takes
    // IndexLock before SearchRunLock), so the index stands still: the pass
    // over several threads must then give exactly the results of one, every
    // result must lie in the scope, and a plain query must find exactly what
    // a walk of the lists finds.
    ResetIndexAndSearch();
    constexpr int kVolume = 2;
    TestIndex index;
    DirRecord* root = index.AddRoot(kVolume);
    std::mt19937 setup(17);
    std::vector<DirRecord*> fixed = {root};
    for (int i = 0; i < 12000; ++i) fixed.push_back(index.AddDir(fixed[setup() % fixed.size()], JournalName(setup)));
    for (int i = 0; i < 20000; ++i) index.AddFile(fixed[setup() % fixed.size()], JournalName(setup));
    ASSERT_GE(DirList.BlockCount(), 4u);
    ASSERT_GE(FileList.BlockCount(), 4u);
    TestWindow window;
    window.session.passes.parallelMinimumRecords = 1000;
    DirRecord* subtree = fixed[1];      // in scope with everything below it
    DirRecord* directOnly = fixed[2];   // in scope: what lies directly in it
    window.SetScope(2, {subtree->key, directOnly->key}, {1, 0});
    // Parents for the journal's objects: the scope's two directories, a few
    // directories below the subtree, and a few elsewhere.
    std::vector<uint32_t> parents = {subtree->RecordNumber(), directOnly->RecordNumber(), root->RecordNumber()};
    for (size_t i = 3; i < fixed.size() && parents.size() < 24; ++i) parents.push_back(fixed[i]->RecordNumber());

    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    std::thread journal([&] {
        struct Object {
            uint32_t number;
            uint32_t parent;
            u16string name;
        };
        constexpr uint32_t kFirstJournalNumber = 1000000;
        std::mt19937 rng(23);
        std::vector<Object> dirs;
        std::vector<Object> files;
        uint32_t nextNumber = kFirstJournalNumber;
        auto apply = [&window](uint32_t attributes, uint32_t reason, const Object& o) {
            ApplyUsnRecord(kVolume, attributes, reason, o.number, o.parent, o.name.data(), int(o.name.size()),
                           window.shown);
        };
        auto someParent = [&] { return parents[rng() % parents.size()]; };
        auto applyOneChange = [&] {
            const uint32_t closeCreate = kUsnReasonFileCreate | kUsnReasonClose;
            const unsigned what = rng() % 8;
            if (what < 2 || dirs.empty()) {  // a new directory, maybe inside a journal one
                const bool nested = !dirs.empty() && rng() % 3 == 0;
                Object d{nextNumber++, nested ? dirs[rng() % dirs.size()].number : someParent(), JournalName(rng)};
                apply(kFileAttributeDirectory, closeCreate, d);
                dirs.push_back(d);
            } else if (what < 5) {  // a new file
                const bool inJournalDir = rng() % 2 == 0;
                Object f{nextNumber++, inJournalDir ? dirs[rng() % dirs.size()].number : someParent(),
                         JournalName(rng)};
                apply(0, closeCreate, f);
                files.push_back(f);
            } else if (what == 5 && !files.empty()) {  // a file deleted
                const size_t i = rng() % files.size();
                apply(0, kUsnReasonFileDelete | kUsnReasonClose, files[i]);
                files[i] = files.back();
                files.pop_back();
            } else {  // a directory renamed, or moved with all it holds
                Object& d = dirs[rng() % dirs.size()];
                apply(kFileAttributeDirectory, kUsnReasonRenameOldName, d);
                // Only directories below fixed ones move, and only to fixed
                // ones: none ever ends up below itself.
                if (what == 7 && d.parent < kFirstJournalNumber) d.parent = someParent();
                d.name = JournalName(rng);
                apply(kFileAttributeDirectory, kUsnReasonRenameNewName | kUsnReasonClose, d);
                moves.fetch_add(1, std::memory_order_relaxed);
            }
        };
        while (!stop) {
            {
                std::lock_guard<std::recursive_mutex> indexLock(IndexLock);
                for (int k = 0; k < 6; ++k) applyOneChange();
            }
            // A monitor pauses between its reads; a short pause here lets
            // the window thread in between batches.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    static const char16_t* const kQueries[] = {u"a", u"*a*", u"ab", u"a?*", u"中", u"b a", u"x"};
    static const std::vector<u16string> kPlainWords[] = {{u"a"}, {}, {u"ab"}, {}, {u"中"}, {u"b", u"a"}, {u"x"}};
    int checked = 0;
    uint64_t inScopeFound = 0;
    // The rounds are to overlap the changes: they begin once the journal
    // thread has moved a directory, however late a loaded machine starts it.
    while (moves.load() == 0) std::this_thread::yield();
    for (int round = 0; round < 80 && !HasFatalFailure(); ++round) {
        // Keystrokes come with pauses between them.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const size_t q = size_t(round) % std::size(kQueries);
        window.session.passes.threads = round % 3 == 0 ? 1 : 4;
        window.SearchFor(kQueries[q]);
        window.RunPendingRefresh();
        if (round % 8 != 7) continue;

        std::lock_guard<std::recursive_mutex> still(IndexLock);
        window.session.forceRefresh = true;
        window.session.passes.threads = 4;
        window.SearchFor(kQueries[q]);
        const std::vector<DirRecord*> dirsFour = Entries<DirRecord>(DirResults);
        const std::vector<FileRecord*> filesFour = Entries<FileRecord>(FileResults);
        window.session.passes.threads = 1;
        window.SearchFor(kQueries[q]);
        window.session.forceRefresh = false;
        ASSERT_EQ(dirsFour, Entries<DirRecord>(DirResults)) << Utf16ToUtf8(kQueries[q]);
        ASSERT_EQ(filesFour, Entries<FileRecord>(FileResults)) << Utf16ToUtf8(kQueries[q]);
        for (const DirRecord* d : dirsFour) ASSERT_TRUE(InScopeByWalk(d->Parent(), subtree, directOnly));
        for (const FileRecord* f : filesFour) ASSERT_TRUE(InScopeByWalk(f->Parent(), subtree, directOnly));
        inScopeFound += dirsFour.size() + filesFour.size();
        if (!kPlainWords[q].empty()) {
            uint32_t dirsWanted = 0;
            uint32_t filesWanted = 0;
            for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
                for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
                    const auto* d = static_cast<const DirRecord*>(DirList.BlockAt(b)->slots[s]);
                    if (InScopeByWalk(d->Parent(), subtree, directOnly) && HoldsEveryWord(DirName(d), kPlainWords[q]))
                        ++dirsWanted;
                }
            for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
                for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
                    const auto* f = static_cast<const FileRecord*>(FileList.BlockAt(b)->slots[s]);
                    if (InScopeByWalk(f->Parent(), subtree, directOnly) &&
                        HoldsEveryWord(Decode(f->NameBytes(), f->NameLength()), kPlainWords[q]))
                        ++filesWanted;
                }
            ASSERT_EQ(dirsFour.size(), dirsWanted) << Utf16ToUtf8(kQueries[q]);
            ASSERT_EQ(filesFour.size(), filesWanted) << Utf16ToUtf8(kQueries[q]);
        }
        ++checked;
    }
    stop = true;
    journal.join();
    EXPECT_EQ(checked, 10);
    EXPECT_GT(moves.load(), 0);
    EXPECT_GT(inScopeFound, 0u);
    ResetIndexAndSearch();
}

TEST(SearchConcurrentTest, RunsOnSeveralThreadsNeverOverlap) {
    // Without a window any thread may run a search; the runs take turns.
    // Each thread searches for its own query into the shared vectors, so
    // two runs that overlapped would leave a mixture (and TSan would see
    // them race): what the vectors hold at the end is exactly the whole
    // result of one query.
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* root = index.AddRoot(3);
    for (int i = 0; i < 200; ++i) index.AddFile(root, u"file" + std::u16string(1, char16_t(u'a' + i % 26)));
    static const char16_t* const kQueries[] = {u"file", u"filea", u"fileb", u"*e?"};
    std::vector<std::vector<FileRecord*>> whole;
    for (const char16_t* query : kQueries) {
        RunSearchFor(ParseQuery(query, QueryOptions{}), SearchScope{}, DirResults, FileResults);
        whole.push_back(Entries<FileRecord>(FileResults));
    }
    ASSERT_EQ(whole[0].size(), 200u);
    ASSERT_EQ(whole[1].size(), 8u);
    ASSERT_EQ(whole[3].size(), 200u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            TestWindow window;
            for (int i = 0; i < 50; ++i) {
                window.session.forceRefresh = true;
                window.SearchFor(kQueries[(t + i) % std::size(kQueries)]);
            }
        });
    for (std::thread& t : threads) t.join();
    const std::vector<FileRecord*> last = Entries<FileRecord>(FileResults);
    EXPECT_TRUE(std::find(whole.begin(), whole.end(), last) != whole.end()) << last.size();
    EXPECT_EQ(DirResults.GetCount(), 0u);
    ResetIndexAndSearch();
}

}  // namespace
