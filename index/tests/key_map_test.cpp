// CKeyMap: key order (unsigned), cleared keys, refused appends, the empty
// map, and a randomised run against std::map.
#include "index/key_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "index/tests/list_test_records.h"

namespace {

using namespace list_test;

// Walks the blocks in index order and takes only the slots from begin up to end, so the result
// shows the order the map itself keeps. Cleared keys are included, with a null record.
std::vector<KeyEntry> Entries(const CKeyMap& map) {
    std::vector<KeyEntry> out;
    for (uint32_t i = 0; i < map.BlockCount(); ++i) {
        const KeyBlock* b = map.BlockAt(i);
        for (uint32_t k = b->begin; k < b->end; ++k) out.push_back(b->slots[k]);
    }
    return out;
}

// Distinct n give distinct pointers that tests can compare. Pass 1 or more: Fake(0) is null and
// would look like a cleared key.
DirRecord* Fake(uintptr_t n) { return reinterpret_cast<DirRecord*>(n * 16); }  // never dereferenced

TEST(KeyMap, EmptyMapIsSafe) {
    CKeyMap map;
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(0xFFFFFFFF), nullptr);
    EXPECT_EQ(map.Clear(5), nullptr);
    EXPECT_EQ(map.EntryCount(), 0u);
    EXPECT_EQ(map.BlockCount(), 1u);
}

TEST(KeyMap, ClearedKeysStayAndTakeARecordAgain) {
    CKeyMap map;
    ASSERT_EQ(map.Append(MakeRecordKey(2, 5), Fake(1)), 1);
    ASSERT_EQ(map.Append(MakeRecordKey(2, 40), Fake(2)), 1);
    EXPECT_EQ(map.Clear(MakeRecordKey(2, 40)), Fake(2));
    const KeyEntry* cleared = map.Find(MakeRecordKey(2, 40));
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->record, nullptr);
    // Clear returns null both here and for a key never held; only Find tells them apart, giving an
    // entry with a null record for the first and null for the second.
    EXPECT_EQ(map.Clear(MakeRecordKey(2, 40)), nullptr);  // already cleared
    EXPECT_EQ(map.Clear(MakeRecordKey(2, 41)), nullptr);  // never held
    EXPECT_EQ(map.EntryCount(), 2u);

    ASSERT_EQ(map.InsertOrReplace(MakeRecordKey(2, 40), Fake(3)), 1);
    EXPECT_EQ(map.EntryCount(), 2u);
    EXPECT_EQ(map.Find(MakeRecordKey(2, 40))->record, Fake(3));
    ASSERT_EQ(map.InsertOrReplace(MakeRecordKey(2, 5), Fake(4)), 1);  // replace a held one
    EXPECT_EQ(map.Find(MakeRecordKey(2, 5))->record, Fake(4));
    EXPECT_EQ(map.EntryCount(), 2u);
}

TEST(KeyMap, KeysOfLaterDrivesSortAfterAsUnsigned) {
    CKeyMap map;
    // Drives 15 and 16 are where the drive number first needs a fifth bit (01111, then 10000), the
    // place where a signed comparison could turn the order round.
    const RecordKey a = MakeRecordKey(0, 5), p = MakeRecordKey(15, 5), q = MakeRecordKey(16, 5),
                    z = MakeRecordKey(25, 5);
    EXPECT_GT(z, a);
    for (RecordKey key : {z, a, q, p}) ASSERT_EQ(map.InsertOrReplace(key, Fake(key & 0xFF)), 1);
    const auto entries = Entries(map);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, a);
    EXPECT_EQ(entries[1].key, p);
    EXPECT_EQ(entries[2].key, q);
    EXPECT_EQ(entries[3].key, z);
    for (RecordKey key : {a, p, q, z}) ASSERT_NE(map.Find(key), nullptr);
}

TEST(KeyMap, AppendRefusesKeysOutOfOrder) {
    CKeyMap map;
    ASSERT_EQ(map.Append(MakeRecordKey(0, 5), Fake(1)), 1);
    ASSERT_EQ(map.Append(MakeRecordKey(0, 9), Fake(2)), 1);
    // Append wants a key strictly greater than the last one. An equal key is refused rather than
    // replaced, so record 2 is still there below.
    EXPECT_EQ(map.Append(MakeRecordKey(0, 9), Fake(3)), 0);  // a second root, say
    EXPECT_EQ(map.Append(MakeRecordKey(0, 7), Fake(3)), 0);
    EXPECT_EQ(map.EntryCount(), 2u);
    EXPECT_EQ(map.Find(MakeRecordKey(0, 9))->record, Fake(2));
    ASSERT_EQ(map.Append(MakeRecordKey(25, 5), Fake(4)), 1);  // unsigned: Z after A
}

