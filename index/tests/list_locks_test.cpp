// The list locks: re-entrant for their holder, exclusive between threads,
// and enough for a writer and a walker to share the lists (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "index/key_map.h"
#include "index/name_list.h"
#include "index/tests/list_test_records.h"

namespace {

using namespace list_test;

TEST(ListLocks, ReentrantForTheHolderExclusiveForOthers) {
    CNameList list(ListKind::kDirs);
    list.Lock();
    list.Lock();  // the same thread again: no deadlock
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CNameListLock hold(list);
        entered = true;
    });
    list.Unlock();
    // Still held once: the other thread must not get in meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    list.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

// A journal-like writer adds and removes directories (DirList lock, which
// also guards the key map) and files (FileList lock, taken after DirList's
// when both are held) while a search-like walker reads both lists under the
// same locks, in the same order. Every walk must see sorted lists whose
// counts agree with their blocks, and a key map that agrees with the list.
TEST(ListLocks, ConcurrentWriterAndWalker) {
    PrepareCollation();
    CNameList dirs(ListKind::kDirs), files(ListKind::kFiles);
    CKeyMap keys;
    DirRecord* root = MakeDir(2, 5, u"C:");
    std::vector<DirRecord*> dirRecords;
    std::vector<FileRecord*> fileRecords;
    for (int i = 0; i < 2500; ++i) {
        const std::u16string name = Widen("name" + std::to_string(i % 700));
        dirRecords.push_back(MakeDir(2, 1000 + i, name, root));
        fileRecords.push_back(MakeFile(50000 + i, root, name, i % 5 == 4 ? -1 : i % 4));
    }
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};

    std::thread writer([&] {
        for (int round = 0; round < 4; ++round) {
            for (size_t i = 0; i < dirRecords.size(); ++i) {
                CNameListLock dirLock(dirs);
                keys.InsertOrReplace(dirRecords[i]->key, dirRecords[i]);
                dirs.Insert(dirRecords[i], 1);
                CNameListLock fileLock(files);
                files.Insert(fileRecords[i], 0);
            }
            for (size_t i = 0; i < dirRecords.size(); ++i) {
                {
                    CNameListLock dirLock(dirs);
                    keys.Clear(dirRecords[i]->key);
                    dirs.Remove(ProbeOfDir(dirRecords[i]).get(), 1);
                }
                CNameListLock fileLock(files);
                files.Remove(ProbeOfFile(fileRecords[i]).get(), 0);
            }
        }
        done = true;
    });

    std::thread walker([&] {
        while (!done.load()) {
            // Walks hold the locks for long; pause between them as searches do.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            CNameListLock dirLock(dirs);
            const auto dirWalk = Walk(dirs);
            ASSERT_EQ(dirWalk.size(), dirs.RecordCount());
            for (size_t i = 1; i < dirWalk.size(); ++i) ASSERT_LE(Compare(dirWalk[i - 1], dirWalk[i], true), 0);
            for (void* d : dirWalk) {
                const KeyEntry* e = keys.Find(static_cast<DirRecord*>(d)->key);
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(e->record, d);
            }
            CNameListLock fileLock(files);
            const auto fileWalk = Walk(files);
            ASSERT_EQ(fileWalk.size(), files.RecordCount());
            for (size_t i = 1; i < fileWalk.size(); ++i) ASSERT_LE(Compare(fileWalk[i - 1], fileWalk[i], false), 0);
            ++walks;
        }
    });
    writer.join();
    walker.join();
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(dirs.RecordCount(), 0u);
    EXPECT_EQ(files.RecordCount(), 0u);
    EXPECT_EQ(keys.EntryCount(), dirRecords.size());  // cleared keys stay
}

}  // namespace
