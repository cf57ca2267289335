// CPassPool: the lanes of a pass run on workers that stay between passes,
// shared work is done once whichever lanes come, Stop and the destructor
// end the workers without hanging, and a stopped pool serves the next pass.
#include "search/pass_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct LaneLog {
    std::atomic<int> calls[kMaxPassLanes + 1] = {};
    std::thread::id threadOf[kMaxPassLanes + 1];
    std::atomic<int> badLanes{0};
    std::atomic<int> arrived{0};
    int lanes = 0;
};

// Notes the lane; lane 0 holds the run open until every lane has come, so
// that each worker is seen to take part.
void Note(void* context, int lane) {
    LaneLog& log = *static_cast<LaneLog*>(context);
    if (lane < 0 || lane >= log.lanes) {
        ++log.badLanes;
        return;
    }
    ++log.calls[lane];
    log.threadOf[lane] = std::this_thread::get_id();
    ++log.arrived;
    if (lane == 0)
        while (log.arrived.load() < log.lanes) std::this_thread::yield();
}

TEST(PassPoolTest, EveryLaneRunsOnceOnWorkersKeptBetweenPasses) {
    CPassPool pool;
    // Rising, falling and out-of-range lane counts, each pass twice.
    struct Case {
        int asked;
        int lanes;  // what runs
    };
    const Case kCases[] = {{1, 1}, {2, 2}, {8, 8}, {3, 3}, {16, 16}, {0, 1}, {40, kMaxPassLanes}, {5, 5}};
    int mostWorkers = 0;
    for (const Case& c : kCases) {
        std::thread::id first[kMaxPassLanes];
        for (int round = 0; round < 2; ++round) {
            LaneLog log;
            log.lanes = c.lanes;
            {
                CPassPool::Pass pass(pool);
                pass.Run(c.asked, Note, &log);
            }
            EXPECT_EQ(log.badLanes, 0) << c.asked;
            for (int lane = 0; lane < c.lanes; ++lane) EXPECT_EQ(log.calls[lane], 1) << c.asked << " lane " << lane;
            EXPECT_EQ(log.threadOf[0], std::this_thread::get_id());
            std::set<std::thread::id> threads(log.threadOf, log.threadOf + c.lanes);
            EXPECT_EQ(static_cast<int>(threads.size()), c.lanes) << "a thread per lane";
            // The same workers take the same lanes again: none is started per pass.
            for (int lane = 0; lane < c.lanes; ++lane) {
                if (round == 0) first[lane] = log.threadOf[lane];
                else EXPECT_EQ(log.threadOf[lane], first[lane]) << c.asked << " lane " << lane;
            }
        }
        mostWorkers = std::max(mostWorkers, c.lanes - 1);
        EXPECT_EQ(pool.Workers(), mostWorkers);
    }
}

// Shared work, as a pass has it: pieces taken from one counter. Every
// piece is done once, whichever lanes come; lane 0 always comes, the
// others at most once each.
TEST(PassPoolTest, EveryPieceOfSharedWorkIsDoneOnceWhicheverLanesCome) {
    CPassPool pool;
    constexpr int kPieces = 3000;
    struct Work {
        std::atomic<int> next{0};
        std::atomic<int> done[kPieces] = {};
        std::atomic<int> lanes[kMaxPassLanes] = {};
    };
    for (int lanes : {2, 8, 16, 5, 1}) {
        for (int round = 0; round < 20; ++round) {
            Work work;
            {
                CPassPool::Pass pass(pool);
                pass.Run(
                    lanes,
                    [](void* context, int lane) {
                        Work& w = *static_cast<Work*>(context);
                        ++w.lanes[lane];
                        for (int p = w.next++; p < kPieces; p = w.next++) ++w.done[p];
                    },
                    &work);
            }
            for (int p = 0; p < kPieces; ++p) ASSERT_EQ(work.done[p], 1) << lanes << " piece " << p;
            EXPECT_EQ(work.lanes[0], 1);
            for (int lane = 1; lane < kMaxPassLanes; ++lane) EXPECT_LE(work.lanes[lane], lane < lanes ? 1 : 0);
        }
    }
}

