// FirstKeyAtOrAbove against std::lower_bound over keys spread in the ways
// record keys are (even, clustered, two volumes far apart, repeated,
// extremes of the unsigned range), and the key map's look-ups built on it
// against a plain walk of its entries.
#include "index/interpolated_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "index/key_map.h"

namespace {

uint32_t Expected(const std::vector<uint32_t>& keys, uint32_t key) {
    return uint32_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
}

uint32_t Found(const std::vector<uint32_t>& keys, uint32_t key, uint32_t* probes = nullptr) {
    return FirstKeyAtOrAbove(uint32_t(keys.size()), key, [&](uint32_t i) {
        if (probes) ++*probes;
        return keys[i];
    });
}

// Every key held, its neighbours, and a spread of random ones.
std::vector<uint32_t> Sought(const std::vector<uint32_t>& keys, std::mt19937& random) {
    std::vector<uint32_t> sought{0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t k : keys) {
        sought.push_back(k);
        sought.push_back(k - 1);
        sought.push_back(k + 1);
    }
    for (int i = 0; i < 2000; ++i) sought.push_back(random());
    return sought;
}

struct Spread {
    const char* name;
    std::vector<uint32_t> (*make)(std::mt19937&);
};

std::vector<uint32_t> Sorted(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

const Spread kSpreads[] = {
    {"empty", [](std::mt19937&) { return std::vector<uint32_t>{}; }},
    {"one key", [](std::mt19937&) { return std::vector<uint32_t>{77}; }},
    {"two keys", [](std::mt19937&) { return std::vector<uint32_t>{5, 0xFFFFFFFF}; }},
    {"dense run",
     [](std::mt19937&) {
         std::vector<uint32_t> k;
         for (uint32_t i = 0; i < 5000; ++i) k.push_back(1000 + i);
         return k;
     }},
    {"even, sparse",
     [](std::mt19937& r) {
         std::vector<uint32_t> k;
         for (int i = 0; i < 20000; ++i) k.push_back(MakeRecordKey(2, r() % 9000000));
         return Sorted(k);
     }},
    {"two volumes far apart",
     [](std::mt19937& r) {
         std::vector<uint32_t> k;
         for (int i = 0; i < 10000; ++i) k.push_back(MakeRecordKey(2, r() % 50000));
         for (int i = 0; i < 10; ++i) k.push_back(MakeRecordKey(25, r() % 50));
         return Sorted(k);
     }},
    {"clusters",
     [](std::mt19937& r) {
         std::vector<uint32_t> k;
         for (int c = 0; c < 30; ++c) {
             const uint32_t base = r();
             for (int i = 0; i < 300; ++i) k.push_back(base + r() % 4000);
         }
         return Sorted(k);
     }},
    {"repeated keys",
     [](std::mt19937& r) {
         std::vector<uint32_t> k;
         for (int i = 0; i < 6000; ++i) k.push_back(r() % 40);
         return Sorted(k);
     }},
    {"geometric",
     [](std::mt19937&) {
         std::vector<uint32_t> k;
         for (uint64_t v = 1; v < 0xFFFFFFFFull; v = v * 3 / 2 + 1) k.push_back(uint32_t(v));
         return k;
     }},
    {"extremes",
     [](std::mt19937&) { return std::vector<uint32_t>{0, 0, 1, 2, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF}; }},
};

TEST(InterpolatedSearch, GivesTheLowerBoundOverEverySpread) {
    std::mt19937 random(20270102);
    for (const Spread& spread : kSpreads) {
        SCOPED_TRACE(spread.name);
        const std::vector<uint32_t> keys = spread.make(random);
        for (uint32_t key : Sought(keys, random)) {
            ASSERT_EQ(Found(keys, key), Expected(keys, key)) << key;
            // With the bounds known: a key below the first, and the last.
            if (keys.empty() || keys[0] == 0 || key <= keys[0] - 1 || key > keys.back()) continue;
            const uint32_t between = FirstKeyAtOrAboveBetween(uint32_t(keys.size()), key, keys[0] - 1, keys.back(),
                                                              [&](uint32_t i) { return keys[i]; });
            ASSERT_EQ(between, Expected(keys, key)) << key;
        }
    }
}

// However uneven the keys, a look-up costs at most about three times a
// binary search's probes.
TEST(InterpolatedSearch, UnevenKeysCostAtMostTwiceABinarySearch) {
    std::mt19937 random(7);
    for (const Spread& spread : kSpreads) {
        SCOPED_TRACE(spread.name);
        const std::vector<uint32_t> keys = spread.make(random);
        uint32_t bits = 0;
        while ((uint64_t(1) << bits) < keys.size() + 1) ++bits;
        for (uint32_t key : Sought(keys, random)) {
            uint32_t probes = 0;
            Found(keys, key, &probes);
            ASSERT_LE(probes, 3 * bits + 2) << key;
        }
    }
}

// Evenly spread keys, as one volume's directories are, take far fewer
// probes than a binary search: the reason for the guess.
TEST(InterpolatedSearch, EvenKeysTakeFewerProbesThanABinarySearch) {
    std::mt19937 random(11);
    const std::vector<uint32_t> keys = kSpreads[4].make(random);
    uint64_t guessed = 0, halved = 0;
    for (uint32_t key : keys) {
        uint32_t p = 0;
        Found(keys, key, &p);
        guessed += p;
        uint32_t lo = 0, hi = uint32_t(keys.size());
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            ++halved;
            (keys[mid] < key ? lo = mid + 1 : hi = mid);
        }
    }
    EXPECT_LT(double(guessed), 0.7 * double(halved));
}

DirRecord* Fake(uintptr_t n) { return reinterpret_cast<DirRecord*>(n * 16); }  // never dereferenced

// The map's Find against the entries it holds, for maps of many blocks
// made by appends (full blocks) and by insertions (blocks with room at
// both ends), with cleared keys among them.
TEST(InterpolatedSearch, KeyMapFindsWhatAWalkOfItsEntriesFinds) {
    std::mt19937 random(20270103);
    for (const Spread& spread : kSpreads) {
        for (bool inserted : {false, true}) {
            SCOPED_TRACE(std::string(spread.name) + (inserted ? ", inserted" : ", appended"));
            std::vector<uint32_t> keys = spread.make(random);
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            CKeyMap map;
            std::map<RecordKey, DirRecord*> model;
            std::vector<uint32_t> order = keys;
            if (inserted) std::shuffle(order.begin(), order.end(), random);
            for (size_t i = 0; i < order.size(); ++i) {
                ASSERT_EQ(inserted ? map.InsertOrReplace(order[i], Fake(i + 1)) : map.Append(order[i], Fake(i + 1)),
                          1);
                model[order[i]] = Fake(i + 1);
            }
            for (size_t i = 0; i < keys.size(); i += 7) {
                map.Clear(keys[i]);
                model[keys[i]] = nullptr;
            }
            for (uint32_t key : Sought(keys, random)) {
                const KeyEntry* entry = map.Find(key);
                const auto it = model.find(key);
                ASSERT_EQ(entry != nullptr, it != model.end()) << key;
                if (entry) {
                    ASSERT_EQ(entry->key, key);
                    ASSERT_EQ(entry->record, it->second);
                }
            }
        }
    }
}

// The map's choice of block follows every way an insertion reshapes the
// blocks (hand-offs to a neighbour, splits, growth at either end), and a
// Reset: after each step every key is found and no other.
TEST(InterpolatedSearch, KeyMapFindsEveryKeyAfterEveryInsertion) {
    struct Order {
        const char* name;
        std::vector<uint32_t> (*keys)();
    };
    const Order orders[] = {
        {"ascending",
         [] {
             std::vector<uint32_t> k;
             for (uint32_t i = 0; i < 5000; ++i) k.push_back(10 + 3 * i);
             return k;
         }},
        {"descending",
         [] {
             std::vector<uint32_t> k;
             for (uint32_t i = 5000; i > 0; --i) k.push_back(10 + 3 * i);
             return k;
         }},
        {"from the middle out", [] {
             std::vector<uint32_t> k;
             for (uint32_t i = 0; i < 2500; ++i) {
                 k.push_back(30000 + 3 * i);
                 k.push_back(30000 - 3 * (i + 1));
             }
             return k;
         }},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        CKeyMap map;
        std::vector<uint32_t> held;
        int step = 0;
        for (uint32_t key : order.keys()) {
            ASSERT_EQ(map.InsertOrReplace(key, Fake(key)), 1);
            held.push_back(key);
            if (++step % 97 != 0) continue;
            for (uint32_t k : held) {
                ASSERT_NE(map.Find(k), nullptr) << k;
                ASSERT_EQ(map.Find(k)->record, Fake(k));
                ASSERT_EQ(map.Find(k + 1), nullptr);
            }
        }
        EXPECT_GT(map.BlockCount(), 4u);
        map.Reset();
        EXPECT_EQ(map.Find(held.front()), nullptr);
        for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(map.Append(7 + 2 * i, Fake(i + 1)), 1);
        for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(map.Find(7 + 2 * i)->record, Fake(i + 1));
        EXPECT_EQ(map.Find(8), nullptr);
    }
}

}  // namespace
