// The scan's keyed sort and its sort keys against the comparators they
// stand in for: a key may only ever order two records the way the
// comparator does, and the keyed sort must give the comparator's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/keyed_sort.h"
#include "index/parallel_sort.h"
#include "index/records.h"
#include "index/sort_key.h"

namespace {

using std::u16string;

int Sign(int v) { return (v > 0) - (v < 0); }

std::vector<uint8_t> Encode(const u16string& text) {
    std::vector<uint8_t> out(3 * text.size() + 1);
    out.resize(size_t(EncodeCompactName(out.data(), text.data(), int(text.size()))));
    return out;
}

// Names as a volume holds them, weighted towards what is hard for a key:
// shared prefixes longer than a key holds, case variants, every class of
// character the order knows (ranked and unranked ideographs, ideographs
// outside the ranked block, other scripts, surrogate pairs, a zero unit).
struct NameMaker {
    std::mt19937 rng;
    explicit NameMaker(uint32_t seed) : rng(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    char16_t Character() {
        static const char16_t kAscii[] = u"aAbBzZ_.-~ 09";
        static const char16_t kUnranked[] = {0x56D7, 0x5EFE, 0x70BA, 0x864D, 0x9997, 0x9F6A};
        static const char16_t kOther[] = {0x00E4, 0x00C4, 0x0416, 0x30A2, 0xFF21, 0x3400, 0x9FA6, 0x4DFF, 0x0080};
        switch (Pick(10)) {
            case 0: case 1: case 2: return kAscii[Pick(int(std::size(kAscii)) - 1)];
            case 3: return char16_t(u'a' + Pick(26));
            case 4: return char16_t(u'A' + Pick(26));
            case 5: case 6: return char16_t(kFirstRankedIdeograph + Pick(kZisortEntries));
            case 7: return kUnranked[Pick(6)];
            case 8: return kOther[Pick(int(std::size(kOther)))];
            default: return Pick(50) == 0 ? u'\0' : char16_t(0xD83D + Pick(2) * (0xDE00 - 0xD83D) + Pick(3));
        }
    }

    u16string Name() {
        static const u16string kPrefixes[] = {
            u"Microsoft.Windows.Component.Servicing.",
            u"microsoft.windows.component.",
            u"api-ms-win-core-",
            u"IMG_2024",
            u"\u4e2d\u534e\u4eba\u6c11\u5171\u548c\u56fd\u5b98\u65b9\u6587\u4ef6",
            u"\u56d7\u56d7\u56d7\u56d7\u56d7\u56d7\u56d7\u56d7",
            u"\xd83d\xde00\xd83d\xde00\xd83d\xde00",
        };
        u16string name;
        if (Pick(2)) name = kPrefixes[Pick(int(std::size(kPrefixes)))];
        for (int i = Pick(Pick(3) ? 6 : 40); i > 0; --i) name += Character();
        return name;
    }
};

SortKeyTables* NewTables() {
    auto* tables = new SortKeyTables;
    if (!BuildSortKeyTables(*tables)) {
        delete tables;
        return nullptr;
    }
    return tables;
}

struct TablesDeleter {
    void operator()(SortKeyTables* t) const {
        FreeSortKeyTables(*t);
        delete t;
    }
};
using Tables = std::unique_ptr<SortKeyTables, TablesDeleter>;

// The key of a name held in a block of exactly its size, so that a read
// past its end shows up under AddressSanitizer.
SortKey KeyOfBytes(const SortKeyTables& tables, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return NameSortKey(tables, exact.get(), exact.get() + bytes.size());
}

// The property the sorts rely on: different keys order as the names do,
// equal complete keys mean equal names.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

void ExpectKeysAgree(const SortKeyTables& tables, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const SortKey ka = KeyOfBytes(tables, a), kb = KeyOfBytes(tables, b);
    const int byName = Sign(CompareNames(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()));
    const int byKey = CompareSortKeys(ka, kb);
    if (byKey != 0) {
        ASSERT_EQ(byKey, byName) << "the key orders " << Hex(a) << " and " << Hex(b) << " against the collation";
    } else if (ka.Complete()) {
        ASSERT_EQ(byName, 0) << "equal complete keys for " << Hex(a) << " and " << Hex(b);
    }
}

TEST(SortKey, ShortNamesAreCompleteLongOnesNot) {
    Tables tables(NewTables());
    ASSERT_TRUE(tables);
    struct Case {
        u16string name;
        bool complete;
    };
    const Case cases[] = {
        {u"", true},
        {u"README", true},
        {u"fifteen_letters", true},                            // 15 x 8 bits
        {u"seventeen_letters", false},                         // no room for the 17th
        {u"\u4e2d\u6587\u6587\u4ef6\u540d\u5b57\u5b57", true},  // 7 x 17 bits
        {u"\u4e2d\u6587\u6587\u4ef6\u540d\u5b57\u5b57\u5b57\u5b57", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyOfBytes(*tables, Encode(c.name)).Complete(), c.complete) << c.name.size();
}

TEST(SortKey, OrdersAsTheCollationOnRandomPairs) {
    Tables tables(NewTables());
    ASSERT_TRUE(tables);
    NameMaker maker(5);
    for (int i = 0; i < 200000; ++i) {
        const u16string a = maker.Name();
        // Half the pairs share a prefix, so that they differ late or only in case.
        u16string b = maker.Pick(2) ? maker.Name() : a.substr(0, size_t(maker.Pick(int(a.size()) + 1))) + maker.Name();
        if (maker.Pick(8) == 0) {
            b = a;
            for (auto& c : b)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        }
        ExpectKeysAgree(*tables, Encode(a), Encode(b));
        if (HasFatalFailure()) return;
    }
}

TEST(SortKey, RawBytesWithCutOffMarkers) {
    // Damaged names: markers anywhere, cut off at the end, any unit value.
    Tables tables(NewTables());
    ASSERT_TRUE(tables);
    std::mt19937 rng(17);
    const uint8_t alphabet[] = {0x00, 0x41, 0x61, 0x5F, 0x7F, 0x80, 0x81, 0xFF, 0x2D, 0x4E, 0xA5, 0x9F, 0xD7, 0x56};
    for (int i = 0; i < 100000; ++i) {
        std::vector<uint8_t> a, b;
        for (int n = int(rng() % 9); n > 0; --n) a.push_back(alphabet[rng() % std::size(alphabet)]);
        b = a;
        b.resize(rng() % (a.size() + 1));
        for (int n = int(rng() % 5); n > 0; --n) b.push_back(alphabet[rng() % std::size(alphabet)]);
        ExpectKeysAgree(*tables, a, b);
        if (HasFatalFailure()) return;
    }
}

TEST(SortKey, FollowsTheRankTableInUse) {
    // A table of our own: three ranked ideographs, all others unranked.
    std::vector<uint16_t> ranks(kZisortEntries, Unranked);
    ranks[0x9000 - kFirstRankedIdeograph] = 0;
    ranks[0x5000 - kFirstRankedIdeograph] = 1;
    ranks[0x4E00 - kFirstRankedIdeograph] = 2;
    SetZisortRanks(ranks.data());
    Tables tables(NewTables());
    ASSERT_TRUE(tables);
    const u16string names[] = {u"\u9000", u"\u5000", u"\u4e00", u"\u4e01", u"\u9fa5", u"\u3400", u"z"};
    for (const auto& a : names)
        for (const auto& b : names) ExpectKeysAgree(*tables, Encode(a), Encode(b));
    EXPECT_LT(CompareSortKeys(KeyOfBytes(*tables, Encode(u"\u9000")), KeyOfBytes(*tables, Encode(u"\u4e00"))), 0);
    SetZisortRanks(nullptr);
}

class KeyedSort : public ::testing::Test {
protected:
    void SetUp() override {
        ExtensionTable.ResetToBuiltIns();
        // "" is the extension of "name.", which orders before every other.
        const u16string texts[] = {u"txt", u"doc", u"docx", u"d", u"", u"\u6587\u6863", u"zzzz"};
        for (const auto& t : texts) {
            u16string text = t;
            extensionIds.push_back(ExtensionTable.FindOrAdd(text.data(), int(text.size())));
        }
        extensionIds.insert(extensionIds.end(), {0, 1, 2, 3});  // the built-ins
    }

    DirRecord* MakeDir(const u16string& text) {
        const auto name = Encode(text);
        auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(int(name.size()))));
        InitDirWithParent(d, 0, 100, nullptr, name.data(), int(name.size()),
                          IsNonAsciiEncoding(int(name.size()), int(text.size())));
        return d;
    }

