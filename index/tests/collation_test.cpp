/*
 * Checks the order of names and the sorting of records built on it. Texts are written as UTF-16
 * and encoded to compact bytes, which either go straight to CompareNames or are placed in pool
 * records for the record comparators and SortRecordPointers. The tables give the expected sign,
 * and each pair is also compared swapped. The rank table, the extension table and the pools are
 * process-wide: RecordOrder resets the extensions before each of its tests, and a test that
 * installs its own ranks has to put the embedded ones back before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/records.h"

namespace {

// Reserves three bytes per unit, the size of a marker unit (the marker and two bytes of code
// unit), and the spare byte keeps the buffer from being empty for an empty text. The vector is
// then cut to the length the encoder returns.
std::vector<uint8_t> Encode(const std::u16string& text) {
    std::vector<uint8_t> out(3 * text.size() + 1);
    out.resize(static_cast<size_t>(EncodeCompactName(out.data(), text.data(), static_cast<int>(text.size()))));
    return out;
}

// Compares two names held in blocks of exactly their size, so that a read
// past either end shows up under AddressSanitizer.
int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::unique_ptr<uint8_t[]> x(new uint8_t[a.size() + (a.empty() ? 1 : 0)]);
    std::unique_ptr<uint8_t[]> y(new uint8_t[b.size() + (b.empty() ? 1 : 0)]);
    std::copy(a.begin(), a.end(), x.get());
    std::copy(b.begin(), b.end(), y.get());
    return CompareNames(x.get(), x.get() + a.size(), y.get(), y.get() + b.size());
}

// Reduces a comparator's result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size: -7 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Valid only for units in the ranked range U+4E00..U+9FA5; a lower unit would index before the
// table.
int RankOf(char16_t c) { return ZisortRanks[c - kFirstRankedIdeograph]; }

struct NameCase {
    std::u16string a, b;
    int expected;  // sign
    const char* why;
};

TEST(CompareNames, OrderTable) {
    // ICU reads 阿 and 啊 both as "a"; 阿 comes first in its order.
    ASSERT_LT(RankOf(u'\u963f'), RankOf(u'\u554a'));
    // The rows walk through four groups in their order: ASCII by folded value, ideographs with a
    // rank, ideographs in the ranked range without one, then everything else by code unit. The
    // underscore rows pin folding to lower case: 0x5F lies below b (0x62) but above B (0x42), so
    // folding to upper case would turn the result round.
    const NameCase cases[] = {
        {u"readme", u"README", 0, "ASCII letters fold"},
        {u"ab", u"abc", -1, "a prefix orders first"},
        {u"a_b", u"ab", -1, "underscore 0x5F is below folded b 0x62"},
        {u"A_B", u"ab", -1, "folding does not lift the underscore"},
        {u"", u"", 0, "two empty names"},
        {u"", u"a", -1, "the empty name first"},
        {u"zzz", u"\u00e4", -1, "ASCII before every other character"},
        {u"Zeta", u"\u4e2d", -1, "ASCII before ideographs"},
        {u"\u963f", u"\u554a", -1, "阿 before 啊 by rank"},
        {u"\u554a", u"\u7231", -1, "啊 before 爱"},
        {u"\u7231", u"\u6c34", -1, "爱 before 水"},
        {u"\u6c34", u"\u4e00", -1, "水 before 一"},
        {u"\u4e00", u"\u4e2d", -1, "一 before 中"},
        {u"\u4e2d", u"\u5b57", -1, "中 before 字"},
        {u"\u4e2d", u"\u30a2", -1, "ranked ideograph before katakana"},
        {u"\u30a2", u"\uff21", -1, "katakana before full-width A by code unit"},
        {u"\u9fa5", u"\u56d7", -1, "an unranked ideograph after every ranked one"},
        {u"\u56d7", u"\u3400", -1, "unranked still before other non-ASCII"},
        {u"\u56d7x", u"\u5efea", -1, "two different unranked ideographs: by code unit"},
        {u"\u56d7a", u"\u56d7b", -1, "the same unranked ideograph: the rest decides"},
        {u"\u5b57", u"\u3400", -1, "U+3400 is outside the ranked range"},
        {u"\u3400", u"\u9fa6", -1, "outside the range: by code unit"},
        {u"\u5b57", u"\u9fa6", -1, "U+9FA6 is outside the ranked range"},
        {u"\xd83d\xde00", u"\uff21", -1, "a supplementary character compares as its surrogates"},
        {u"\xd83d\xde00", u"\xd83d\xde01", -1, "low surrogates decide"},
        {u"\u6587\u4ef6a", u"\u6587\u4ef6B", -1, "equal ideographs, then ASCII folded"},
        {u"\u6587\u4ef6", u"\u6587\u4ef6a", -1, "non-ASCII prefix first"},
        {u"a", u"\u00e4", -1, "plain a before a-umlaut"},
        {u"\u00e4", u"\u00c4", 1, "nothing outside ASCII folds: by code unit"},
        // Differences of exactly 2 once read as "same character, go on".
        {u"\u00e4", u"\u00e2", 1, "code units two apart still differ"},
        {u"\u00e4a", u"\u00e2b", 1, "code units two apart decide before the rest"},
        {u"\u00e4", u"\u00e3", 1, "code units one apart"},
        {u"\u00e3", u"\u00e2", 1, "so the three are ordered transitively"},
    };
    // The swapped comparison must give the opposite sign, and 0 must stay 0. A sort relies on this
    // symmetry, and a comparator that is wrong in one direction only would pass a one-way check.
    for (const auto& c : cases) {
        const auto a = Encode(c.a), b = Encode(c.b);
        EXPECT_EQ(Sign(Compare(a, b)), c.expected) << c.why;
        EXPECT_EQ(Sign(Compare(b, a)), -c.expected) << c.why << " (swapped)";
    }
}

// A marker byte such as 0x81 needs two more bytes, low byte first: 0x81 0x2D 0x4E is U+4E2D. With
// one or both of them cut off, the name ends at its last whole character, here "a". Both cut forms
// therefore equal "a" and each other, and order before "ab" and before "a" with the whole
// ideograph.
TEST(CompareNames, CutOffMarkerEndsTheNameWithoutReadingPastIt) {
    const std::vector<uint8_t> a = {0x61};
    const std::vector<uint8_t> cutOne = {0x61, 0x81};
    const std::vector<uint8_t> cutTwo = {0x61, 0x81, 0x2D};
    const std::vector<uint8_t> ab = {0x61, 0x62};
    const std::vector<uint8_t> aIdeograph = {0x61, 0x81, 0x2D, 0x4E};
    EXPECT_EQ(Compare(cutOne, a), 0);
    EXPECT_EQ(Compare(cutTwo, a), 0);
    EXPECT_EQ(Compare(cutOne, cutTwo), 0);
    EXPECT_LT(Compare(cutTwo, ab), 0);
    EXPECT_GT(Compare(ab, cutTwo), 0);
    EXPECT_LT(Compare(cutTwo, aIdeograph), 0);
    EXPECT_GT(Compare(aIdeograph, cutOne), 0);
}

// Records carved from the process pools, as the index makes them.
DirRecord* MakeDir(const std::u16string& text) {
    const auto name = Encode(text);
    auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(static_cast<int>(name.size()))));
    // The flag comes from the two lengths: an ASCII name has as many bytes as units, while two
    // ideographs take 6 bytes for 2 units.
    InitDirWithParent(d, 0, 100, nullptr, name.data(), static_cast<int>(name.size()),
                      IsNonAsciiEncoding(static_cast<int>(name.size()), static_cast<int>(text.size())));
    return d;
}

// A null extension means none at all, stored as id -1 with width 0. A pointer to an empty string
// is a different case: its text is looked up in the table and gets an id.
FileRecord* MakeFile(const std::u16string& base, const std::u16string* extension) {
    int32_t id = -1;
    int width = 0;
    if (extension) {
        // FindOrAdd is given a writable buffer, so it works on a copy and the caller's text stays
        // const.
        std::u16string ext = *extension;
        id = ExtensionTable.FindOrAdd(ext.data(), static_cast<int>(ext.size()));
        width = ExtensionIdWidthFor(static_cast<uint32_t>(id));
    }
    const auto name = Encode(base);
    const int bytes = static_cast<int>(name.size());
    // The allocation is sized from the name's bytes, the id width and the id. The same three
    // values must go to InitFileWithParent, or the record and its space would not agree.
    auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(bytes, width, id)));
    InitFileWithParent(f, 7, nullptr, name.data(), bytes,
                       IsNonAsciiEncoding(bytes, static_cast<int>(base.size())), width, id);
    return f;
}

// Splits at the last full stop: "a.b.txt" becomes "a.b" and "txt", and "name." gets the empty
// extension, not none. Spaces and a full stop at position 0 get no special treatment here, so
// names whose base contains a full stop but which need no split go through the overload above.
FileRecord* MakeFile(const std::u16string& fullName) {
    const size_t dot = fullName.rfind(u'.');
    if (dot == std::u16string::npos) return MakeFile(fullName, nullptr);
    const std::u16string ext = fullName.substr(dot + 1);
    return MakeFile(fullName.substr(0, dot), &ext);
}

class RecordOrder : public ::testing::Test {
protected:
    // Extensions added by one test would otherwise still be in the table, with their ids, when the
    // next one runs.
    void SetUp() override { ExtensionTable.ResetToBuiltIns(); }
};

TEST_F(RecordOrder, FileTable) {
    struct FileCase {
        std::u16string a, b;
        int expected;
    };
    // The name decides first, so "a.zzz" precedes "b.aaa"; the extension counts only between equal
    // names. There its text decides and not its id: "cur" precedes "exe" whatever ids the two
    // built-ins have. "a.txt" and "A.TXT" compare equal because case is ignored in both parts.
    const FileCase cases[] = {
        {u"notes.txt", u"notes", -1},   // the one without an extension last
        {u"a.doc", u"a.txt", -1},       // extension texts decide
        {u"a.doc", u"a.docx", -1},      // a prefix extension first
        {u"a.txt", u"A.TXT", 0},        // same name folded, same id
        {u"a", u"a", 0},
        {u"a.zzz", u"b.aaa", -1},       // the name before the extension
        {u"ab.c", u"abc", -1},          // base "ab" is a prefix of "abc"
        {u"x.exe", u"x.cur", 1},        // built-in ids compare by text too
        {u"\u6587.doc", u"\u6587.DOC", 0},
    };
    for (const auto& c : cases) {
        FileRecord* a = MakeFile(c.a);
        FileRecord* b = MakeFile(c.b);
        EXPECT_EQ(Sign(CompareFileRecords(a, b)), c.expected);
        EXPECT_EQ(Sign(CompareFileRecords(b, a)), -c.expected);
    }
}

// A record whose 4-byte id reads back negative, as damaged bytes could hold.
FileRecord* MakeFileWithStoredId(const std::u16string& base, int32_t storedId) {
    // Bypasses the extension table and stores the id in 4 bytes, so that a negative value keeps
    // its sign when read back. The non-ASCII flag is fixed to false, so the base must be ASCII.
    const auto name = Encode(base);
    const int bytes = static_cast<int>(name.size());
    auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(bytes, 4, storedId)));
    InitFileWithParent(f, 7, nullptr, name.data(), bytes, false, 4, storedId);
    return f;
}

TEST_F(RecordOrder, EveryNegativeIdCountsAsNoExtension) {
    FileRecord* none = MakeFile(u"a", nullptr);
    FileRecord* damagedA = MakeFileWithStoredId(u"a", -7);
    FileRecord* damagedB = MakeFileWithStoredId(u"a", INT32_MIN);
    const std::u16string txt = u"txt";
    FileRecord* withText = MakeFile(u"a", &txt);
    // Both ids must really read back negative, or the comparisons below would test ordinary ids.
    ASSERT_LT(damagedA->ExtensionId(), 0);
    ASSERT_LT(damagedB->ExtensionId(), 0);
    // All nine pairs, each record with itself included: -1, -7 and INT32_MIN must be
    // indistinguishable. If the comparator ordered them by value, records that all lack an
    // extension would no longer be equal.
    for (FileRecord* x : {none, damagedA, damagedB})
        for (FileRecord* y : {none, damagedA, damagedB}) EXPECT_EQ(CompareFileRecords(x, y), 0);
    EXPECT_GT(CompareFileRecords(damagedA, withText), 0);
    EXPECT_LT(CompareFileRecords(withText, damagedB), 0);
}

TEST_F(RecordOrder, DirectoriesCompareByNameOnly) {
    EXPECT_EQ(CompareDirRecords(MakeDir(u"README"), MakeDir(u"readme")), 0);
    EXPECT_LT(CompareDirRecords(MakeDir(u"Program Files"), MakeDir(u"Program Files (x86)")), 0);
    EXPECT_LT(CompareDirRecords(MakeDir(u"Windows"), MakeDir(u"\u6587\u6863")), 0);
}

// Names that exercise every branch of the order, with many near-duplicates.
std::u16string RandomName(std::mt19937& rng) {
    // Mixes case pairs, ranked ideographs, two unranked ones (U+56D7, U+5EFE), units just outside
    // the ranked range and a lone high surrogate. Lengths of 0 to 6 make empty names and shared
    // prefixes frequent. The index bound subtracts 2 because the array's size counts the
    // terminating zero and the distribution includes its upper bound.
    static const char16_t alphabet[] = u"aAbBcC_.-09zZ\u00e4\u00c4\u554a\u963f\u4e2d\u5b57\u56d7\u5efe\u3400\u9fa6\u30a2\uff21\xd83d";
    const int length = std::uniform_int_distribution<int>(0, 6)(rng);
    std::u16string name;
    for (int i = 0; i < length; ++i)
        name += alphabet[std::uniform_int_distribution<size_t>(0, std::size(alphabet) - 2)(rng)];
    return name;
}

// Neighbours are enough because the order is transitive. Lists of 0 or 1 items count as sorted, as
// the loop starts at 1.
bool IsSorted(const std::vector<DirRecord*>& items) {
    for (size_t i = 1; i < items.size(); ++i)
        if (CompareDirRecords(items[i - 1], items[i]) > 0) return false;
    return true;
}

TEST_F(RecordOrder, SortTableOfSizesAndShapes) {
    enum Shape { kRandom, kAscending, kDescending, kAllEqual, kFewDistinct };
    struct SortCase {
        size_t count;
        Shape shape;
    };
    // Sizes 31, 32 and 33 lie on both sides of the 32-pointer limit up to which the sort works by
    // insertion. The 40,000-item cases draw from 3,000 records, so the same pointer occurs many
    // times.
    const SortCase cases[] = {
        {0, kRandom},       {1, kRandom},        {2, kDescending},    {31, kRandom},  {32, kRandom},
        {33, kRandom},      {33, kDescending},   {100, kAllEqual},    {1000, kRandom}, {1000, kAscending},
        {1000, kDescending}, {5000, kFewDistinct}, {40000, kRandom},   {40000, kAllEqual},
    };
    std::mt19937 rng(1234);
    // A pool of records to draw from, sorted once by a reference sort.
    std::vector<DirRecord*> pool;
    for (int i = 0; i < 3000; ++i) pool.push_back(MakeDir(RandomName(rng)));
    std::vector<DirRecord*> ordered = pool;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DirRecord* x, const DirRecord* y) { return CompareDirRecords(x, y) < 0; });
    for (const auto& c : cases) {
        std::vector<DirRecord*> items;
        for (size_t i = 0; i < c.count; ++i) {
            switch (c.shape) {
                case kRandom: items.push_back(pool[rng() % pool.size()]); break;
                // Spreads the picks evenly over the sorted pool: for 1,000 items from 3,000
                // records the indexes are 0, 3, 6 ... 2997. The descending shape runs the same
                // indexes backwards, from 2997 to 0.
                case kAscending: items.push_back(ordered[i * ordered.size() / c.count]); break;
                case kDescending: items.push_back(ordered[(c.count - 1 - i) * ordered.size() / c.count]); break;
                case kAllEqual: items.push_back(pool[0]); break;
                case kFewDistinct: items.push_back(pool[rng() % 3]); break;
            }
        }
        std::vector<DirRecord*> before = items;
        SortRecordPointers(items.data(), items.size());
        EXPECT_TRUE(IsSorted(items)) << c.count << " shape " << c.shape;
        // Both lists are ordered by address and compared as multisets. The order check alone would
        // also pass if the sort had overwritten one pointer with a copy of its neighbour.
        std::sort(before.begin(), before.end());
        std::vector<DirRecord*> after = items;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << "the sort must permute, not lose or copy, pointers";
    }
}

TEST_F(RecordOrder, UpTo32PointersSortStablyByInsertion) {
    // Case variants compare equal: their order must be kept.
    std::vector<DirRecord*> items;
    const std::u16string names[] = {u"b", u"A", u"B", u"a", u"\u4e2d"};
    // 7 leaves 2 modulo 5, so the picks cycle through indexes 0, 2, 4, 1, 3: b, B, 中, A, a. Every
    // item is a record of its own, so names that compare equal can still be told apart by pointer.
    for (int i = 0; i < 32; ++i) items.push_back(MakeDir(names[(i * 7) % 5]));
    std::vector<DirRecord*> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const DirRecord* x, const DirRecord* y) { return CompareDirRecords(x, y) < 0; });
    SortRecordPointers(items.data(), items.size());
    // Compares pointers, not names, so two equal names that changed places make it fail.
    EXPECT_EQ(items, expected);
}

TEST_F(RecordOrder, SortOfFilesAndAnyComparator) {
    std::mt19937 rng(99);
    const std::u16string extensions[] = {u"txt", u"doc", u"docx", u"exe", u"LNK", u"\u6587"};
    std::vector<FileRecord*> files;
    for (int i = 0; i < 5000; ++i) {
        const std::u16string base = RandomName(rng);
        // -1 stands for a file without an extension, 0 to 5 pick one from the list. The random
        // base may contain full stops itself, which is why it goes to the overload that does not
        // split.
        const int pick = std::uniform_int_distribution<int>(-1, 5)(rng);
        files.push_back(pick < 0 ? MakeFile(base, nullptr) : MakeFile(base, &extensions[pick]));
    }
    std::vector<FileRecord*> viaPointer = files;
    SortRecordPointers(files.data(), files.size());
    for (size_t i = 1; i < files.size(); ++i) ASSERT_LE(CompareFileRecords(files[i - 1], files[i]), 0) << i;
    // A comparator other than the default goes through its pointer.
    FileComparator reversed = [](const FileRecord* x, const FileRecord* y) { return CompareFileRecords(y, x); };
    SortRecordPointers(viaPointer.data(), viaPointer.size(), reversed);
    // Under the reversed comparator the list must never rise in the normal order; had the sort
    // used the default comparator, this would fail.
    for (size_t i = 1; i < viaPointer.size(); ++i) ASSERT_GE(CompareFileRecords(viaPointer[i - 1], viaPointer[i]), 0);
}

TEST(ZisortSeam, ComparatorsUseTheTableHandedOver) {
    EXPECT_EQ(LoadZisortRanks(), 1);
    EXPECT_EQ(ZisortRanks, kEmbeddedZisortRanks);
    // Encoded once and compared under both tables: the bytes hold code units, and ranks come in
    // only when names are compared.
    const auto zhong = Encode(u"\u4e2d"), zi = Encode(u"\u5b57");
    EXPECT_LT(Compare(zhong, zi), 0);
    std::vector<uint16_t> reversed(kEmbeddedZisortRanks, kEmbeddedZisortRanks + kZisortEntries);
    // Mirrors the ranks in a copy: for ranks a < b, 20895 - a is above 20895 - b, so any two
    // ranked ideographs change places. Unranked entries must keep their marker value, or they
    // would turn into ranks.
    for (auto& r : reversed)
        if (r != Unranked) r = static_cast<uint16_t>(20895 - r);
    SetZisortRanks(reversed.data());
    EXPECT_GT(Compare(zhong, zi), 0);
    // Null brings the embedded table back, which the tests that run later depend on. The check
    // before it is an EXPECT, so this line is reached even when that check fails.
    SetZisortRanks(nullptr);
    EXPECT_EQ(ZisortRanks, kEmbeddedZisortRanks);
    EXPECT_LT(Compare(zhong, zi), 0);
}

// The collation's rules on a rank table of the test's own, so that they are
// checked apart from the pinyin data: three ranked ideographs, everything
// else unranked.
TEST(ZisortSeam, RulesOnATableOfOurOwn) {
    // An entry's index is the code unit minus kFirstRankedIdeograph. The three ranks run against
    // the code units (U+9000 gets 0, U+4E00 gets 2), so a comparison by code unit could not pass
    // for one by rank.
    std::vector<uint16_t> ranks(kZisortEntries, Unranked);
    ranks[0x9000 - kFirstRankedIdeograph] = 0;  // first
    ranks[0x5000 - kFirstRankedIdeograph] = 1;
    ranks[0x4E00 - kFirstRankedIdeograph] = 2;  // last ranked
    SetZisortRanks(ranks.data());
    const NameCase cases[] = {
        {u"\u9000", u"\u5000", -1, "by rank, not by code unit"},
        {u"\u5000", u"\u4e00", -1, "by rank"},
        {u"\u4e00", u"\u4e01", -1, "ranked before unranked"},
        {u"\u9fa5", u"\u4e00", 1, "unranked after ranked, whatever its code unit"},
        {u"\u4e01", u"\u4e02", -1, "two unranked: by code unit"},
        {u"\u4e02", u"\u3400", -1, "unranked before other non-ASCII"},
        {u"\u9000z", u"\u4e00a", -1, "ranks two apart decide before the rest"},
        {u"\u4e01z", u"\u4e03a", -1, "unranked two apart decide before the rest"},
        {u"\u9000b", u"\u9000A", 1, "equal ideographs, then the rest"},
        {u"z", u"\u9000", -1, "ASCII first"},
    };
    // EXPECT and not ASSERT, so that a failing row cannot skip the restoring of the embedded ranks
    // after the loop.
    for (const auto& c : cases) {
        const auto a = Encode(c.a), b = Encode(c.b);
        EXPECT_EQ(Sign(Compare(a, b)), c.expected) << c.why;
        EXPECT_EQ(Sign(Compare(b, a)), -c.expected) << c.why << " (swapped)";
    }
    SetZisortRanks(nullptr);
}

}  // namespace
