// The one-pass scan of a line's words against each word's automaton on
// each name alone: the same words found in every record, for records back
// to back (names ending at the edge of readable memory), records spread
// apart, and names with marker bytes, in both letter-case modes and at
// every scan level this CPU runs.
#include "search/line_word_scan.h"

#include <gtest/gtest.h>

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

// Bytes whose end is followed by an unreadable page (on POSIX), so a read
// past the last name faults.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t bytes) {
#if !defined(_WIN32)
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        readable_ = (bytes + page - 1) / page * page;
        total_ = readable_ + page;
        void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(p);
        mprotect(base_ + readable_, page, PROT_NONE);
#else
        readable_ = bytes;
        heap_.resize(bytes);
        base_ = heap_.data();
#endif
    }
    ~GuardedBytes() {
#if !defined(_WIN32)
        if (base_) munmap(base_, total_);
#endif
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* End() const { return base_ + readable_; }
    uint8_t* Base() const { return base_; }

private:
    uint8_t* base_ = nullptr;
    size_t readable_ = 0;
    size_t total_ = 0;
    std::vector<uint8_t> heap_;
};

// A file record of the name at `at`; its size.
uint32_t PlaceFile(uint8_t* at, const std::u16string& name, uint32_t number) {
    std::vector<uint8_t> bytes(3 * name.size() + 1);
    bytes.resize(size_t(EncodeCompactName(bytes.data(), name.data(), int(name.size()))));
    const bool nonAscii = IsNonAsciiEncoding(int(bytes.size()), int(name.size()));
    auto* r = reinterpret_cast<FileRecord*>(at);
    InitFileProbe(r, number, bytes.data(), int(bytes.size()), nonAscii, 1, BuiltInExtensionCount);
    // The parent field spells a word, which lies outside every name.
    std::memcpy(&r->parent, "soft", 4);
    return FileRecordSize(int(bytes.size()), 1, BuiltInExtensionCount);
}

const char16_t* const kPieces[] = {u"spool", u"Driver", u"micro", u"SOFT", u"win", u"dows", u"a", u"_", u"32",
                                   u"q",     u"中",     u"\u4E2D", u"\u2D4E", u"x"};
const char* const kWords[] = {"spool", "driver", "micro", "soft", "windows", "a", "q", "-n", "32", "microsoft",
                              "spooldriver", "qqqqqqqqqqqqqqqqqqqqqqqq", "x_", "dowsa"};

TEST(LineWordScanTest, FindsWhatEachNameAloneHolds) {
    std::mt19937 rng(5);
    for (const int spacing : {0, 600}) {  // back to back, or each record a stretch of its own
        const int records = 400;
        GuardedBytes area(size_t(records) * (900 + spacing));
        // Lay the records out so the last name ends at the unreadable page.
        std::vector<std::u16string> names;
        std::vector<uint32_t> sizes;
        size_t total = 0;
        for (int i = 0; i < records; ++i) {
            std::u16string name;
            for (int p = 1 + int(rng() % 6); p > 0; --p) name += kPieces[rng() % std::size(kPieces)];
            if (rng() % 9 == 0) name += std::u16string(20 + rng() % 40, u'q');
            names.push_back(name);
            std::vector<uint8_t> scratch(2048);
            sizes.push_back(PlaceFile(scratch.data(), name, 1));
            total += sizes.back() + size_t(spacing);
        }
        uint8_t* at = area.End() - total + spacing;
        std::vector<void*> slots;
        for (int i = 0; i < records; ++i) {
            PlaceFile(at, names[size_t(i)], uint32_t(i + 1));
            slots.push_back(at);
            at += sizes[size_t(i)] + size_t(spacing);
        }
        for (int round = 0; round < 60; ++round) {
            std::vector<std::string> texts;
            for (int w = 2 + int(rng() % (kLineWords - 1)); w > 0; --w) texts.push_back(kWords[rng() % std::size(kWords)]);
            const bool caseSensitive = rng() % 2 == 0;
            std::vector<std::unique_ptr<WordChain>> alone;
            std::vector<std::unique_ptr<CSearchAutomaton>> automata;
            std::vector<const CSearchAutomaton*> automatonOf;
            std::vector<const PlainWord*> words;
            for (const std::string& t : texts) {
                alone.push_back(std::make_unique<WordChain>(std::vector<std::string>{t}));
                automata.push_back(std::make_unique<CSearchAutomaton>());
                ASSERT_TRUE(automata.back()->Build(alone.back()->First(), caseSensitive));
                automatonOf.push_back(automata.back().get());
                words.push_back(alone.back()->First());
            }
            std::vector<uint8_t> want(records);
            size_t found = 0;
            for (int k = 0; k < records; ++k) {
                const FileRecord* r = static_cast<const FileRecord*>(slots[size_t(k)]);
                for (size_t w = 0; w < texts.size(); ++w)
                    if (automata[w]->Matches(r->NameBytes(), r->NameLength())) want[size_t(k)] |= uint8_t(1u << w);
                found += want[size_t(k)] != 0;
            }
            for (const ScanLevel level : LevelsHere()) {
                CLineWordScan scan;
                ASSERT_TRUE(scan.Build(words, caseSensitive, level));
                std::vector<uint8_t> got(records, 0xEE);
                std::vector<uint32_t> hits;
                LineWordMasks<FileRecord>(scan, automatonOf.data(), slots.data(), uint32_t(records), got.data(), hits);
                for (int k = 0; k < records; ++k)
                    ASSERT_EQ(int(got[size_t(k)]), int(want[size_t(k)]))
                        << "level " << int(level) << " spacing " << spacing << " record " << k << " words "
                        << texts.size() << " case " << caseSensitive;
            }
            if (round == 0) {
                EXPECT_GT(found, 0u);  // the words are there to be found
            }
        }
    }
}

TEST(LineWordScanTest, RefusesWhatItCannotScan) {
    WordChain two({"a", "b"});
    CLineWordScan scan;
    EXPECT_FALSE(scan.Build({}, false, ScanLevel::Scalar));
    std::vector<const PlainWord*> tooMany(kLineWords + 1, two.First());
    EXPECT_FALSE(scan.Build(tooMany, false, ScanLevel::Scalar));
    PlainWord wide{};
    wide.length = 2;
    wide.text[0] = u'a';
    wide.text[1] = u'中';
    EXPECT_FALSE(scan.Build({two.First(), &wide}, false, ScanLevel::Scalar));
    EXPECT_TRUE(scan.Build({two.First(), two.words[1].get()}, true, ScanLevel::Scalar));
    EXPECT_EQ(scan.WordCount(), 2);
}

}  // namespace