    // id -1: no extension; any other negative id is stored in 4 bytes, as a
    // damaged record could hold it.
    FileRecord* MakeFile(const u16string& base, int32_t id) {
        const auto name = Encode(base);
        const int bytes = int(name.size());
        const int width = id != -1 ? ExtensionIdWidthFor(uint32_t(id)) : 0;
        auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(bytes, width, id)));
        InitFileWithParent(f, 7, nullptr, name.data(), bytes, IsNonAsciiEncoding(bytes, int(base.size())), width, id);
        return f;
    }

    // A volume's files: many equal names with different extensions or none,
    // an id the table does not hold (a damaged index), and the names above.
    std::vector<FileRecord*> MakeFiles(NameMaker& maker, size_t count) {
        std::vector<FileRecord*> files;
        std::vector<u16string> bases;
        for (size_t i = 0; i < count; ++i) {
            u16string base;
            if (!bases.empty() && maker.Pick(3) == 0) base = bases[size_t(maker.Pick(int(bases.size())))];
            else base = maker.Name();
            bases.push_back(base);
            int32_t id = -1;
            const int pick = maker.Pick(int(extensionIds.size()) + 4);
            if (pick < int(extensionIds.size())) id = extensionIds[size_t(pick)];
            else if (pick == int(extensionIds.size())) id = 60000;  // not in the table
            else if (pick == int(extensionIds.size()) + 1) id = -2 - maker.Pick(3);  // damaged: reads back negative
            files.push_back(MakeFile(base, id));
        }
        return files;
    }

    std::vector<int32_t> extensionIds;
};

