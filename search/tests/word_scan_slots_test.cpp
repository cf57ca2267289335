// The plain-word test of list slots: the stretch scan against the one-by-one
// path and the automaton alone, on blocks laid out the ways pool memory
// holds them (records back to back, holes from removed records, records
// from elsewhere, names ending at the edge of readable memory, marker-byte
// names), for every word length from 1 to 40 in both letter-case modes and
// at every scan level this CPU runs, with hits dense enough to fill every
// vector step; and NextHit against a plain search.
#include "search/word_scan_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/compact_name.h"
#include "index/records.h"
#include "search/tests/word_chain.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::string Lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// A name as UTF-16 units; the stored form is its CompactName encoding.
using Units = std::u16string;

std::vector<uint8_t> Encode(const Units& name) {
    std::vector<uint8_t> out(3 * name.size() + 1);
    out.resize(size_t(EncodeCompactName(out.data(), name.data(), int(name.size()))));
    return out;
}

// Writes a record of the name at `at` and returns its size. The bytes
// around the name (a file's parent and extension id, a folder's key) are
// chosen by the caller, so they can spell a word.
template <typename Record>
uint32_t PlaceRecord(uint8_t* at, const Units& name, uint32_t number, uint32_t around);

template <>
uint32_t PlaceRecord<FileRecord>(uint8_t* at, const Units& name, uint32_t number, uint32_t around) {
    const std::vector<uint8_t> bytes = Encode(name);
    const bool nonAscii = IsNonAsciiEncoding(int(bytes.size()), int(name.size()));
    const int32_t extension = int32_t(around & 0x7F);  // one byte, never a built-in id with an icon slot
    const int32_t id = extension < BuiltInExtensionCount ? BuiltInExtensionCount : extension;
    auto* r = reinterpret_cast<FileRecord*>(at);
    InitFileProbe(r, number, bytes.data(), int(bytes.size()), nonAscii, 1, id);
    std::memcpy(&r->parent, &around, 4);
    return FileRecordSize(int(bytes.size()), 1, id);
}

template <>
uint32_t PlaceRecord<DirRecord>(uint8_t* at, const Units& name, uint32_t number, uint32_t around) {
    const std::vector<uint8_t> bytes = Encode(name);
    const bool nonAscii = IsNonAsciiEncoding(int(bytes.size()), int(name.size()));
    auto* r = reinterpret_cast<DirRecord*>(at);
    InitDirProbe(r, int(around >> 27), number, bytes.data(), int(bytes.size()), nonAscii);
    std::memcpy(&r->parent, &around, 4);
    return DirRecordSize(int(bytes.size()));
}

