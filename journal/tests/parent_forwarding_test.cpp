// ParentForwarding: handles that forward nowhere, chains of renames, a
// handle that forwards already, and a table grown far past its first size,
// against a plain map as the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "index/memory_pool.h"
#include "journal/parent_forwarding.h"

namespace {

struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> forwards;  // in this order
    std::vector<std::pair<uint32_t, uint32_t>> resolves;  // handle, where it leads
    uint32_t count;
};

TEST(ParentForwarding, ForwardsAndChains) {
    const Case cases[] = {
        {"nothing forwarded", {}, {{7, 7}, {0, 0}}, 0},
        {"one rename", {{0x10, 0x20}}, {{0x10, 0x20}, {0x20, 0x20}, {0x30, 0x30}}, 1},
        {"renamed twice", {{0x10, 0x20}, {0x20, 0x30}}, {{0x10, 0x30}, {0x20, 0x30}, {0x30, 0x30}}, 2},
        {"two old records into one", {{0x10, 0x30}, {0x20, 0x30}}, {{0x10, 0x30}, {0x20, 0x30}}, 2},
        // Nothing lies under a handle that forwards already: its way stays.
        {"forwarded again", {{0x10, 0x20}, {0x10, 0x40}}, {{0x10, 0x20}, {0x40, 0x40}}, 1},
        {"onto itself", {{0x10, 0x10}}, {{0x10, 0x10}}, 0},
        {"no parent", {{kNoPoolHandle, 0x10}}, {{kNoPoolHandle, kNoPoolHandle}}, 0},
        // Handles of one chunk differ in their low bits only.
        {"neighbours in a chunk", {{0x00010000, 0x00020000}, {0x00010001, 0x00020001}, {0x00010002, 0x00020002}},
         {{0x00010000, 0x00020000}, {0x00010001, 0x00020001}, {0x00010002, 0x00020002}, {0x00010003, 0x00010003}},
         3},
    };
    for (const Case& c : cases) {
        ParentForwarding f;
        for (const auto& [from, to] : c.forwards) EXPECT_TRUE(f.Forward(from, to)) << c.what;
        EXPECT_EQ(f.Count(), c.count) << c.what;
        EXPECT_EQ(f.Empty(), c.count == 0) << c.what;
        for (const auto& [handle, end] : c.resolves) {
            EXPECT_EQ(f.Forwards(handle), handle != end) << c.what << " " << handle;
            EXPECT_EQ(f.End(handle), end) << c.what << " " << handle << " (End, before shortening)";
            EXPECT_EQ(f.Resolve(handle), end) << c.what << " " << handle;
            EXPECT_EQ(f.End(handle), end) << c.what << " " << handle << " (End, after shortening)";
            EXPECT_EQ(f.Resolve(handle), end) << c.what << " " << handle << " (after shortening)";
        }
        f.Clear();
        EXPECT_TRUE(f.Empty()) << c.what;
        for (const auto& [handle, end] : c.resolves) EXPECT_EQ(f.Resolve(handle), handle) << c.what;
    }
}

// Many renames, some of records that took another's place, so that chains
// form: every handle leads where the model says, across several growths.
TEST(ParentForwarding, ManyForwardsAgreeWithAModel) {
    std::mt19937 rng(41);
    ParentForwarding f;
    std::map<uint32_t, uint32_t> model;
    std::vector<uint32_t> standing;  // handles that forward nowhere yet
    uint32_t next = 0x00010000;
    for (int i = 0; i < 200; ++i) standing.push_back(next += 1 + rng() % 40);
    for (int i = 0; i < 20000; ++i) {
        const size_t at = rng() % standing.size();
        const uint32_t from = standing[at];
        const uint32_t to = next += 1 + rng() % 40;  // a new record, standing from now on
        ASSERT_TRUE(f.Forward(from, to));
        model[from] = to;
        standing[at] = to;
    }
    EXPECT_EQ(f.Count(), model.size());
    auto end = [&](uint32_t h) {
        for (auto it = model.find(h); it != model.end(); it = model.find(h)) h = it->second;
        return h;
    };
    for (const auto& [from, to] : model) {
        ASSERT_TRUE(f.Forwards(from));
        ASSERT_EQ(f.Resolve(from), end(from)) << from;
    }
    for (uint32_t h : standing) EXPECT_FALSE(f.Forwards(h));
}

}  // namespace