template <class T, class Compare>
void ExpectComparatorOrder(const std::vector<T*>& input, const std::vector<T*>& sorted, Compare compare) {
    ASSERT_EQ(sorted.size(), input.size());
    std::vector<T*> expected = input;
    std::stable_sort(expected.begin(), expected.end(), [&](const T* x, const T* y) { return compare(x, y) < 0; });
    for (size_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(compare(sorted[i], expected[i]), 0) << "position " << i;
    std::vector<T*> a = input, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "the sort must permute, not lose or copy, pointers";
}

TEST_F(KeyedSort, FilesInTheComparatorOrder) {
    NameMaker maker(11);
    struct Case {
        size_t count;
        bool presorted;
    };
    const Case cases[] = {{100, false}, {kKeyedSortMinimum, false}, {60000, false}, {60000, true}};
    for (const Case& c : cases) {
        std::vector<FileRecord*> files = MakeFiles(maker, c.count);
        if (c.presorted) SortRecordPointers(files.data(), files.size());
        std::vector<FileRecord*> keyed = files, plain = files;
        SortRecordPointersKeyed(keyed.data(), keyed.size());
        ExpectComparatorOrder(files, keyed, CompareFileRecords);
        // The same comparison signs through the same steps: the very same result.
        SortRecordPointers(plain.data(), plain.size());
        EXPECT_EQ(keyed, plain) << c.count;
    }
}

TEST_F(KeyedSort, DirectoriesInTheComparatorOrder) {
    NameMaker maker(12);
    std::vector<DirRecord*> dirs;
    for (int i = 0; i < 60000; ++i) dirs.push_back(MakeDir(maker.Name()));
    for (int i = 0; i < 5000; ++i) dirs.push_back(dirs[size_t(maker.Pick(60000))]);  // a name many times
    std::vector<DirRecord*> keyed = dirs, plain = dirs;
    SortRecordPointersKeyed(keyed.data(), keyed.size());
    ExpectComparatorOrder(dirs, keyed, CompareDirRecords);
    SortRecordPointers(plain.data(), plain.size());
    EXPECT_EQ(keyed, plain);
}

TEST_F(KeyedSort, EqualNamesOrderedByExtension) {
    // One name only: the extensions alone decide, none last, "" first.
    std::vector<FileRecord*> files;
    for (size_t i = 0; i < 3 * kKeyedSortMinimum; ++i)
        files.push_back(MakeFile(i % 2 ? u"report" : u"REPORT", i % 5 == 0 ? -1 : extensionIds[i % extensionIds.size()]));
    std::vector<FileRecord*> keyed = files;
    SortRecordPointersKeyed(keyed.data(), keyed.size());
    ExpectComparatorOrder(files, keyed, CompareFileRecords);
    EXPECT_EQ(keyed.back()->ExtensionId(), -1);
    EXPECT_EQ(std::u16string(ExtensionTable.TextOf(keyed.front()->ExtensionId())), u"");
}

TEST_F(KeyedSort, FollowsTheRankTableInUse) {
    std::vector<uint16_t> reversed(kEmbeddedZisortRanks, kEmbeddedZisortRanks + kZisortEntries);
    for (auto& r : reversed)
        if (r != Unranked) r = uint16_t(20895 - r);
    SetZisortRanks(reversed.data());
    NameMaker maker(13);
    std::vector<DirRecord*> dirs;
    for (int i = 0; i < 20000; ++i) dirs.push_back(MakeDir(maker.Name()));
    std::vector<DirRecord*> keyed = dirs;
    SortRecordPointersKeyed(keyed.data(), keyed.size());
    ExpectComparatorOrder(dirs, keyed, CompareDirRecords);
    SetZisortRanks(nullptr);
}

}  // namespace

