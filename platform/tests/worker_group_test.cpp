// WorkerGroup: every part of every round runs exactly once, on no more
// threads than the group has, round after round.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/worker_group.h"

namespace {

TEST(WorkerGroup, EveryPartRunsOnceInEveryRound) {
    const int threadCounts[] = {1, 2, 3, 8, 16};
    const int partCounts[] = {0, 1, 2, 7, 64, 1000};
    for (int threads : threadCounts) {
        WorkerGroup group(threads);
        EXPECT_GE(group.Threads(), 1);
        EXPECT_LE(group.Threads(), threads);
        for (int round = 0; round < 50; ++round)
            for (int parts : partCounts) {
                std::vector<std::atomic<int>> runs(size_t(parts) + 1);
                std::mutex lock;
                std::set<std::thread::id> seen;
                group.Run(parts, [&](int part) {
                    runs[size_t(part)].fetch_add(1);
                    std::lock_guard<std::mutex> hold(lock);
                    seen.insert(std::this_thread::get_id());
                });
                for (int part = 0; part < parts; ++part)
                    ASSERT_EQ(runs[size_t(part)].load(), 1) << threads << " threads, " << parts << " parts, part " << part;
                EXPECT_EQ(runs[size_t(parts)].load(), 0);
                EXPECT_LE(int(seen.size()), group.Threads());
            }
    }
}

// The work of a round is done when Run returns: what the parts wrote is
// there to read, with no lock of the caller's.
TEST(WorkerGroup, WritesOfTheRoundAreSeenAfterRun) {
    WorkerGroup group(8);
    std::vector<uint64_t> sums(32);
    for (uint64_t round = 1; round <= 100; ++round) {
        group.Run(32, [&](int part) {
            uint64_t sum = 0;
            for (uint64_t i = 0; i < 1000; ++i) sum += i * round + uint64_t(part);
            sums[size_t(part)] = sum;
        });
        for (int part = 0; part < 32; ++part)
            ASSERT_EQ(sums[size_t(part)], 499500 * round + 1000 * uint64_t(part));
    }
}

}  // namespace
