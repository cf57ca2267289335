// Differential test of the passes that lean on the name lists' summaries:
// the slot tags (stars with or without an extension, the companion's
// extension query, the non-ASCII walk) and the prefix window of
// head-anchored words. Each search is compared, result by result and in
// order, with the straightforward answer: every record of both lists
// decoded and put through MatchName, the extension filter, the options and
// the scope. The lists span many blocks and are edited between the rounds
// (inserts, removals, splits), and extension ids reach past what a tag holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index/name_list.h"
#include "search/matchers.h"
#include "search/query.h"
#include "search/run_search.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;

// Every slot's tag against its record, and each block's count of
// non-ASCII names.
bool TagsMatch(const CNameList& list) {
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        const NameBlock* block = list.BlockAt(b);
        uint32_t nonAscii = 0;
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const uint8_t want =
                list.Kind() == ListKind::kDirs ? NameTagOf(*DirAt(block, s)) : NameTagOf(*FileAt(block, s));
            if (block->TagAt(s) != want) return false;
            nonAscii += (want & kTagNonAscii) != 0;
        }
        if (block->HighTagCount() != nonAscii) return false;
    }
    return true;
}

u16string DecodedName(const uint8_t* bytes, int length) {
    std::vector<char16_t> units(static_cast<size_t>(length) + 1);
    const int n = DecodeCompactName(units.data(), bytes, length);
    return u16string(units.data(), static_cast<size_t>(n));
}

bool NamePasses(const Query& q, const uint8_t* bytes, int length) {
    if (q.extensionsOnly) return true;
    u16string name = DecodedName(bytes, length);
    return MatchName(q.pattern, q.options.caseSensitive, name.data(), static_cast<int>(name.size()));
}

bool ExtensionPasses(const Query& q, const FileRecord* f) {
    if (!q.hasExtensionFilter) return true;
    const int32_t id = f->ExtensionId();
    if (id < 0) return false;
    for (int32_t allowed : q.extensionIds)
        if (allowed == id) return true;
    return false;
}

// The straightforward answer, in list order.
void Reference(const Query& q, const SearchScope& scope, std::vector<void*>* dirs, std::vector<void*>* files) {
    dirs->clear();
    files->clear();
    if (!q.CanMatch() || (scope.restricted && scope.dirs.empty())) return;
    auto inScope = [&](const DirRecord* parent) {
        const int n = static_cast<int>(scope.dirs.size());
        return !scope.restricted || InScopeOfParent(parent, scope.dirs.data(), scope.withSubdirs.data(), n);
    };
    if (q.options.searchFolders && !q.hasExtensionFilter && !q.extensionsOnly)
        for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
            for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
                DirRecord* d = DirAt(DirList.BlockAt(b), s);
                if (NamePasses(q, d->NameBytes(), d->NameLength()) && inScope(d->Parent())) dirs->push_back(d);
            }
    if (q.options.searchFiles)
        for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
            for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
                FileRecord* f = FileAt(FileList.BlockAt(b), s);
                if (ExtensionPasses(q, f) && NamePasses(q, f->NameBytes(), f->NameLength()) && inScope(f->Parent()))
                    files->push_back(f);
            }
}

std::vector<void*> Results(const COutVector& v) {
    std::vector<void*> out;
    for (uint32_t i = 0; i < v.GetCount(); ++i) out.push_back(v.GetAt(i));
    return out;
}

const char16_t* const kBaseWords[] = {u"micro", u"Micro", u"MICROSOFT", u"microsoft", u"mic", u"micr",
                                      u"micr\u00e4", u"m", u"M", u"a", u"setup", u"\u6587\u4ef6",
                                      u"\u6587\u4ef6\u5939", u"zeta", u"_", u"1", u"micro\u4e2d", u"\u00e4",
                                      // its bytes 81 81 87 65 hold those of U+6587 (81 87 65) off a unit boundary
                                      u"\u8781e"};

u16string RandomBase(std::mt19937& rng) {
    u16string name = kBaseWords[rng() % std::size(kBaseWords)];
    const int tail = static_cast<int>(rng() % 4);
    static const char16_t kUnits[] = {u'a', u'o', u'S', u'x', u'1', u'-', u'\u4e2d'};
    for (int i = 0; i < tail; ++i) name += kUnits[rng() % std::size(kUnits)];
    return name;
}

// The extensions of the corpus: "dll", the companion's "docx", and e0..e199
// so that ids pass what a tag holds.
u16string RandomExtension(std::mt19937& rng) {
    switch (rng() % 6) {
        case 0: return u"";
        case 1: return u"dll";
        case 2: return u"DLL";
        case 3: return u"docx";
        default: {
            const std::string e = "e" + std::to_string(rng() % 200);
            return u16string(e.begin(), e.end());
        }
    }
}

