// The SSE2 pair filter against the plain loop: names of every length up to
// three windows, pairs at every distance, hits at the first and last
// positions and in the bytes before the name (which must not count).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "search/stored_pair_filter.h"

namespace {

// A name of `length` bytes behind kNameHeadBytes of head, as in a record.
struct HeadedName {
    std::vector<uint8_t> bytes;
    int length;
    const uint8_t* Name() const { return bytes.data() + kNameHeadBytes; }
    uint8_t* Name() { return bytes.data() + kNameHeadBytes; }
};

HeadedName MakeName(int length, uint8_t fill, uint8_t head) {
    HeadedName n{std::vector<uint8_t>(size_t(kNameHeadBytes + length), fill), length};
    for (int i = 0; i < kNameHeadBytes; ++i) n.bytes[size_t(i)] = head;
    return n;
}

TEST(StoredPairFilter, CasesAtTheEdgesOfTheWindows) {
    struct Case {
        const char* what;
        int length;
        int at;  // where pair.first goes; -1 none
        int distance;
        bool expected;
    };
    const Case kCases[] = {
        {"empty name", 0, -1, 1, false},
        {"one byte", 1, -1, 1, false},
        {"short name, pair at the start", 6, 0, 1, true},
        {"short name, pair at the end", 6, 4, 1, true},
        {"seven bytes, pair at the end", 7, 5, 1, true},
        {"fifteen bytes, wide pair", 15, 0, 14, true},
        {"sixteen bytes, pair over the end", 16, 15, 1, false},
        {"sixteen bytes, last pair", 16, 14, 1, true},
        {"pair across the first window", 20, 14, 3, true},
        {"pair in the tail window", 31, 29, 1, true},
        {"pair across the second window", 40, 29, 2, true},
        {"longest distance", 33, 17, 15, true},
        {"no pair", 45, -1, 4, false},
    };
    for (const Case& c : kCases) {
        // The head holds both bytes: a window that starts before the name
        // sees them, and must not count them.
        HeadedName n = MakeName(c.length, 'x', 0xAA);
        const StoredBytePair pair{0xAA, 0xAA, c.distance};
        if (c.at >= 0) {
            n.Name()[c.at] = 0xAA;
            if (c.at + c.distance < c.length) n.Name()[c.at + c.distance] = 0xAA;
        }
        EXPECT_EQ(CStoredPairFilter(pair).MayHold(n.Name(), n.length), c.expected) << c.what;
        EXPECT_EQ(HoldsStoredPairPlain(n.Name(), n.length, pair), c.expected) << c.what;
    }
}

TEST(StoredPairFilter, AgreesWithThePlainLoopOnRandomNames) {
    std::mt19937 rng(5);
    int hits = 0;
    for (int round = 0; round < 200000; ++round) {
        const int length = static_cast<int>(rng() % 50);
        // Few byte values, so that pairs occur at every offset.
        HeadedName n = MakeName(length, 0, static_cast<uint8_t>(0x80 + rng() % 4));
        for (int i = 0; i < length; ++i) n.Name()[i] = static_cast<uint8_t>(0x80 + rng() % 4);
        const StoredBytePair pair{static_cast<uint8_t>(0x80 + rng() % 4), static_cast<uint8_t>(0x80 + rng() % 4),
                                  1 + static_cast<int>(rng() % kMaxPairDistance)};
        const bool expected = HoldsStoredPairPlain(n.Name(), length, pair);
        ASSERT_EQ(CStoredPairFilter(pair).MayHold(n.Name(), length), expected) << "round " << round;
        hits += expected;
    }
    EXPECT_GT(hits, 50000);
    EXPECT_LT(hits, 190000);
}

}  // namespace