// Readable bytes that end where an unreadable page begins (on POSIX), so a
// read past the last name faults.
class GuardedArea {
public:
    explicit GuardedArea(size_t bytes) {
#if !defined(_WIN32)
        page_ = size_t(sysconf(_SC_PAGESIZE));
        readable_ = (bytes + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(p);
        mprotect(base_ + readable_, page_, PROT_NONE);
#else
        readable_ = bytes;
        heap_.resize(bytes);
        base_ = heap_.data();
#endif
    }
    ~GuardedArea() {
#if !defined(_WIN32)
        if (base_) munmap(base_, readable_ + page_);
#endif
    }
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;
    uint8_t* Base() const { return base_; }
    uint8_t* End() const { return base_ + readable_; }

private:
    uint8_t* base_ = nullptr;
    size_t readable_ = 0;
    size_t page_ = 0;
    std::vector<uint8_t> heap_;
};

// The answers of the three paths for one block of slots.
template <typename Record>
void ExpectPathsAgree(const std::vector<void*>& slots, const std::vector<std::string>& words, bool caseSensitive,
                      const std::string& what) {
    WordChain chain(words);
    CSearchAutomaton automaton;
    ASSERT_TRUE(automaton.Build(chain.First(), caseSensitive));
    int minimalBytes = 0;
    for (const std::string& w : words) minimalBytes = std::max(minimalBytes, int(w.size()));
    const uint32_t n = uint32_t(slots.size());
    std::vector<uint8_t> straight(n);
    for (uint32_t k = 0; k < n; ++k) {
        const Record* r = static_cast<const Record*>(slots[k]);
        straight[k] = r->NameLength() >= minimalBytes && automaton.Matches(r->NameBytes(), r->NameLength());
    }
    for (ScanLevel level : LevelsHere()) {
        CAsciiWordScan oneScan, stretchScan;
        ASSERT_TRUE(oneScan.Build(chain.First(), caseSensitive, level));
        ASSERT_TRUE(stretchScan.Build(chain.First(), caseSensitive, level));
        std::vector<uint8_t> one(n, 7), stretch(n, 7), mixed(n, 7);
        TestSlotsOneByOne<Record>(oneScan, automaton, minimalBytes, slots.data(), n, one.data());
        TestSlots<Record>(stretchScan, automaton, minimalBytes, slots.data(), n, mixed.data());
        // TestStretch alone only where the slots form one stretch.
        const bool wholeStretch = word_scan_slots::StretchLength(slots.data(), 0, n) == n;
        if (wholeStretch) TestStretch<Record>(stretchScan, automaton, minimalBytes, slots.data(), n, stretch.data());
        for (uint32_t k = 0; k < n; ++k) {
            if (one[k] == straight[k] && mixed[k] == straight[k] && (!wholeStretch || stretch[k] == straight[k]))
                continue;
            const Record* r = static_cast<const Record*>(slots[k]);
            const std::string name(reinterpret_cast<const char*>(r->NameBytes()), size_t(r->NameLength()));
            ADD_FAILURE() << what << ": level " << int(level) << " slot " << k << " name '" << name
                          << "' first word '" << words[0] << "' case " << caseSensitive << ": automaton "
                          << int(straight[k]) << ", one by one " << int(one[k]) << ", slots " << int(mixed[k])
                          << ", stretch " << (wholeStretch ? int(stretch[k]) : -1);
            return;
        }
    }
}

bool IsStretch(const std::vector<void*>& slots) {
    return word_scan_slots::StretchLength(slots.data(), 0, uint32_t(slots.size())) == slots.size();
}

// Records laid out in `area`, back to back from `offset` with the given
// holes before each one (filled with `fill`), the last name ending at `end`
// when end is not null.
template <typename Record>
std::vector<void*> LayOut(uint8_t* base, size_t offset, const std::vector<Units>& names,
                          const std::vector<uint32_t>& around, const std::vector<int>& holes, const std::string& fill) {
    std::vector<void*> slots;
    size_t at = offset;
    for (size_t i = 0; i < names.size(); ++i) {
        for (int h = 0; h < holes[i]; ++h) base[at++] = fill.empty() ? uint8_t('q') : uint8_t(fill[h % fill.size()]);
        slots.push_back(base + at);
        at += PlaceRecord<Record>(base + at, names[i], uint32_t(100 + i), around[i]);
    }
    return slots;
}

Units U(const std::string& s) { return Units(s.begin(), s.end()); }

// Little-endian bytes of four characters: the bytes around a name that
// spell text.
uint32_t Spell(const char* four) {
    uint32_t v = 0;
    std::memcpy(&v, four, 4);
    return v;
}

template <typename Record>
void RunEdgeCases() {
    struct Case {
        const char* what;
        std::vector<Units> names;
        std::vector<uint32_t> around;
        std::vector<int> holes;
        std::string fill;
        std::vector<std::string> words;
        bool caseSensitive;
    };
    // 0x7073 is stored as the marker and the bytes 's', 'p'.
    const Units markerSp = Units(1, char16_t(0x7073)) + U("ool.txt");
    const Case cases[] = {
        {"word in a hole", {U("aaaa"), U("bbbb"), U("cccc"), U("dddd")}, {0, 0, 0, 0}, {0, 36, 0, 0}, "spool", {"spool"}, false},
        {"word across two names", {U("xxsp"), U("oolx"), U("yysp"), U("oolz")}, {0, 0, 0, 0}, {0, 0, 0, 0}, "", {"spool"}, false},
        {"word in the bytes around a name", {U("abcd"), U("ool1"), U("ool2"), U("pool")},
         {Spell("spsp"), Spell("spsp"), Spell("sp0s"), Spell("xxxs")}, {0, 0, 0, 0}, "", {"spool"}, false},
        {"word behind a marker", {markerSp, U("zspoolz"), markerSp, U("SPOOL")}, {0, 0, 0, 0}, {0, 0, 0, 0}, "",
         {"spool"}, false},
        {"word behind a marker, case", {markerSp, U("zspoolz"), markerSp, U("SPOOL")}, {0, 0, 0, 0}, {0, 0, 0, 0}, "",
         {"spool"}, true},
        {"one-byte word everywhere", {U("a"), U("b"), U("A"), U("ba")}, {Spell("aaaa"), 0, 0, 0}, {0, 3, 0, 1}, "a",
         {"a"}, false},
        {"second word decides", {U("spool-a"), U("spool-b"), U("b-spool"), U("spoolb")}, {0, 0, 0, 0}, {0, 0, 0, 0}, "",
         {"spool", "b"}, false},
        {"short names fail the longest word", {U("sp"), U("spoo"), U("spool"), U("x")}, {0, 0, 0, 0}, {0, 0, 0, 0}, "",
         {"spool", "sp"}, false},
        {"case kept", {U("Spool"), U("spool"), U("SPOOL"), U("sPool")}, {0, 0, 0, 0}, {0, 0, 0, 0}, "", {"Spool"}, true},
        {"hits in every name", {U("sesese"), U("se"), U("es"), U("ESE")}, {Spell("sese"), 0, 0, 0}, {0, 0, 5, 0}, "se",
         {"se"}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> area(4096, 0);
        const std::vector<void*> slots = LayOut<Record>(area.data(), 16, c.names, c.around, c.holes, c.fill);
        ASSERT_TRUE(IsStretch(slots)) << c.what;
        ExpectPathsAgree<Record>(slots, c.words, c.caseSensitive, c.what);
    }
}

TEST(WordScanSlotsTest, EdgeCasesOfFiles) { RunEdgeCases<FileRecord>(); }
TEST(WordScanSlotsTest, EdgeCasesOfFolders) { RunEdgeCases<DirRecord>(); }

// A few facts the edge cases rest on, checked by answer rather than only by
// agreement: words made of bytes outside a name never match it.
TEST(WordScanSlotsTest, BytesOutsideNamesNeverMatch) {
    std::vector<uint8_t> area(4096, 0);
    const std::vector<void*> slots = LayOut<FileRecord>(area.data(), 0, {U("xxsp"), U("oolx"), U("abc"), U("def")},
                                                        {Spell("pool"), Spell("pool"), 0, 0}, {0, 0, 40, 0}, "spool");
    WordChain chain({"spool"});
    CSearchAutomaton automaton;
    ASSERT_TRUE(automaton.Build(chain.First(), false));
    for (ScanLevel level : LevelsHere()) {
        CAsciiWordScan scan;
        ASSERT_TRUE(scan.Build(chain.First(), false, level));
        std::vector<uint8_t> passed(slots.size(), 7);
        TestStretch<FileRecord>(scan, automaton, 5, slots.data(), uint32_t(slots.size()), passed.data());
        EXPECT_EQ(passed, std::vector<uint8_t>(slots.size(), 0));
    }
}

// Random names over a small alphabet, so words of every length occur in
// some names and nearly occur in others.
Units RandomName(std::mt19937& rng, bool allowMarkers) {
    static const char kAlphabet[] = "spoolSPOOLeEsS.-_ 0123abAB";
    const int length = std::uniform_int_distribution<int>(1, rng() % 16 == 0 ? 300 : 48)(rng);
    Units name;
    for (int i = 0; i < length; ++i) {
        if (allowMarkers && rng() % 23 == 0) {
            // Units whose stored bytes look like ASCII letters.
            const char16_t units[] = {0x7073, 0x6F6F, 0x0153, 0x6587, 0x4EF6, 0x00E9};
            name.push_back(units[rng() % 6]);
            continue;
        }
        name.push_back(char16_t(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]));
    }
    return name;
}

std::string RandomWord(std::mt19937& rng, const std::vector<Units>& names, int length, bool caseSensitive) {
    std::string word;
    // Mostly a piece of some name, so the word is there to be found.
    for (int attempt = 0; attempt < 20 && word.empty(); ++attempt) {
        const Units& name = names[rng() % names.size()];
        if (int(name.size()) < length) continue;
        const int start = int(rng() % (name.size() - size_t(length) + 1));
        std::string piece;
        for (int i = 0; i < length; ++i) {
            const char16_t u = name[size_t(start + i)];
            if (u >= 0x80) break;
            piece.push_back(char(u));
        }
        if (int(piece.size()) == length) word = piece;
    }
    if (word.empty())
        for (int i = 0; i < length; ++i) word.push_back("spolSPOL.e"[rng() % 10]);
    return caseSensitive ? word : Lowered(word);
}

// A block as the list holds it after a load and some journal changes:
// mostly back to back, with holes of removed records, records carved
// elsewhere in between, larger jumps that end a stretch, and a stretch
// whose last name ends at the end of readable memory.
template <typename Record>
void RunRandomBlocks(uint32_t seed) {
    std::mt19937 rng(seed);
    GuardedArea area(1 << 21);
    ASSERT_NE(area.Base(), nullptr);
    std::vector<uint8_t> elsewhere(1 << 16);
    for (int round = 0; round < 24; ++round) {
        const bool caseSensitive = round % 2 == 1;
        const bool markers = round % 3 != 0;
        const int count = std::uniform_int_distribution<int>(1, 300)(rng);
        std::vector<Units> names;
        for (int i = 0; i < count; ++i) names.push_back(RandomName(rng, markers));
        // Laid out from the area's start, then moved so that the last
        // name ends at the area's end (records hold no addresses).
        uint8_t* const base = area.Base();
        std::vector<void*> slots;
        std::vector<bool> inArea;
        size_t at = 0;
        size_t elsewhereAt = 0;
        for (int i = 0; i < count; ++i) {
            const uint32_t around = uint32_t(rng());
            if (rng() % 19 == 0 && elsewhereAt + 2048 < elsewhere.size()) {
                uint8_t* r = elsewhere.data() + elsewhereAt;
                elsewhereAt += PlaceRecord<Record>(r, names[size_t(i)], uint32_t(i), around) + 8;
                slots.push_back(r);
                inArea.push_back(false);
                continue;
            }
            const int roll = int(rng() % 16);
            const size_t hole = roll < 10 ? 0 : roll < 14 ? rng() % 48 : roll < 15 ? 600 : rng() % 3000;
            for (size_t h = 0; h < hole; ++h) base[at + h] = uint8_t("spoolSe"[rng() % 7]);
            at += hole;
            slots.push_back(base + at);
            inArea.push_back(true);
            at += PlaceRecord<Record>(base + at, names[size_t(i)], uint32_t(i), around);
        }
        size_t used = 0;  // the end of the last name in the area
        for (size_t k = 0; k < slots.size(); ++k)
            if (inArea[k]) {
                const Record* r = static_cast<const Record*>(slots[k]);
                used = size_t(r->NameBytes() + r->NameLength() - base);
            }
        const size_t shift = size_t(area.End() - base) - used;
        std::memmove(base + shift, base, used);
        for (size_t k = 0; k < slots.size(); ++k)
            if (inArea[k]) slots[k] = static_cast<uint8_t*>(slots[k]) + shift;
        for (int wordCount = 1; wordCount <= 3; ++wordCount) {
            for (int length = 1 + round % 4; length <= 40; length += 4) {
                std::vector<std::string> words;
                for (int w = 0; w < wordCount; ++w)
                    words.push_back(RandomWord(rng, names, w == 0 ? length : 1 + int(rng() % 6), caseSensitive));
                ExpectPathsAgree<Record>(slots, words, caseSensitive,
                                         "round " + std::to_string(round) + " seed " + std::to_string(seed));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(WordScanSlotsTest, RandomBlocksOfFiles) {
    for (uint32_t seed = 1; seed <= 3; ++seed) RunRandomBlocks<FileRecord>(seed);
}
TEST(WordScanSlotsTest, RandomBlocksOfFolders) {
    for (uint32_t seed = 11; seed <= 13; ++seed) RunRandomBlocks<DirRecord>(seed);
}

// Records back to back whose last name ends at the edge of readable
// memory (records hold no addresses, so they are laid out first and moved).
template <typename Record>
std::vector<void*> LayOutToEnd(const GuardedArea& area, const std::vector<Units>& names) {
    std::vector<void*> slots;
    uint8_t* const base = area.Base();
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        slots.push_back(base + at);
        // Around the name: the word's letters, so headers hold hits too.
        at += PlaceRecord<Record>(base + at, names[i], uint32_t(i), Spell("sese"));
    }
    const Record* last = static_cast<const Record*>(slots.back());
    const size_t used = size_t(last->NameBytes() + last->NameLength() - base);
    const size_t shift = size_t(area.End() - base) - used;
    std::memmove(base + shift, base, used);
    for (void*& slot : slots) slot = static_cast<uint8_t*>(slot) + shift;
    return slots;
}

// Hits of the first word in every place a stretch can hold them: at each
// offset of a name, many to a name, split across two records, names that
// are the word alone, letters of the other case; over stretches long
// enough for many vector steps, for every word length from 1 to 40, in
// both letter-case modes, alone and with a second word that moves to the
// front mid-stretch.
template <typename Record>
void RunDenseHits() {
    GuardedArea area(1 << 16);
    ASSERT_NE(area.Base(), nullptr);
    const std::string kLetters = "sepoolSEPOOL";
    auto filler = [](int n) { return std::string(size_t(n), '_'); };
    struct Layout {
        const char* what;
        std::string (*name)(const std::string& word, int i, std::string (*filler)(int));
    };
    const Layout layouts[] = {
        {"at every offset", [](const std::string& w, int i, std::string (*f)(int)) { return f(i % 37) + w + f(i % 5); }},
        {"many to a name",
         [](const std::string& w, int i, std::string (*f)(int)) {
             std::string name;
             for (int k = 0; k < 2 + i % 5; ++k) name += w + f(k % 2);
             return name.substr(0, std::min<size_t>(name.size(), 250));
         }},
        {"split across two records",
         [](const std::string& w, int i, std::string (*f)(int)) {
             const size_t cut = w.size() > 1 ? 1 + size_t(i / 2) % (w.size() - 1) : 1;
             return i % 2 == 0 ? f(i % 7) + w.substr(0, cut) : w.substr(std::min(cut, w.size())) + f(i % 3);
         }},
        {"the word alone", [](const std::string& w, int, std::string (*)(int)) { return w; }},
        {"the other case, every third",
         [](const std::string& w, int i, std::string (*f)(int)) {
             std::string other = w;
             for (char& c : other) c = char(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
             return f(i % 3) + (i % 3 == 0 ? other : w) + f(1);
         }},
    };
    for (bool caseSensitive : {false, true}) {
        for (int length = 1; length <= 40; ++length) {
            std::string word;
            for (int i = 0; i < length; ++i) word.push_back(kLetters[size_t(i * 7 + length) % kLetters.size()]);
            if (!caseSensitive) word = Lowered(word);
            for (const Layout& layout : layouts) {
                std::vector<Units> names;
                for (int i = 0; i < 90; ++i) {
                    const std::string name = layout.name(word, i, filler);
                    names.push_back(U(name.empty() ? std::string("_") : name));
                }
                const std::vector<void*> slots = LayOutToEnd<Record>(area, names);
                ASSERT_TRUE(IsStretch(slots)) << layout.what;
                const std::string what = std::string(layout.what) + ", length " + std::to_string(length);
                ExpectPathsAgree<Record>(slots, {word}, caseSensitive, what);
                // "q" is in no name: it turns the first holder away and moves
                // to the front mid-stretch.
                ExpectPathsAgree<Record>(slots, {word, "q"}, caseSensitive, what + ", with q");
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(WordScanSlotsTest, DenseHitsOfFiles) { RunDenseHits<FileRecord>(); }
TEST(WordScanSlotsTest, DenseHitsOfFolders) { RunDenseHits<DirRecord>(); }

// A stretch whose every name holds the word passes whole, and one whose
// names hold it only across two records passes none: the answers checked
// by count, not only by agreement.
TEST(WordScanSlotsTest, DenseHitsCountRight) {
    GuardedArea area(1 << 16);
    ASSERT_NE(area.Base(), nullptr);
    std::vector<Units> every, split;
    for (int i = 0; i < 200; ++i) {
        every.push_back(U(std::string(size_t(i % 30), 'x') + "Se" + std::string(size_t(i % 4), 's')));
        split.push_back(U(i % 2 == 0 ? std::string(size_t(i % 30), 'x') + "s" : "e" + std::string(size_t(i % 9), 'x')));
    }
    WordChain chain({"se"});
    CSearchAutomaton automaton;
    ASSERT_TRUE(automaton.Build(chain.First(), false));
    for (ScanLevel level : LevelsHere()) {
        for (const auto& [names, want] : {std::pair{every, uint8_t{1}}, std::pair{split, uint8_t{0}}}) {
            const std::vector<void*> slots = LayOutToEnd<FileRecord>(area, names);
            CAsciiWordScan scan;
            ASSERT_TRUE(scan.Build(chain.First(), false, level));
            std::vector<uint8_t> passed(slots.size(), 7);
            TestSlots<FileRecord>(scan, automaton, 2, slots.data(), uint32_t(slots.size()), passed.data());
            EXPECT_EQ(passed, std::vector<uint8_t>(slots.size(), want)) << "level " << int(level);
        }
    }
}

// The stretch split of both forms on slots with every kind of step: back
// to back, the longest step that joins, one byte more, backwards, equal.
TEST(WordScanSlotsTest, StretchSplitOfBothFormsAgree) {
    std::mt19937 rng(9);
    const std::vector<intptr_t> steps = {36, 1, intptr_t(word_scan_slots::kStretchStepBytes),
                                         intptr_t(word_scan_slots::kStretchStepBytes) + 1, -36, 0, 5000};
    const bool avx2 = BestScanLevel() == ScanLevel::Avx2;
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 1 + rng() % 40;
        std::vector<void*> slots;
        uintptr_t at = uintptr_t(1) << 20;
        for (uint32_t k = 0; k < n; ++k) {
            at += uintptr_t(rng() % 8 ? steps[rng() % 3] : steps[rng() % steps.size()]);
            slots.push_back(reinterpret_cast<void*>(at));
        }
        for (uint32_t first = 0; first < n; ++first) {
            uint32_t want = 1;  // the rule: steps of 1..kStretchStepBytes bytes join
            while (first + want < n) {
                const intptr_t step = intptr_t(reinterpret_cast<uintptr_t>(slots[first + want])) -
                                      intptr_t(reinterpret_cast<uintptr_t>(slots[first + want - 1]));
                if (step < 1 || step > intptr_t(word_scan_slots::kStretchStepBytes)) break;
                ++want;
            }
            EXPECT_EQ(word_scan_slots::StretchLength(slots.data(), first, n), want);
            EXPECT_EQ(word_scan_slots::StretchLengthAt(avx2, slots.data(), first, n), want);
        }
    }
}

// SlotHolding against a walk one slot at a time, for hits near and far
// (the linear steps, the doubling steps, the search after them), from
// every start slot, on runs of every size up to a few hundred.
TEST(WordScanSlotsTest, SlotHoldingAgreesWithAWalk) {
    std::mt19937 rng(21);
    for (int round = 0; round < 300; ++round) {
        const uint32_t n = 1 + rng() % 400;
        std::vector<void*> slots;
        uintptr_t at = uintptr_t(1) << 20;
        for (uint32_t k = 0; k < n; ++k) {
            at += 1 + rng() % 64;
            slots.push_back(reinterpret_cast<void*>(at));
        }
        for (int trial = 0; trial < 20; ++trial) {
            const uint32_t from = uint32_t(rng() % n);
            const uintptr_t start = reinterpret_cast<uintptr_t>(slots[from]);
            const uintptr_t hit = start + rng() % (at + 100 - start);
            uint32_t want = from;
            while (want + 1 < n && reinterpret_cast<uintptr_t>(slots[want + 1]) <= hit) ++want;
            EXPECT_EQ(word_scan_slots::SlotHolding(slots.data(), from, n, hit), want)
                << "n " << n << " from " << from << " hit " << hit - start;
        }
    }
}

// NextHit finds the first place the first word lies wholly inside the
// range, on ranges of every length up to a few vector steps, ending at the
// edge of readable memory.
TEST(WordScanSlotsTest, NextHitFindsTheFirstPlace) {
    std::mt19937 rng(5);
    GuardedArea area(4096);
    ASSERT_NE(area.Base(), nullptr);
    for (bool caseSensitive : {false, true}) {
        for (int length = 1; length <= 40; ++length) {
            for (int trial = 0; trial < 12; ++trial) {
                const int size = int(rng() % 400);
                uint8_t* from = area.End() - size;
                std::string text;
                for (int i = 0; i < size; ++i) text.push_back("sSpPoO"[rng() % 6]);
                std::string word = text.size() >= size_t(length) && rng() % 2
                                       ? text.substr(rng() % (text.size() - size_t(length) + 1), size_t(length))
                                       : std::string(size_t(length), 's');
                if (!caseSensitive) word = Lowered(word);
                std::memcpy(from, text.data(), text.size());
                const std::string folded = caseSensitive ? text : Lowered(text);
                const size_t want = folded.find(word);
                WordChain chain({word});
                for (ScanLevel level : LevelsHere()) {
                    CAsciiWordScan scan;
                    ASSERT_TRUE(scan.Build(chain.First(), caseSensitive, level));
                    const uint8_t* hit = scan.NextHit(from, area.End());
                    SCOPED_TRACE("word '" + word + "' in '" + text + "' level " + std::to_string(int(level)));
                    if (want == std::string::npos)
                        EXPECT_EQ(hit, nullptr);
                    else
                        EXPECT_EQ(hit, from + want);
                }
            }
        }
    }
}

}  // namespace
