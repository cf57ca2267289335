// The language matcher's test, which decides most records on their stored
// bytes: a name of ASCII units is stored as those units, so
//   - a plain word (no wildcard) is looked for with the word scan
//     (search/word_scan.h) over a run of names at once, alternatives of a
//     group on the names the earlier ones left, a negated word as the
//     scan's opposite, each group only on the names every earlier group
//     let through; a line of such words alone lets the words' automata
//     judge the names with a marker byte too, and a line of one group (an
//     OR) finds all its words in one pass (search/line_word_scan.h);
//   - a pinyin word changes the answer only for a non-ASCII name holding
//     an ideograph whose reading begins with the word's first letter;
//   - a plain path word reads only the few folders whose path ends in a
//     part of it or holds it (search/folder_path_words.h), and a record
//     elsewhere is turned away unless one scan of the run finds a
//     backslash in its name;
//   - a regular expression first asks RegexPrefilter for its literals; one
//     that is only "^prefix.*suffix$" is decided by the name's two ends.
// A name with a non-ASCII unit (told by the slot tags where the run has
// them), and every group with a wildcard word, goes to the straightforward
// test (search/language_straight_test.h), so the answers are always its
// answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/automaton.h"
#include "search/folder_path_words.h"
#include "search/language_query.h"
#include "search/language_straight_test.h"
#include "search/line_word_scan.h"
#include "search/matchers.h"
#include "search/regex_prefilter.h"
#include "search/word_scan.h"

// How the stored bytes of an ASCII name answer one term.
enum class StoredTermKind {
    Scan,    // a plain ASCII word: the word scan
    Absent,  // a word no ASCII name holds (a non-ASCII unit, or too long)
    All,     // stars only
    Path,    // a plain path word: the folder's state and the whole name
};

struct StoredTerm {
    StoredTermKind kind = StoredTermKind::Absent;
    bool negated = false;
    int pathIndex = -1;
    const PlainWord* word = nullptr;  // for Scan: the word in the case mode
    int scan = -1;                    // for Scan: its place among the scans
};

// The compiled line as the fast test reads it, built once per search.
struct StoredPlan {
    // The groups whose every term the stored bytes answer, in line order.
    std::vector<std::vector<StoredTerm>> groups;
    // Some group holds a term they do not (a wildcard word): a record that
    // passes the groups above goes to the straightforward test.
    bool othersRemain = false;
    int scans = 0;
    // Per scan, its word alone for the slot walk's names with a marker
    // byte (never reached: those go to the straightforward test); null
    // when its tables could not be had (the scan then goes name by name).
    std::vector<std::unique_ptr<CSearchAutomaton>> automata;
    // Every term is a plain ASCII word with its automaton, or stars only,
    // and none reads pinyin: the automaton answers a name with a marker
    // byte as the straightforward test would, so no record is read before
    // the scans and none goes to that test.
    bool wordsOnly = false;
    // For wordsOnly lines with pinyin words: bit c - kPinyinFirst is set
    // when a reading of ideograph c begins with the first letter of one of
    // them. A name spells such a word only from one of these ideographs, so
    // a name without any is judged as if no word read pinyin; empty when
    // no word reads pinyin.
    std::vector<uint64_t> pinyinStarts;
    // For wordsOnly lines of one group of 2..kLineWords scans, read in one pass
    // (search/line_word_scan.h): the words by scan, and lineTable[mask]
    // whether a name holding just the words of mask (bit per scan) passes.
    std::vector<const PlainWord*> lineWords;
    std::vector<uint8_t> lineTable;
    bool caseSensitive = false;
    bool isRegex = false;
    bool regexFiltered = false;
    RegexPrefilter regexFilter;
};

// pathWords: the query's plain path words read (null when they are not all
// plain, or there are none).
StoredPlan PlanStoredTests(const LanguageQuery& query, const FolderPathWords* pathWords);

class FastLanguageTest : public RecordTest {
public:
    FastLanguageTest(const StoredPlan& plan, const LanguageQuery& query, const FolderPathWords* pathWords);

    void TestDirs(DirRecord* const* records, uint32_t n, uint8_t* passed) override;
    void TestFiles(FileRecord* const* records, uint32_t n, uint8_t* passed) override;
    void TestTaggedDirs(DirRecord* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) override;
    void TestTaggedFiles(FileRecord* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) override;

private:
    // tags: the records' slot tags, or null (the records are read instead).
    template <typename Record>
    void TestRun(Record* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed);
    // For a wordsOnly line with pinyin words: the straightforward test's
    // answer for every non-ASCII name that holds an ideograph of
    // plan_.pinyinStarts (the others keep the words' answers).
    template <typename Record>
    void JudgePinyinNames(Record* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed);
    // Whether the stored name holds an ideograph of plan_.pinyinStarts (or
    // a cut marker, which the straightforward test judges).
    bool HoldsPinyinStart(const uint8_t* bytes, int length) const;
    // nameBackslash: whether the record's stored name holds a backslash.
    template <typename Record>
    bool PathHolds(const Record& record, int pathIndex, bool nameBackslash);
    // backslashes[live[j]] for j < liveCount: whether that record's stored
    // name holds a backslash, by one scan over the run's names.
    template <typename Record>
    void FindBackslashes(Record* const* records, const uint16_t* live, uint32_t liveCount, uint8_t* backslashes);
    template <typename Record>
    void TestRegexRun(Record* const* records, const uint16_t* ascii, uint32_t count, uint8_t* passed);
    // Appends the record's whole name as stored bytes to runBytes_: the
    // name, and ".ext" for a file with an extension; false (and nothing
    // appended) when the extension is not ASCII.
    bool AppendWholeBytes(const DirRecord& record);
    bool AppendWholeBytes(const FileRecord& record);

    struct Extension {
        bool known = false;
        bool ascii = true;
        bool backslash = false;
        std::string bytes;     // ".ext" in UTF-8
        std::u16string units;  // ".ext"
    };
    const Extension& ExtensionOf(int32_t id) {
        const auto at = static_cast<size_t>(id);
        return at < extensions_.size() && extensions_[at].known ? extensions_[at] : LearnExtension(id);
    }
    const Extension& LearnExtension(int32_t id);

    const StoredPlan& plan_;
    const FolderPathWords* pathWords_;
    StraightTest straight_;
    std::vector<CAsciiWordScan> scans_;
    std::vector<CAsciiWordScan> atomScans_;  // null entries: an atom no ASCII text holds
    std::vector<uint8_t> atomScannable_;
    bool useAtoms_ = false;
    // The word "\\" for the path words' scan of the run's names; the
    // automaton is null when its tables could not be had (each name is
    // then read alone).
    CLineWordScan lineScan_;
    bool useLineScan_ = false;
    std::vector<const CSearchAutomaton*> lineAutomata_;
    std::vector<uint32_t> lineHits_;
    CAsciiWordScan backslashScan_;
    std::unique_ptr<CSearchAutomaton> backslashAutomaton_;
    std::vector<uint8_t> runBytes_;  // the whole names of a run, back to back
    std::vector<Extension> extensions_;
    std::u16string wholeUnits_;
};
