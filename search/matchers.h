// The full-pass matchers of RunSearchFor and the single-name test that the
// journal threads apply to a changed name.
//
// One matcher runs per search, chosen by the kinds of words the pattern
// holds; all share one frame (the folder pass over DirList, then the file
// pass over FileList, in list order, appending to the result vectors the
// options name) and differ only in the tests they apply to each name:
//
//   FixedWordMatcher  a fixed word: exact length, "?" any unit; then every
//                     plain, star and wild word
//   StarMatcher       star words: every star, plain and wild word
//   WildMatcher       wild words (and plain words)
//   PlainMatcher      plain words with a non-ASCII unit: decoded names of
//                     non-ASCII records only
//   AutomatonMatcher  plain ASCII words: a multi-word automaton over the
//                     stored bytes, one table look-up per byte
//   ExtensionMatcher  the companion mode: files by extension id alone
#pragma once

#include <cstdint>
#include <memory>

#include "index/name_list.h"
#include "index/records.h"
#include "search/result_vector.h"
#include "search/search_pattern.h"

// The lanes of a search's pass over both lists: threads 0 uses the cores,
// up to 8; 1 keeps the whole pass on the searching thread. A pass over
// fewer than parallelMinimumRecords records (both lists together) runs on
// the searching thread alone: waking the workers would cost more than it
// saves. The lanes take chunks of chunkSlots slots of one block (1 to
// kNameBlockSlots; the default, whole blocks). With at least
// parallelCopyMinimumEntries results the lanes also copy their results into
// the vectors together; with fewer the searching thread does, as a second
// wake would cost more than the copy. pool: the workers, null for
// SearchPool. The results are the same either way.
constexpr int kDefaultParallelMinimumRecords = 100000;
constexpr uint32_t kDefaultParallelCopyMinimumEntries = 32768;
class CPassPool;
struct PassSettings {
    int threads = 0;
    int parallelMinimumRecords = kDefaultParallelMinimumRecords;
    uint32_t chunkSlots = kNameBlockSlots;
    uint32_t parallelCopyMinimumEntries = kDefaultParallelCopyMinimumEntries;
    CPassPool* pool = nullptr;
};

struct MatchOptions {
    // The compiled query (unused by ExtensionMatcher) and where the matches
    // go: folders to dirResults, files to fileResults.
    const SearchPattern* pattern = nullptr;
    COutVector* dirResults = nullptr;
    COutVector* fileResults = nullptr;
    PassSettings passes;
    bool caseSensitive = false;
    bool searchFolders = true;
    bool searchFiles = true;
    // The extension filter: null for none; otherwise extensionIdCount ids
    // (possibly 0) one of which a file's id must equal. With a filter no
    // folder is listed.
    const int32_t* extensionIds = nullptr;
    int extensionIdCount = 0;
    // The scope: null for no restriction; otherwise scopeCount directories
    // with their subfolder flags.
    DirRecord* const* scopeDirs = nullptr;
    const int* scopeFlags = nullptr;
    int scopeCount = 0;
};

void FixedWordMatcher(const MatchOptions& options);
void StarMatcher(const MatchOptions& options);
void WildMatcher(const MatchOptions& options);
void PlainMatcher(const MatchOptions& options);
void AutomatonMatcher(const MatchOptions& options);
void ExtensionMatcher(const MatchOptions& options);

// A test that reads the whole record (its folder, its extension), not only
// the stored name: the query language's (search/language_matcher.h). It
// takes the records of a list a run at a time (at most kRecordTestRun, in
// list order, each already past the extension filter and before the scope
// test), so a test can treat the names of a run together. One per thread of
// a pass.
constexpr uint32_t kRecordTestRun = 1024;
class RecordTest {
public:
    virtual ~RecordTest() = default;
    // passed[k] = whether records[k] passes, for k < n.
    virtual void TestDirs(DirRecord* const* records, uint32_t n, uint8_t* passed) = 0;
    virtual void TestFiles(FileRecord* const* records, uint32_t n, uint8_t* passed) = 0;
    // The same with the run's slot tags beside it (index/name_tags.h:
    // tags[k] is that of records[k]), given when the run is a run of list
    // slots; a test that reads them instead of the records overrides these.
    virtual void TestTaggedDirs(DirRecord* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) {
        (void)tags;
        TestDirs(records, n, passed);
    }
    virtual void TestTaggedFiles(FileRecord* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) {
        (void)tags;
        TestFiles(records, n, passed);
    }
};
using RecordTestFactory = std::unique_ptr<RecordTest> (*)(const void* context);
// The common frame (options, extension filter, scope, threads) with that
// test; makeTest(context) is called once per lane that takes a chunk. A
// head (headLength ASCII bytes, A..Z folded) that every passing name
// begins with, letter case aside, narrows the pass to the run of each list
// that holds such names.
void RecordMatcher(const MatchOptions& options, RecordTestFactory makeTest, const void* context,
                   const uint8_t* head = nullptr, int headLength = 0);

// Tests one GlobWord against a decoded name of n units.
bool GlobMatch(const GlobWord& word, const char16_t* name, int n);

// Whether the object whose parent directory is `parent` lies in the scope:
// for some entry i, dirs[i] is the parent (flags[i] 0) or the parent or one
// of its ancestors (flags[i] nonzero). A scope directory does not cover
// itself, only what lies below it.
bool InScopeOfParent(const DirRecord* parent, DirRecord* const* dirs, const int* flags, int n);
inline bool InScope(const DirRecord* record, DirRecord* const* dirs, const int* flags, int n) {
    return InScopeOfParent(record->Parent(), dirs, flags, n);
}
inline bool InScope(const FileRecord* record, DirRecord* const* dirs, const int* flags, int n) {
    return InScopeOfParent(record->Parent(), dirs, flags, n);
}

// Tests a UTF-16 name of n units against a pattern compiled in the case
// mode, folding A..Z of the name in place when caseSensitive is false.
// Applies neither the extension filter, nor the options, nor the scope. An
// empty pattern matches nothing.
bool MatchName(const SearchPattern& pattern, bool caseSensitive, char16_t* name, int n);

// The name tests of the decoding matchers, on a decoded (and, for the
// case-blind search, folded) name. Shared by the passes and MatchName.
bool PassesFixedWordTests(const SearchPattern& p, const char16_t* name, int n);
bool PassesStarTests(const SearchPattern& p, const char16_t* name, int n);
bool PassesWildTests(const SearchPattern& p, const char16_t* name, int n);
bool PassesPlainTests(const SearchPattern& p, const char16_t* name, int n);