TEST(KeyMap, AppendFillsBlocksAndFindSeesEveryKey) {
    CKeyMap map;
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(map.Append(i * 3 + 1, Fake(i + 1)), 1);
    // 5000 entries at 1024 a block fill four blocks (4096) and leave 904 in the fifth.
    EXPECT_EQ(map.BlockCount(), 5u);
    EXPECT_EQ(map.BlockAt(0)->end, kKeyBlockSlots);
    for (uint32_t i = 0; i < 5000; ++i) {
        const KeyEntry* e = map.Find(i * 3 + 1);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->record, Fake(i + 1));
        // Keys are 1, 4, 7 and so on, so this probe falls in the gap after each key, including the
        // gaps between two blocks: 3070 ends block 0, 3073 starts block 1, and 3071 must miss.
        EXPECT_EQ(map.Find(i * 3 + 2), nullptr);
    }
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(5000 * 3 + 1), nullptr);
}

TEST(KeyMap, SplitsAtFiveHundredAndTwelve) {
    // Three full blocks; a key at position 511 / 512 of the middle one.
    struct Case {
        uint32_t pos;
        // Begin and end of each block after the split. At 511 the new key becomes the last of the
        // lower 512 entries and old entry 511 goes to the upper block, which holds 513. At 512 the
        // lower block keeps its own 512 entries and the new key leads the upper 513.
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    } cases[] = {
        {511, {{0, 1024}, {0, 512}, {255, 768}, {0, 1024}}},
        {512, {{0, 1024}, {256, 768}, {511, 1024}, {0, 1024}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        CKeyMap map;
        for (uint32_t i = 0; i < 3 * kKeyBlockSlots; ++i) ASSERT_EQ(map.Append(10 * i + 10, Fake(i + 1)), 1);
        // For pos 511 this is 15355, between 15350 and 15360. Ending in 5, it never equals a held
        // key, so it must be inserted and cannot replace.
        const RecordKey key = 10 * (kKeyBlockSlots + c.pos) + 5;  // just before entry pos of block 1
        ASSERT_EQ(map.InsertOrReplace(key, Fake(9999)), 1);
        EXPECT_EQ(Layout(map), c.expected);
        EXPECT_EQ(map.Find(key)->record, Fake(9999));
        EXPECT_EQ(map.EntryCount(), 3 * kKeyBlockSlots + 1);
        EXPECT_TRUE(BlocksSound(map, kKeyBlockSlots));
    }
}

// Mixed InsertOrReplace, Clear and Find over keys of every drive, checked
// against std::map after each step.
TEST(KeyMap, RandomisedAgainstStdMap) {
    // The fixed seed lets a failing step come back when the same build is run again.
    std::mt19937 random(20240611);
    CKeyMap map;
    std::map<RecordKey, DirRecord*> model;
    std::vector<RecordKey> used;
    for (int step = 0; step < 30000; ++step) {
        // One draw decides both key and action: 0 to 3 reuse a key and insert, 4 to 6 insert a
        // fresh one, 7 and 8 clear, 9 only looks up.
        const int action = static_cast<int>(random() % 10);
        RecordKey key;
        if (!used.empty() && action < 4) {
            key = used[random() % used.size()];
        } else {
            key = MakeRecordKey(static_cast<int>(random() % 26), random() % 20000);
            used.push_back(key);
        }
        if (action < 7) {
            DirRecord* record = Fake(step + 1);
            ASSERT_EQ(map.InsertOrReplace(key, record), 1);
            model[key] = record;
        } else if (action < 9) {
            auto it = model.find(key);
            DirRecord* expected = it == model.end() ? nullptr : it->second;
            ASSERT_EQ(map.Clear(key), expected);
            // The model keeps the key with a null record instead of erasing it, as the map does;
            // otherwise the sizes compared below would drift apart.
            if (it != model.end()) it->second = nullptr;
        }
        const KeyEntry* e = map.Find(key);
        auto it = model.find(key);
        ASSERT_EQ(e != nullptr, it != model.end()) << step;
        if (e) {
            ASSERT_EQ(e->record, it->second);
        }
        ASSERT_EQ(map.EntryCount(), model.size());
        // The full walk is too slow for each step, so it runs every 500 and once more after the
        // last.
        if (step % 500 == 0 || step == 29999) {
            const auto entries = Entries(map);
            ASSERT_EQ(entries.size(), model.size());
            auto m = model.begin();
            for (const KeyEntry& entry : entries) {
                ASSERT_EQ(entry.key, m->first);
                ASSERT_EQ(entry.record, m->second);
                ++m;
            }
            ASSERT_TRUE(BlocksSound(map, kKeyBlockSlots));
        }
    }
    // The map starts with one block, so this shows that the run really made it grow through many.
    EXPECT_GT(map.BlockCount(), 10u);
}

}  // namespace