namespace {

// The parallel sort against the one-thread quicksort on plain values: the
// very same order, equal elements included (told apart by a tag the
// comparison ignores), for any thread count and many duplicates.
TEST(ParallelSort, ThreadsGiveTheOrderOfOneThread) {
    struct Item {
        uint32_t key;
        uint32_t tag;
        bool operator==(const Item& o) const { return key == o.key && o.tag == tag; }
    };
    auto compare = [](const Item& a, const Item& b) { return a.key < b.key ? -1 : a.key > b.key ? 1 : 0; };
    std::mt19937 rng(5);
    const size_t sizes[] = {100, 8191, 8192, 40000, 200000};
    for (size_t count : sizes) {
        for (uint32_t distinct : {3u, 1000u, 1u << 30}) {
            std::vector<Item> input(count);
            for (size_t i = 0; i < count; ++i) input[i] = {uint32_t(rng() % distinct), uint32_t(i)};
            if (distinct == 1000u) std::sort(input.begin(), input.begin() + long(count / 2),
                                             [](const Item& a, const Item& b) { return a.key < b.key; });
            std::vector<Item> one = input;
            quicksort::Sort(one.data(), one.size(), compare);
            for (int threads : {1, 2, 3, 5, 8, 16}) {
                std::vector<Item> many = input;
                quicksort::ParallelSort(many.data(), many.size(), compare, threads);
                ASSERT_TRUE(many == one) << count << " items, " << distinct << " keys, " << threads << " threads";
            }
        }
    }
}

}  // namespace

// The keyed sort of a scan's size on several threads, as the scan runs it:
// the order SortRecordPointers gives on one.
TEST_F(KeyedSort, FilesOnSeveralThreadsInTheOrderOfOne) {
    NameMaker maker(21);
    std::vector<FileRecord*> files = MakeFiles(maker, 3 * kParallelSortMinimum);
    std::vector<FileRecord*> keyed = files, plain = files;
    SortRecordPointersKeyed(keyed.data(), keyed.size());
    SortRecordPointers(plain.data(), plain.size());
    EXPECT_EQ(keyed, plain);
}