struct Case {
    const char16_t* typed;
    bool companion;  // ParseExtensionQuery instead of ParseQuery
};

const Case kCases[] = {
    {u"*.dll", false},     {u"**.dll", false},    {u"* *.dll", false},   {u"*.DLL", false},
    {u"*.*", false},       {u"*", false},         {u"*?", false},        {u"*.e150", false},
    {u"*.e3", false},      {u"*.docx", false},    {u"?*.dll", false},    {u"*??", false},
    {u"micro*", false},    {u"Micro*", false},    {u"MICRO*", false},    {u"micro*.dll", false},
    {u"mic*", false},      {u"micro?*", false},   {u"micro??", false},   {u"m*", false},
    {u"micro*soft", false}, {u"micr*o", false},   {u"micr\u00e4*", false}, {u"zzzz*", false},
    {u"_*", false},        {u"1*", false},        {u"micro* setup*", false}, {u"micro* a", false},
    {u"\u6587\u4ef6", false}, {u"\u6587*", false}, {u"*\u6587\u4ef6*", false}, {u"\u00e4", false},
    {u"\u00c4", false},    {u"micro \u4e2d", false}, {u"\u6587 \u4ef6", false}, {u"\u4e2d 1", false},
    {u"\u4e2d-", false}, {u"\u6587", false},    {u"\u4ef6\u5939", false}, {u"\u6587\u4ef6.dll", false},
    {u"??\u4ef6", false},
    {u"dll", true},        {u"dll e150 e3", true}, {u"*", true},         {u"zzz", true},
    {u"DLL", true},
};

TEST(ListFastPaths, AgreeWithTheStraightforwardAnswerThroughListEdits) {
    ResetIndexAndSearch();
    std::mt19937 rng(7);
    TestIndex index;
    // The extension ids in a shuffled order, so "dll" and "docx" are not the first.
    std::vector<int> order(200);
    for (int i = 0; i < 200; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        std::string e = "e" + std::to_string(i);
        u16string text(e.begin(), e.end());
        ExtensionTable.FindOrAdd(text.data(), static_cast<int>(text.size()));
    }
    std::vector<DirRecord*> dirs = {index.AddRoot(2)};
    for (int i = 0; i < 6000; ++i) {
        DirRecord* parent = dirs[rng() % dirs.size()];
        dirs.push_back(index.AddDir(parent, i % 500 == 0 ? u16string() : RandomBase(rng)));
    }
    std::vector<FileRecord*> files;
    auto addFile = [&] {
        const u16string extension = RandomExtension(rng);
        const u16string name = RandomBase(rng) + (extension.empty() ? u"" : u"." + extension);
        files.push_back(index.AddFile(dirs[rng() % dirs.size()], name));
    };
    for (int i = 0; i < 14000; ++i) addFile();
    ASSERT_GT(FileList.BlockCount(), 3u);
    ASSERT_GT(DirList.BlockCount(), 1u);

    SearchScope scoped;
    scoped.restricted = true;
    scoped.dirs = {dirs[1], dirs[7]};
    scoped.withSubdirs = {1, 0};
    const SearchScope scopes[] = {SearchScope{}, scoped};

    int nonEmpty = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TagsMatch(DirList));
        ASSERT_TRUE(TagsMatch(FileList));
        for (const Case& c : kCases)
            for (int caseSensitive = 0; caseSensitive < 2; ++caseSensitive)
                for (int options = 0; options < 3; ++options) {
                    QueryOptions opts;
                    opts.caseSensitive = caseSensitive != 0;
                    opts.searchFolders = options != 2;
                    opts.searchFiles = options != 1;
                    const Query q = c.companion ? ParseExtensionQuery(c.typed) : ParseQuery(c.typed, opts);
                    for (const SearchScope& scope : scopes) {
                        std::vector<void*> wantDirs, wantFiles;
                        Reference(q, scope, &wantDirs, &wantFiles);
                        for (const PassSettings& passes : {PassSettings{1, 0}, PassSettings{4, 1}}) {
                            RunSearchFor(q, scope, DirResults, FileResults, passes);
                            const std::string what = Utf16ToUtf8(c.typed) + (caseSensitive ? " case" : "") +
                                                     " options " + std::to_string(options) +
                                                     (scope.restricted ? " scoped" : "") + " threads " +
                                                     std::to_string(passes.threads);
                            ASSERT_EQ(Results(DirResults), wantDirs) << what;
                            ASSERT_EQ(Results(FileResults), wantFiles) << what;
                        }
                        if (!wantDirs.empty() || !wantFiles.empty()) ++nonEmpty;
                    }
                }
        // Edits between the rounds: removals here and there, then inserts
        // that fill blocks and split them.
        for (int i = 0; i < 3000; ++i) {
            const size_t k = rng() % files.size();
            index.RemoveFile(files[k]);
            files.erase(files.begin() + static_cast<long>(k));
        }
        for (int i = 0; i < 5000; ++i) addFile();
    }
    EXPECT_GT(nonEmpty, 200);
    ResetIndexAndSearch();
}

