// CAsciiWordScan against the automaton and against a plain substring
// search: a table of cases, random names of many vector widths in both
// letter-case modes at every level this CPU runs, and names that end at the
// edge of a readable page.
#include "search/word_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/automaton.h"
#include "search/tests/word_chain.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

char FoldByte(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The rule itself: every word a run of equal bytes of the name, A..Z folded
// on both sides when case-blind.
bool Reference(const std::string& name, const std::vector<std::string>& words, bool caseSensitive) {
    std::string n = name;
    if (!caseSensitive)
        for (char& c : n) c = FoldByte(c);
    for (std::string w : words) {
        if (!caseSensitive)
            for (char& c : w) c = FoldByte(c);
        if (n.find(w) == std::string::npos) return false;
    }
    return true;
}

bool ScanAnswer(CAsciiWordScan& scan, const std::string& name) {
    // The name at the end of its own allocation, so a read past it would
    // leave the bytes the scan may use.
    std::vector<uint8_t> bytes(name.begin(), name.end());
    return scan.Matches(bytes.data(), int(bytes.size()));
}

TEST(WordScanTest, TableOfNames) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        bool caseSensitive;
        bool want;
    };
    const Case cases[] = {
        {"spoolsv.exe", {"spool"}, false, true},
        {"SPOOLSV.EXE", {"spool"}, false, true},
        {"SPOOLSV.EXE", {"spool"}, true, false},
        {"xSpOoL", {"spool"}, false, true},
        {"spoo", {"spool"}, false, false},             // the word longer than the name
        {"spool", {"spool"}, false, true},             // the whole name
        {"s_p_o_o_l", {"spool"}, false, false},
        {"sxxxl", {"spool"}, false, false},            // first and last agree, the middle not
        {"@", {"`"}, false, false},                    // 0x40 | 0x20 is 0x60, but neither is a letter
        {"[", {"{"}, false, false},
        {"`", {"`"}, false, true},
        {"Microsoft.Windows.Core", {"microsoft", "windows", "core"}, false, true},
        {"Microsoft.Windows", {"microsoft", "windows", "core"}, false, false},
        {"corewindowsmicrosoft", {"microsoft", "windows", "core"}, false, true},
        {"aaa", {"aa", "aaa"}, false, true},           // words overlapping
        {"abc", {"b"}, true, true},
        {"aBc", {"b"}, true, false},
        {"name-with-1234-digits", {"1234", "-d"}, false, true},
        {"", {"a"}, false, false},
        {"0123456789abcdef0123456789abcdefXYZ", {"xyz"}, false, true},   // past the first 32 positions
        {"0123456789abcdef0123456789abcdeXYZ", {"xyz"}, false, true},    // straddling the 32nd
        {"0123456789abcdeXYZ", {"xyz"}, false, true},                    // straddling the 16th
    };
    for (ScanLevel level : LevelsHere()) {
        for (const Case& c : cases) {
            WordChain chain(c.words);
            CAsciiWordScan scan;
            ASSERT_TRUE(scan.Build(chain.First(), c.caseSensitive, level));
            EXPECT_EQ(ScanAnswer(scan, c.name), c.want)
                << c.name << " level " << int(level) << (c.caseSensitive ? " case" : " blind");
        }
    }
}

TEST(WordScanTest, NonAsciiWordIsRefused) {
    PlainWord w{};
    w.length = 2;
    w.text[0] = u'a';
    w.text[1] = u'ä';
    CAsciiWordScan scan;
    EXPECT_FALSE(scan.Build(&w, false, BestScanLevel()));
}