// Each pass finds its lanes' buffers empty, whatever the last one left.
TEST(PassPoolTest, EveryPassStartsWithEmptyLaneBuffers) {
    CPassPool pool;
    struct Fill {
        CPassPool::Pass* pass;
        size_t entries;
        std::atomic<int> nonEmpty{0};
        std::atomic<int> arrived{0};
    };
    for (size_t entries : {size_t{10}, kKeptLaneEntries + 5, size_t{3}, size_t{0}}) {
        CPassPool::Pass pass(pool);
        Fill fill{&pass, entries};
        pass.Run(
            4,
            [](void* context, int lane) {
                Fill& f = *static_cast<Fill*>(context);
                std::vector<void*>& found = f.pass->Found(lane);
                if (!found.empty()) ++f.nonEmpty;
                found.assign(f.entries, &f);
                ++f.arrived;
                if (lane == 0)
                    while (f.arrived.load() < 4) std::this_thread::yield();
            },
            &fill);
        EXPECT_EQ(fill.nonEmpty, 0) << entries;
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(pass.Found(lane).size(), entries);
    }
}

// Stop joins the workers, also while another thread's pass is running (it
// waits for that pass); the next pass starts them again.
TEST(PassPoolTest, StopEndsTheWorkersAndTheNextPassStartsThemAgain) {
    CPassPool pool;
    std::atomic<bool> release{false};
    std::atomic<int> entered{0};
    struct Gate {
        std::atomic<bool>* release;
        std::atomic<int>* entered;
    } gate{&release, &entered};
    std::thread searcher([&] {
        CPassPool::Pass pass(pool);
        pass.Run(
            6,
            [](void* context, int) {
                Gate& g = *static_cast<Gate*>(context);
                ++*g.entered;
                while (!g.release->load()) std::this_thread::yield();
            },
            &gate);
    });
    while (entered.load() < 6) std::this_thread::yield();
    std::thread stopper([&] { pool.Stop(); });
    release = true;
    searcher.join();
    stopper.join();
    EXPECT_EQ(pool.Workers(), 0);
    LaneLog log;
    log.lanes = 3;
    {
        CPassPool::Pass pass(pool);
        pass.Run(3, Note, &log);
    }
    for (int lane = 0; lane < 3; ++lane) EXPECT_EQ(log.calls[lane], 1);
    EXPECT_EQ(pool.Workers(), 2);
    pool.Stop();
    pool.Stop();  // a stopped pool stops again at once
    EXPECT_EQ(pool.Workers(), 0);
}

#ifdef __linux__
int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++n;
        closedir(tasks);
    }
    return n;
}

// The workers really end: the process is back to its thread count after
// Stop and after the pool's destruction.
TEST(PassPoolTest, StoppedAndDestroyedPoolsLeaveNoThreadBehind) {
    {
        // A sanitizer starts a thread of its own with the first thread.
        LaneLog two;
        two.lanes = 2;
        CPassPool first;
        CPassPool::Pass pass(first);
        pass.Run(2, Note, &two);
    }
    LaneLog log;
    log.lanes = 8;
    const int before = ThreadsOfThisProcess();
    ASSERT_GT(before, 0);
    {
        CPassPool pool;
        {
            CPassPool::Pass pass(pool);
            pass.Run(8, Note, &log);
        }
        EXPECT_EQ(ThreadsOfThisProcess(), before + 7);
        pool.Stop();
        EXPECT_EQ(ThreadsOfThisProcess(), before);
        CPassPool::Pass pass(pool);
        pass.Run(8, Note, &log);
    }  // destroyed with its workers asleep
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

// A program that leaves with the process-wide pool's workers asleep exits
// (its destructor joins them) instead of hanging.
TEST(PassPoolTest, TheProgramExitsWithTheSearchPoolsWorkersAsleep) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LaneLog log;
        log.lanes = 8;
        {
            CPassPool::Pass pass(SearchPool);
            pass.Run(8, Note, &log);
        }
        exit(SearchPool.Workers() == 7 && log.calls[7] == 1 ? 0 : 2);
    }
    int status = 0;
    // A hang shows as a child still running after many seconds.
    pid_t ended = 0;
    for (int i = 0; i < 600 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i) usleep(50000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child did not exit";
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