// Random head-anchored and star queries made of the corpus's own name
// starts, both letter cases.
TEST(ListFastPaths, RandomPrefixesAgreeWithTheStraightforwardAnswer) {
    ResetIndexAndSearch();
    std::mt19937 rng(11);
    TestIndex index;
    std::vector<DirRecord*> dirs = {index.AddRoot(3)};
    for (int i = 0; i < 5000; ++i) dirs.push_back(index.AddDir(dirs[rng() % dirs.size()], RandomBase(rng)));
    std::vector<u16string> names;
    for (int i = 0; i < 9000; ++i) {
        const u16string base = RandomBase(rng);
        const u16string extension = RandomExtension(rng);
        names.push_back(base);
        index.AddFile(dirs[rng() % dirs.size()], base + (extension.empty() ? u"" : u"." + extension));
    }
    for (int round = 0; round < 400; ++round) {
        u16string typed = names[rng() % names.size()];
        typed.resize(1 + rng() % typed.size());
        static const char16_t* const kTails[] = {u"*", u"*.dll", u"?*", u"*o", u"", u"* *"};
        typed += kTails[rng() % std::size(kTails)];
        QueryOptions opts;
        opts.caseSensitive = rng() % 2 == 0;
        const Query q = ParseQuery(typed, opts);
        std::vector<void*> wantDirs, wantFiles;
        Reference(q, SearchScope{}, &wantDirs, &wantFiles);
        RunSearchFor(q, SearchScope{}, DirResults, FileResults, PassSettings{1, 0});
        ASSERT_EQ(Results(DirResults), wantDirs) << Utf16ToUtf8(typed);
        ASSERT_EQ(Results(FileResults), wantFiles) << Utf16ToUtf8(typed);
    }
    ResetIndexAndSearch();
}