TEST(WordScanTest, RandomNamesAgreeWithTheAutomatonAndTheRule) {
    // Letters of both cases and the bytes beside them in the table, where a
    // wrong fold would show.
    const std::string alphabet = "abcABC@[`{xX_.-0 ";
    std::mt19937 rng(7);
    auto randomText = [&](int length) {
        std::string s;
        for (int i = 0; i < length; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (ScanLevel level : LevelsHere()) {
        for (int round = 0; round < 400; ++round) {
            const bool caseSensitive = round % 3 == 0;
            std::vector<std::string> words;
            const int wordCount = 1 + int(rng() % 3);
            for (int k = 0; k < wordCount; ++k) words.push_back(randomText(1 + int(rng() % (k == 0 ? 40 : 4))));
            WordChain chain(words);
            CAsciiWordScan scan;
            ASSERT_TRUE(scan.Build(chain.First(), caseSensitive, level));
            // The automaton takes the words as the compile stores them:
            // lowered when case-blind.
            std::vector<std::string> lowered = words;
            if (!caseSensitive)
                for (std::string& w : lowered)
                    for (char& c : w) c = FoldByte(c);
            WordChain loweredChain(lowered);
            CSearchAutomaton automaton;
            ASSERT_TRUE(automaton.Build(loweredChain.First(), caseSensitive));
            for (int n = 0; n < 60; ++n) {
                // Names of up to 300 bytes: many 16- and 32-byte steps; some
                // hold a word, planted at a random place.
                std::string name = randomText(int(rng() % 300));
                if (rng() % 2) {
                    const std::string& w = words[rng() % words.size()];
                    name.insert(rng() % (name.size() + 1), w);
                }
                const bool want = Reference(name, words, caseSensitive);
                const std::vector<uint8_t> bytes(name.begin(), name.end());
                ASSERT_EQ(automaton.Matches(bytes.data(), int(bytes.size())), want) << name;
                ASSERT_EQ(ScanAnswer(scan, name), want)
                    << "name \"" << name << "\" level " << int(level) << (caseSensitive ? " case" : " blind");
            }
        }
    }
}

TEST(WordScanTest, ManyNamesAtOnceAgreeWithTheRule) {
    // Runs of names through MatchMany, as the walk hands them over: the
    // answers name by name, while the words reorder themselves between
    // names (two and three words, one rarely present).
    const std::string alphabet = "abcABC@[`{xX_.-0 ";
    std::mt19937 rng(13);
    auto randomText = [&](int length) {
        std::string s;
        for (int i = 0; i < length; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (ScanLevel level : LevelsHere()) {
        for (int round = 0; round < 200; ++round) {
            const bool caseSensitive = round % 2 == 1;
            std::vector<std::string> words;
            for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) words.push_back(randomText(1 + int(rng() % 5)));
            WordChain chain(words);
            CAsciiWordScan scan;
            ASSERT_TRUE(scan.Build(chain.First(), caseSensitive, level));
            std::vector<std::vector<uint8_t>> stored;
            for (int n = 0, count = int(rng() % 300); n < count; ++n) {
                std::string name = randomText(int(rng() % 90));
                for (const std::string& w : words)
                    if (rng() % 3) name.insert(rng() % (name.size() + 1), w);
                stored.emplace_back(name.begin(), name.end());
            }
            std::vector<const uint8_t*> names;
            std::vector<int32_t> lengths;
            for (const auto& b : stored) {
                names.push_back(b.data());
                lengths.push_back(int32_t(b.size()));
            }
            std::vector<uint8_t> got(stored.size() + 1, 7);
            scan.MatchMany(names.data(), lengths.data(), int(stored.size()), got.data());
            for (size_t i = 0; i < stored.size(); ++i) {
                const std::string name(stored[i].begin(), stored[i].end());
                ASSERT_EQ(got[i], Reference(name, words, caseSensitive) ? 1 : 0)
                    << "name \"" << name << "\" level " << int(level) << (caseSensitive ? " case" : " blind");
            }
            ASSERT_EQ(got[stored.size()], 7);  // nothing written past the run
        }
    }
}

#if !defined(_WIN32)
// A name that ends where the readable memory ends: the scan must not read
// past it (a fault would end the test program).
TEST(WordScanTest, NameAtTheEndOfReadableMemory) {
    const long page = sysconf(_SC_PAGESIZE);
    void* area = mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    uint8_t* base = static_cast<uint8_t*>(area);
    ASSERT_EQ(mprotect(base + page, size_t(page), PROT_NONE), 0);
    WordChain chain({"spool"});
    for (ScanLevel level : LevelsHere()) {
        CAsciiWordScan scan;
        ASSERT_TRUE(scan.Build(chain.First(), false, level));
        for (const std::string name : {"printspool", "spoolx", "spoo", "s", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxSPOOL"}) {
            uint8_t* at = base + page - long(name.size());
            std::copy(name.begin(), name.end(), at);
            EXPECT_EQ(scan.Matches(at, int(name.size())), Reference(name, {"spool"}, false)) << name;
        }
    }
    munmap(area, size_t(2 * page));
}
#endif

}  // namespace