// Non-ASCII words against names whose stored bytes hold the words' bytes
// off a unit boundary (a unit whose low byte is the marker), runs of blocks
// without a non-ASCII name, and edits that put non-ASCII names into such
// blocks and take them out again; on one thread and on every lane count up
// to 16 with chunks down to one slot.
TEST(ListFastPaths, NonAsciiWordsAgreeOnEveryLaneCountThroughListEdits) {
    ResetIndexAndSearch();
    std::mt19937 rng(23);
    TestIndex index;
    // 81 81 87 + "e" holds 81 87 65 (U+6587), 81 81 F6 + "N" holds 81 F6 4E
    // (U+4EF6); U+0081, U+8181 and U+6581 are made of marker bytes.
    static const char16_t kWide[] = {u'\u6587', u'\u4ef6', u'\u5939', u'\u4e2d', u'\u00e9', u'\u00c4', u'\u8781',
                                     u'\uf681', u'\u0081', u'\u8181', u'\u6581', u'\u4e81', u'\uffff', char16_t(0xD800)};
    static const char16_t kNarrow[] = u"aeENx1.-";
    auto unit = [&](bool wide) {
        return wide ? kWide[rng() % std::size(kWide)] : kNarrow[rng() % (std::size(kNarrow) - 1)];
    };
    // Most names are ASCII ("b..."); a few ("bz...") hold a wide unit among
    // ASCII ones, and the non-ASCII names that begin with a wide unit stand
    // together at the end of the order: the blocks in between hold none.
    auto randomName = [&] {
        u16string name;
        const int kind = static_cast<int>(rng() % 100);
        if (kind < 70) {
            name = u"b";
            for (int i = static_cast<int>(rng() % 8); i >= 0; --i) name += unit(false);
        } else if (kind < 72) {
            name = u"bz";
            for (int i = static_cast<int>(rng() % 6); i >= 0; --i) name += unit(rng() % 3 == 0);
        } else {
            name = unit(true);
            // Names up to 40 bytes: windows at every offset of the filter.
            for (int i = static_cast<int>(rng() % 12); i >= 0; --i) name += unit(rng() % 2 == 0);
        }
        return name;
    };
    std::vector<DirRecord*> dirs = {index.AddRoot(1)};
    for (int i = 0; i < 9000; ++i) dirs.push_back(index.AddDir(dirs[rng() % dirs.size()], randomName()));
    std::vector<FileRecord*> files;
    auto addFile = [&](u16string name) { files.push_back(index.AddFile(dirs[rng() % dirs.size()], name)); };
    for (int i = 0; i < 30000; ++i) addFile(randomName() + (rng() % 3 ? u"" : u".dll"));

    static const char16_t kHalf[] = {char16_t(0xD800), 0};  // a lone surrogate half
    const char16_t* const kWords[] = {u"\u6587\u4ef6", u"\u6587", u"\u4ef6", u"\u6587\u4ef6\u5939", u"\u6587 \u4ef6",
                                      u"\u6587\u4ef6 e", u"e\u6587", u"\u4ef6N", u"\u8781", u"\u0081",
                                      u"\u8181", u"\u6581", u"\u00e9", u"\u00c4", u"1\u4e2d", u"\u4e2d.dll",
                                      kHalf, u"\uffff\u6587x"};
    const uint32_t kChunkSlots[] = {1, 3, 64, 255, 700, kNameBlockSlots};
    int found = 0;
    std::vector<FileRecord*> planted;  // non-ASCII names among the ASCII ones
    int withoutBefore = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TagsMatch(DirList));
        ASSERT_TRUE(TagsMatch(FileList));
        int without = 0;  // file blocks with no non-ASCII name
        for (uint32_t b = 0; b < FileList.BlockCount(); ++b) without += FileList.BlockAt(b)->HighTagCount() == 0;
        if (planted.empty())
            EXPECT_GE(without, 3);
        else
            EXPECT_LT(without, withoutBefore);
        withoutBefore = without;
        for (const char16_t* typed : kWords)
            for (int caseSensitive = 0; caseSensitive < 2; ++caseSensitive) {
                QueryOptions opts;
                opts.caseSensitive = caseSensitive != 0;
                const Query q = ParseQuery(typed, opts);
                std::vector<void*> wantDirs, wantFiles;
                Reference(q, SearchScope{}, &wantDirs, &wantFiles);
                found += static_cast<int>(wantDirs.size() + wantFiles.size());
                for (int threads = 1; threads <= 16; ++threads) {
                    PassSettings passes;
                    passes.threads = threads;
                    passes.parallelMinimumRecords = 0;
                    passes.chunkSlots = kChunkSlots[threads % std::size(kChunkSlots)];
                    RunSearchFor(q, SearchScope{}, DirResults, FileResults, passes);
                    const std::string what = Utf16ToUtf8(typed) + (caseSensitive ? " case" : "") + ", " +
                                             std::to_string(threads) + " threads, chunks of " +
                                             std::to_string(passes.chunkSlots);
                    ASSERT_EQ(Results(DirResults), wantDirs) << what;
                    ASSERT_EQ(Results(FileResults), wantFiles) << what;
                }
            }
        // Edits: removals here and there, and insertions; the first round
        // plants non-ASCII names among the ASCII ones, the next takes them
        // out again.
        for (int i = 0; i < 4000; ++i) {
            const size_t k = rng() % files.size();
            if (std::find(planted.begin(), planted.end(), files[k]) != planted.end()) continue;
            index.RemoveFile(files[k]);
            files.erase(files.begin() + static_cast<long>(k));
        }
        for (int i = 0; i < 2000; ++i) addFile(randomName());
        if (planted.empty()) {
            for (int i = 0; i < 600; ++i) {
                addFile(u"b" + u16string(1, unit(false)) + unit(true) + u"\u4ef6");
                planted.push_back(files.back());
            }
        } else {
            for (FileRecord* f : planted) {
                index.RemoveFile(f);
                files.erase(std::find(files.begin(), files.end(), f));
            }
            planted.clear();
        }
    }
    EXPECT_GT(found, 2000);
    ResetIndexAndSearch();
}

// Lists without a single non-ASCII name: a non-ASCII word finds nothing on
// any lane count, and leaves nothing of the search before it.
TEST(ListFastPaths, NonAsciiWordOverListsWithoutNonAsciiNamesFindsNothing) {
    ResetIndexAndSearch();
    TestIndex index;
    DirRecord* root = index.AddRoot(1);
    for (int i = 0; i < 9000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dll";
        index.AddFile(root, u16string(name.begin(), name.end()));
    }
    ASSERT_GT(FileList.BlockCount(), 1u);
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) ASSERT_EQ(FileList.BlockAt(b)->HighTagCount(), 0u);
    for (int threads = 1; threads <= 16; ++threads) {
        PassSettings passes;
        passes.threads = threads;
        passes.parallelMinimumRecords = 0;
        RunSearchFor(ParseQuery(u"f1", QueryOptions{}), SearchScope{}, DirResults, FileResults, passes);
        ASSERT_GT(FileResults.GetCount(), 0u);
        RunSearchFor(ParseQuery(u"\u6587\u4ef6", QueryOptions{}), SearchScope{}, DirResults, FileResults, passes);
        EXPECT_EQ(DirResults.GetCount(), 0u) << threads << " threads";
        EXPECT_EQ(FileResults.GetCount(), 0u) << threads << " threads";
    }
    ResetIndexAndSearch();
}

}  // namespace
