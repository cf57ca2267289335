// The language matcher's fast test (stored bytes, word scans, the folder
// table of path words, the regex prefilter) against the straightforward
// matcher that builds every record's texts and full path: the same records
// in the same order, for a table of edge cases and for random lines over
// random trees, on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/language_matcher.h"
#include "search/query.h"
#include "search/regex_prefilter.h"
#include "search/run_search.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;

// The record pointers in the order they were found. Comparing two of these checks identity and
// order, so caught.txt in one folder is not taken for caught.txt in another. Both runs must see
// the same unchanged index.
struct Results {
    std::vector<void*> dirs;
    std::vector<void*> files;
};

// Copies the pointers out, because the COutVectors are local to Run and end with it.
std::vector<void*> Listed(const COutVector& v) {
    std::vector<void*> out;
    for (uint32_t i = 0; i < v.GetCount(); ++i) out.push_back(v.GetAt(i));
    return out;
}

using Matcher = void (*)(const MatchOptions&, const LanguageQuery&);

// The options are built around the two local vectors, which the matcher fills. query.language is
// read without a check, so a caller must first make sure that the line parsed as a language query.
Results Run(Matcher matcher, const Query& query, const PassSettings& passes) {
    COutVector dirs;
    COutVector files;
    const MatchOptions options = MatchOptionsFor(query, dirs, files, passes);
    matcher(options, *query.language);
    return {Listed(dirs), Listed(files)};
}

// Both matchers on one line; false when the line is no language query.
::testing::AssertionResult SameResults(const u16string& typed, const QueryOptions& options,
                                       const PassSettings& passes, size_t* found = nullptr) {
    const Query query = ParseQuery(typed, options);
    // A line that is no language query, or that can match nothing, counts as a success. The random
    // tests can thus pass in whatever they generate, and the sum in found shows that enough lines
    // did get compared.
    if (!query.language || !query.CanMatch()) return ::testing::AssertionSuccess();
    const Results want = Run(StraightLanguageMatcher, query, passes);
    const Results got = Run(LanguageMatcher, query, passes);
    // Added to rather than set, so a loop can sum over all its lines. The count comes from the
    // straightforward matcher and so does not depend on the one under test.
    if (found) *found += want.dirs.size() + want.files.size();
    if (got.dirs == want.dirs && got.files == want.files) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "line \"" << Utf16ToUtf8(typed) << "\"" << (options.caseSensitive ? " case" : "")
                                         << (options.pinyin ? " pinyin" : "") << ": folders " << got.dirs.size()
                                         << " (want " << want.dirs.size() << "), files " << got.files.size()
                                         << " (want " << want.files.size() << ")";
}

// Each test gets a new fixture object, so its record numbers start over. The index itself is
// global, which is why it is emptied both before and after.
class LanguageFastTest : public ::testing::Test {
protected:
    void SetUp() override { ResetIndexAndSearch(); }
    void TearDown() override { ResetIndexAndSearch(); }
    TestIndex index;
};

TEST_F(LanguageFastTest, EdgeCasesGiveTheStraightforwardResults) {
    DirRecord* c = index.AddRoot(2);
    DirRecord* windows = index.AddDir(c, u"Windows");
    DirRecord* system32 = index.AddDir(windows, u"System32");
    DirRecord* drivers = index.AddDir(system32, u"drivers");
    // The name ends in system32, so a path word whose first part may begin inside a folder name
    // fits here as well as in System32.
    DirRecord* mysystem32 = index.AddDir(c, u"mysystem32");
    DirRecord* etc = index.AddDir(drivers, u"etc");
    DirRecord* chinese = index.AddDir(c, u"文件夹");
    // A backslash inside a single name: text such as odd\name can then lie within one folder's
    // name instead of across a folder and its child. The file names a\b.txt and y\z do the same
    // for files.
    DirRecord* back = index.AddDir(c, u"odd\\name");
    DirRecord* x = index.AddDir(c, u"x");
    // Every folder gets the same 18 names, so a path word has to tell equal file names apart by
    // their folder alone.
    for (DirRecord* d : {c, windows, system32, drivers, mysystem32, etc, chinese, back, x}) {
        for (const char16_t* name :
             {u"driver.sys", u"drivers.txt", u"Spool.dll", u"spooler", u"MicroSoft.Windows.dll", u"microsoft.core",
              u"report.docx", u"Report.DOCX", u"报表.xls", u"bao报表biao", u"bb", u"a\\b.txt", u"x.中文",
              u"abcdefghijklmnopqrstuvwxyz0123456789spoolabcdefghij", u"noext", u"micro", u"ab.ä", u"y\\z"})
            index.AddFile(d, name);
    }
    // Names that only RE2 can judge, or that only a folded letter matches.
    for (const char16_t* name : {u"micro\nsoft.dll", u"micro\n.dll", u"\u212Aey.x", u"Kex.x", u"\u017Fpool.dll",
                                 u"abc", u"abcabc", u"micro.core", u"micro.cxe"})
        index.AddFile(x, name);
    // A doubled backslash in these literals is one backslash in the line. The table mixes
    // alternatives, negations, globs, path words with open and closed ends, pinyin and regexes,
    // and many lines come in two letter cases so that the case-sensitive runs differ from the
    // case-blind ones.
    const char16_t* const lines[] = {
        u"spool|driver",        u"SPOOL|Driver",          u"microsoft !windows",    u"!windows",
        u"!spool !driver",      u"spool|!driver",         u"\"micro soft\"|spool",  u"文件|spool",
        u"!文件",               u"*|spool",               u"!*|spool",              u"spool|s*l",
        u"spool s?ool|x",       u"system32\\drivers",     u"System32\\Drivers",     u"system32\\",
        u"\\drivers\\",         u"\\",                    u"c:\\",                  u"C:\\Windows\\System32\\drivers\\etc\\driver",
        u"32\\drivers\\e",      u"system32\\drivers spool", u"!system32\\drivers",  u"drivers\\*.sys",
        u"odd\\name\\",         u"d\\name",               u"a\\b",                  u"\\b.txt",
        u"system32\\dri|spool", u"文件夹\\",              u"夹\\driver",            u"baobiao",
        u"bb",                  u"bb|spool",              u"!bb",                   u"regex:^micro.*\\.dll$",
        u"regex:report\\.docx", u"regex:(?i)REPORT",      u"regex:report",          u"regex:^bb$",
        u"regex:报表",          u"regex:.",               u"regex:spool|driver",    u"regex:(abc|xyz)def",
        u"regex:\\.DOCX$",      u"regex:ä$",              u"spool|driver.dll",      u"spool|driver.sys",
        u"report|x.docx",       u"abcdefghijklmnopqrstuvwxyz0123456789spool|q",
        u"regex:^spool",        u"regex:^Mic?ro",         u"regex:^drivers\\.txt$", u"regex:^bao",
        u"regex:^micro$",       u"regex:^Report\\.DOCX", u"regex:(?i)^REPORT\\.docx$",
        u"x\\y\\z",         u"odd\\name\\y\\z",  u"\\y\\z|spool",       u"c:\\x\\y",
        u"spool|driver|micro|soft", u"a|b|spool", u"!spool !driver !micro", u"micro !soft !windows !core",
        u"micro !soft|spool",   u"\\system32\\drivers\\", u"\\windows\\system32\\drivers", u"s32\\dri",
        u"windows\\system32\\", u"!windows\\system32", u"regex:^Micro.*\\.dll$", u"regex:^micro",
        u"baobiao|spool",       u"bb !spool",            u"regex:^.*$",            u"regex:^Spool.*\\.DLL$",
        u"regex:^s.*l$",        u"regex:^k.*x$",          u"regex:^micro\\.c.*e$", u"regex:^driver\\.sys.*$",
        u"regex:^.*\\.dll$",    u"regex:^micro.*",      u"regex:^abc.*abc$",
    };
    // Four combinations of case and pinyin, each run with folders and again without, make eight
    // comparisons per line. EXPECT rather than ASSERT lets the rest of the table run after a
    // mismatch.
    for (const bool caseSensitive : {false, true})
        for (const bool pinyin : {false, true})
            for (const char16_t* line : lines) {
                QueryOptions options;
                options.caseSensitive = caseSensitive;
                options.pinyin = pinyin;
                EXPECT_TRUE(SameResults(line, options, PassSettings{1, 0}));
                // The same options object goes on with only folders switched off; case and pinyin
                // keep their values from the run before.
                options.searchFolders = false;
                EXPECT_TRUE(SameResults(line, options, PassSettings{1, 0}));
            }
    // The path words find what they must: the fixture is no empty answer.
    size_t found = 0;
    EXPECT_TRUE(SameResults(u"system32\\drivers", QueryOptions{}, PassSettings{1, 0}, &found));
    // That is 40 records: 36 files in drivers and etc, the two folders themselves, and the
    // drivers.txt of System32 and of mysystem32, as both those paths contain system32\drivers when
    // case is ignored.
    EXPECT_EQ(found, 2u * 18u + 4u);  // all in drivers and etc, those two, drivers.txt twice
}

TEST_F(LanguageFastTest, PathWordsEndOnAFolderCycle) {
    // A damaged index: two folders each the other's parent. Reading their
    // paths must end, and the folders outside the loop are read as ever.
    DirRecord* c = index.AddRoot(2);
    DirRecord* a = index.AddDir(c, u"loopA");
    DirRecord* b = index.AddDir(a, u"loopB");
    DirRecord* ok = index.AddDir(c, u"ok");
    FileRecord* inLoop = index.AddFile(b, u"caught.txt");
    FileRecord* outside = index.AddFile(ok, u"caught.txt");
    // The loop can only be closed now, since each folder needs an existing parent when it is
    // added. The parent field holds a pool handle, not a pointer, and is changed under the list's
    // lock.
    DirList.Lock();
    a->parent = DirPool.HandleOf(b);
    DirList.Unlock();
    for (const char16_t* line : {u"ok\\caught", u"loopa\\loopb\\caught", u"loopb\\", u"\\caught"}) {
        const Query query = ParseQuery(line, QueryOptions{});
        ASSERT_TRUE(query.language) << Utf16ToUtf8(line);
        // The :: is needed because a test body is a member of a class derived from testing::Test,
        // whose own Run would otherwise be found first. Only the fast matcher runs here, so the
        // expected answers are written out below.
        const Results got = ::Run(LanguageMatcher, query, PassSettings{1, 0});
        const bool found = std::find(got.files.begin(), got.files.end(), outside) != got.files.end();
        // The two lines that begin with l name the folders of the loop, so the file in ok must not
        // be listed for them. For ok\caught and \caught it must be.
        EXPECT_EQ(found, line[0] != u'l') << Utf16ToUtf8(line);
        // Only ok\caught has a fixed answer for the file in the loop: no folder above it is called
        // ok. For the other lines the test leaves its result open and asks only that the search
        // ends.
        if (line[0] == u'o') {
            EXPECT_EQ(std::find(got.files.begin(), got.files.end(), inLoop), got.files.end());
        }
    }
}

// ---- Random trees and lines. ----

const char16_t* const kPieces[] = {u"a",    u"b",      u"ab",    u"A",  u"spool", u"Driver", u"micro", u"soft",
                                   u"中",   u"文件",   u"报表",  u"行", u"ä",     u" ",      u"_",     u"1",
                                   u"bao",  u"biao",   u"32",    u"x",  u"SYS",   u"win",    u"dows",  u"\\"};
// The empty entry has to stay first: RandomLine skips index 0 to be sure of a real extension,
// while the file names draw from the whole table.
const char16_t* const kExtensions[] = {u"", u".dll", u".DLL", u".sys", u".txt", u".a", u".中", u".docx", u".b\\c"};
const char16_t* const kWords[] = {u"a",     u"ab",    u"spool", u"driver", u"micro", u"soft",  u"中",  u"文件",
                                  u"bao",   u"bb",    u"baobiao", u"bbiao", u"x",    u"a*",    u"*b",  u"s?ool",
                                  u"*",     u"32",    u"win",   u"sys",    u"A",     u"ä",     u"1 a", u"microsoft"};
const char16_t* const kRegexes[] = {u"^micro.*\\.dll$", u"spool|driver", u"(?i)SPOOL", u"soft.*sys", u"^a",
                                    u"b$",              u"文件",         u"[0-9]{2}",  u"(micro|spool)s?", u"a.b",
                                    u"\\.DLL$",         u"biao\\b",      u"x|1",       u"^(ab)+$",
                                    u"^Spool",          u"^micros?oft", u"^win\\.dll",  u"^micro.*\\.DLL$",
                                    u"^.*$",            u"^a.*b$",      u"^bao.*\\.sys$"};

// Joins 1 to pieces entries of kPieces, so a name is never empty. pieces must be at least 1, as it
// is the divisor of the modulo.
u16string RandomName(std::mt19937& rng, int pieces) {
    u16string s;
    for (int i = 1 + static_cast<int>(rng() % pieces); i > 0; --i) s += kPieces[rng() % std::size(kPieces)];
    return s;
}

// Of eight draws two give a path word, one a quoted phrase and five a plain word or glob. dirNames
// must not be empty. Path words are cut from real folder names so that many of them find
// something.
u16string RandomTerm(std::mt19937& rng, const std::vector<u16string>& dirNames) {
    u16string t;
    switch (rng() % 8) {
        case 0:
        case 1: {  // a path word: a folder's name, its end or its start, and more
            const u16string& d = dirNames[rng() % dirNames.size()];
            // The cut may equal the length, which leaves an empty part, and the term then begins
            // with its backslash.
            const size_t cut = rng() % (d.size() + 1);
            t = rng() % 2 ? d.substr(cut) : d;
            t += u"\\";
            if (rng() % 2) t += dirNames[rng() % dirNames.size()].substr(0, 1 + rng() % 3);
            if (rng() % 3 == 0) t = u"\\" + t;
            if (rng() % 6 == 0) t += u"*";
            break;
        }
        case 2:
            t = u"\"" + u16string(kWords[rng() % std::size(kWords)]) + u" " + kWords[rng() % std::size(kWords)] + u"\"";
            break;
        default:
            t = kWords[rng() % std::size(kWords)];
    }
    // Put in front last, so that it negates the whole term, whether phrase or path word, and not
    // just a part of it.
    if (rng() % 4 == 0) t = u"!" + t;
    return t;
}

// One line in six is a lone regex, returned at once so that no further term or extension is mixed
// into its pattern. The others have one to three groups parted by spaces, each a term followed by
// alternatives for as long as an even draw allows.
u16string RandomLine(std::mt19937& rng, const std::vector<u16string>& dirNames) {
    if (rng() % 6 == 0) return u"regex:" + u16string(kRegexes[rng() % std::size(kRegexes)]);
    u16string line;
    for (int g = 1 + static_cast<int>(rng() % 3); g > 0; --g) {
        line += RandomTerm(rng, dirNames);
        while (rng() % 2 == 0) line += u"|" + RandomTerm(rng, dirNames);
        line += u" ";
    }
    // Without the trailing space an added extension joins the last term: spool|driver becomes
    // spool|driver.dll, not a separate word .dll.
    line.pop_back();
    // With nine entries the index runs from 1 to 8, which leaves out the empty one.
    if (rng() % 5 == 0) line += kExtensions[1 + rng() % (std::size(kExtensions) - 1)];
    return line;
}

TEST_F(LanguageFastTest, RandomLinesOverRandomTreesGiveTheStraightforwardResults) {
    // A fixed seed, so a failing round comes back with the same tree and the same line on the next
    // run.
    std::mt19937 rng(29);
    std::vector<DirRecord*> dirs = {index.AddRoot(2), index.AddRoot(3)};
    std::vector<u16string> dirNames = {u"C:", u"D:"};
    for (int i = 0; i < 300; ++i) {
        const u16string name = RandomName(rng, 3);
        // The parent is drawn from the folders made so far, so the tree has no loops and its depth
        // varies from branch to branch.
        dirs.push_back(index.AddDir(dirs[rng() % dirs.size()], name));
        dirNames.push_back(name);
    }
    for (int i = 0; i < 3000; ++i) {
        u16string name = RandomName(rng, 5);
        if (rng() % 10 == 0) name += u16string(30 + rng() % 40, u'q');  // past one vector step
        index.AddFile(dirs[rng() % dirs.size()], name + kExtensions[rng() % std::size(kExtensions)]);
    }
    size_t found = 0;
    for (int round = 0; round < 1200; ++round) {
        const u16string line = RandomLine(rng, dirNames);
        QueryOptions options;
        options.caseSensitive = rng() % 3 == 0;
        options.pinyin = rng() % 2 == 0;
        options.searchFolders = rng() % 4 != 0;
        // Files can be off only while folders are on, so no round searches for nothing at all.
        options.searchFiles = !options.searchFolders || rng() % 4 != 0;
        const PassSettings passes{static_cast<int>(1 + rng() % 4), 0};
        // Stops at the first mismatch, since later rounds over the same tree would mostly repeat
        // it.
        ASSERT_TRUE(SameResults(line, options, passes, &found));
    }
    // Over 1200 rounds this asks for more than 83 records per line on average.
    EXPECT_GT(found, 100000u);  // the lines find plenty: the comparison is not of empty lists
}

// ---- Each route over names that lie back to back in list order. ----

// Names that sort by their counter whatever the case mode, so the list
// order is the order of allocation and the scans meet long stretches of
// records back to back.
u16string CountedName(int counter, const u16string& rest) {
    // Fills the digits from the right: 37 becomes 00037 and 0 stays 00000. Only five digits are
    // kept, so counters have to stay below 100000 for names to be distinct and in order; the
    // callers stay below 4000.
    u16string digits = u"00000";
    for (int i = 4; i >= 0 && counter > 0; --i, counter /= 10) digits[static_cast<size_t>(i)] = u'0' + counter % 10;
    return digits + rest;
}

const char16_t* const kAsciiWords[] = {u"spool", u"Driver", u"micro", u"soft", u"win", u"32", u"a", u"bao", u"bb"};

// One line of the given route: OR of 1..4 words, NOT with 1..3 negatives,
// a path word of 1..3 parts with a backslash at either end or none, an
// anchored regex with or without an extension, a pinyin word.
u16string RouteLine(std::mt19937& rng, int route, const std::vector<u16string>& dirNames) {
    // Holds the generator by reference, so each word moves on the same sequence as the rest of the
    // line.
    auto word = [&rng] { return u16string(kAsciiWords[rng() % std::size(kAsciiWords)]); };
    u16string line;
    switch (route) {
        case 0:
            line = word();
            for (int i = static_cast<int>(rng() % 4); i > 0; --i) line += u"|" + word();
            break;
        case 1:
            // One line in four has no positive word and consists of negatives alone. It then
            // starts with the space of its first negative, which is cut off below; at least one
            // negative is added, so the line is not empty there.
            line = rng() % 4 ? word() : u16string();
            for (int i = 1 + static_cast<int>(rng() % 3); i > 0; --i) line += u" !" + word();
            if (line[0] == u' ') line.erase(0, 1);
            break;
        case 2: {
            const int parts = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < parts; ++i) {
                const u16string& d = dirNames[rng() % dirNames.size()];
                // A part is a whole folder name or its end (the first) or start (the last).
                u16string part = d;
                // The modulo needs a folder name of at least one unit, and since the cut stays
                // below its length, at least one unit is left.
                if (i == 0 && rng() % 2) part = d.substr(rng() % d.size());
                // Starts again from the whole name. With a single part both draws can apply, and
                // the start then replaces the end that was cut before.
                if (i == parts - 1 && rng() % 2) part = d.substr(0, 1 + rng() % d.size());
                line += (i > 0 ? u"\\" : u"") + part;
            }
            // A single part has no inner backslash, so it gets one in front to make sure the line
            // is a path word.
            if (parts == 1 || rng() % 3 == 0) line = u"\\" + line;
            if (rng() % 3 == 0) line += u"\\";
            if (rng() % 4 == 0) line += u" " + word();
            break;
        }
        case 3: {
            static const char16_t* const kTails[] = {u".*\\.dll$", u".*", u"", u"[a-z]*\\.sys$", u".*\\.DLL$"};
            // Counter 37 cut to three digits gives regex:^000 and a tail. Short cuts fit long
            // stretches of the list, while all five digits fit the names of one counter.
            line = u"regex:^" + CountedName(static_cast<int>(rng() % 40), u"").substr(0, 1 + rng() % 5) +
                   kTails[rng() % std::size(kTails)];
            // File names in this test begin with five digits, so this is a prefix that none of
            // them has.
            if (rng() % 3 == 0) line = u"regex:^micro.*\\.dll$";
            break;
        }
        // Takes every route number above 3. These words are meant for pinyin matching, so the
        // caller turns that option on for route 4.
        default: {
            static const char16_t* const kPinyin[] = {u"baobiao", u"bb", u"wenjian", u"wj", u"bao", u"biao", u"wenj"};
            line = kPinyin[rng() % std::size(kPinyin)];
            if (rng() % 3 == 0) line += u"|" + word();
            break;
        }
    }
    return line;
}

TEST_F(LanguageFastTest, EachRouteOverNamesBackToBackGivesTheStraightforwardResults) {
    for (const bool mixed : {false, true}) {
        // The second pass needs an empty index as well, and SetUp runs only once per test. The
        // record numbers simply go on from the first pass.
        ResetIndexAndSearch();
        std::mt19937 rng(mixed ? 41 : 43);
        const char16_t* const asciiPieces[] = {u"spool", u"Driver", u"micro", u"soft", u"win", u"dows", u"32",
                                               u"a",     u"SYS",    u"bao",   u"biao", u"_",   u" ",    u"\\"};
        const char16_t* const otherPieces[] = {u"报表", u"文件", u"中", u"ä"};
        // In the ASCII pass the first operand is false, so otherPieces is never used. In the mixed
        // pass about one piece in five comes from it.
        auto piece = [&] {
            return mixed && rng() % 5 == 0 ? otherPieces[rng() % std::size(otherPieces)]
                                           : asciiPieces[rng() % std::size(asciiPieces)];
        };
        std::vector<DirRecord*> dirs = {index.AddRoot(2)};
        std::vector<u16string> dirNames = {u"C:"};
        for (int i = 0; i < 200; ++i) {
            u16string rest;
            for (int p = 1 + static_cast<int>(rng() % 2); p > 0; --p) rest += piece();
            // About a third of the folders carry a counter, so some sort in order of creation
            // while the others are spread by their text.
            const u16string name = rng() % 3 ? rest : CountedName(i, rest);
            dirs.push_back(index.AddDir(dirs[rng() % dirs.size()], name));
            dirNames.push_back(name);
        }
        const char16_t* const extensions[] = {u"", u".dll", u".DLL", u".sys", u".txt", u".b\\c", u".中"};
        for (int i = 0; i < 4000; ++i) {
            u16string rest;
            for (int p = 1 + static_cast<int>(rng() % 4); p > 0; --p) rest += piece();
            if (rng() % 8 == 0) rest += u16string(20 + rng() % 50, u'q');  // past a vector step
            // The extension that is not ASCII stands last, so a modulo of 6 leaves it out and
            // keeps the first pass free of such names.
            index.AddFile(dirs[rng() % dirs.size()], CountedName(i, rest) + extensions[rng() % (mixed ? 7 : 6)]);
        }
        size_t found = 0;
        for (int round = 0; round < 500; ++round) {
            // The five routes take turns, which gives each of them 100 rounds per pass.
            const int route = round % 5;
            const u16string line = RouteLine(rng, route, dirNames);
            QueryOptions options;
            options.caseSensitive = rng() % 3 == 0;
            options.pinyin = route == 4 || rng() % 2 == 0;
            options.searchFolders = rng() % 4 != 0;
            // Unlike the other tests, this one also varies the third setting, from 1 to 700.
            const PassSettings passes{static_cast<int>(1 + rng() % 4), 0, static_cast<uint32_t>(1 + rng() % 700)};
            ASSERT_TRUE(SameResults(line, options, passes, &found)) << (mixed ? " (mixed names)" : " (ASCII names)");
        }
        // Counted for each pass on its own, so neither can lean on the other; over 500 rounds it
        // asks for more than 100 records per line on average.
        EXPECT_GT(found, 50000u);  // the lines find plenty: the comparison is not of empty lists
    }
}

// Where the expression is only its two ends, they decide as RE2 does.
TEST(RegexPrefilterTest, EndsDecideAsTheExpression) {
    struct Case {
        const char16_t* pattern;
        bool decides;
    };
    // The expected true rows have the form ^, literal text, one .*, literal text, $, where either
    // text may be empty and an escaped sign counts as literal. Anything else must be refused, even
    // ^a.*.*b$, which accepts the same names as ^a.*b$.
    const Case cases[] = {
        {u"^micro.*\\.dll$", true}, {u"^.*$", true},        {u"^a.*$", true},        {u"^.*b$", true},
        {u"^a\\.b.*c\\$$", true},  {u"^ab*.*c$", false},   {u"^a.*b*$", false},     {u"^a.*.*b$", false},
        {u"^a.+b$", false},        {u"a.*b$", false},      {u"^a.*b", false},       {u"^a.*b$|c", false},
        {u"^a.*[b]$", false},      {u"^a.*\\db$", false}, {u"^(a).*b$", false},    {u"^a.*b$x", false},
    };
    // Near misses for the patterns above: micro.dl lacks the last letter, microdll the dot, and
    // a.b$ the c before the dollar sign. Upper-case twins separate the two case modes.
    const char* const names[] = {"micro.dll", "MICRO.DLL", "micro.dl", "microdll", "micro\n.dll", ".dll", "a", "b",
                                 "ab",        "a.bc$",     "A.BC$",    "a.b$",     "aXc",        "",     "a\nb", "acb"};
    for (const Case& c : cases) {
        for (const bool caseSensitive : {false, true}) {
            RegexPrefilter filter;
            filter.Build(c.pattern, caseSensitive);
            EXPECT_EQ(filter.EndsDecide(), c.decides) << Utf16ToUtf8(c.pattern);
            // Where the ends do not decide, EndsMatch has no answer to compare, so such a pattern
            // is finished here.
            if (!filter.EndsDecide()) continue;
            NameRegex regex;
            ASSERT_TRUE(regex.Compile(c.pattern, caseSensitive));
            for (const char* name : names) {
                const std::string_view text(name);
                // The ends of micro\n.dll fit the first pattern, yet whether the .* between them
                // may cross a line break is a question the ends cannot answer.
                if (text.find('\n') != std::string_view::npos) continue;  // left to RE2
                EXPECT_EQ(filter.EndsMatch(text), regex.MatchesUtf8(text))
                    << Utf16ToUtf8(c.pattern) << " on " << name << (caseSensitive ? " case" : "");
            }
        }
    }
}

// The prefilter never turns away a name the expression matches.
TEST(RegexPrefilterTest, NeverTurnsAwayAMatch) {
    struct Case {
        const char16_t* pattern;
        bool filters;  // whether it can turn any name away at all
    };
    // A pattern can filter only on text that each match must contain. In (abc)?x the word is
    // optional, and in ^a|x the anchor binds just one branch. Length counts too: ab alone is
    // expected to give no filter and abc is, while the two letters of ^mi are enough because they
    // are tied to the start.
    const Case cases[] = {
        {u"^micro.*\\.dll$", true}, {u"spool|driver", true}, {u"(?i)SPOOL", true},   {u"abc", true},
        {u".", false},              {u"a|b", false},         {u"(abc)?x", false},   {u"[0-9]+", false},
        {u"(spool|drv)er", true},   {u"ab", false},          {u"(?i)ſpool", true},
        {u"^mi", true},             {u"^MICRO", true},       {u"^mic?ro", true},    {u"^a|x", false},
        {u"^\\.x", true},         {u"^\\dx", false},     {u"^(ab)", false},     {u"^sp{1}", true},
    };
    const char* const names[] = {"micro.dll", "MICROSOFT.DLL", "x.dll", "spooler", "Driver", "abc", "ABC", "ab",
                                 "x",         "",              "drver", "spooldll", "SPOOL", "mi", "mro", ".x",
                                 "1x",        "abab",          "sp",    "Mic"};
    for (const Case& c : cases) {
        for (const bool caseSensitive : {false, true}) {
            RegexPrefilter filter;
            const bool built = filter.Build(c.pattern, caseSensitive);
            // The expected value is the same in both case modes, so letter case must not decide
            // whether a filter can be built.
            EXPECT_EQ(built, c.filters) << Utf16ToUtf8(c.pattern);
            NameRegex regex;
            ASSERT_TRUE(regex.Compile(c.pattern, caseSensitive));
            int turnedAway = 0;
            for (const char* name : names) {
                // MayMatch takes the name in both forms. Only A to Z are lowered, by adding 32, so
                // MICROSOFT.DLL becomes microsoft.dll and all other bytes stay as they are.
                std::string lowered = name;
                for (char& ch : lowered)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
                const bool may = filter.MayMatch(name, lowered);
                // Checked in one direction only. A filter may let through a name that the
                // expression then rejects, which costs time but no result; turning away a match
                // would lose one.
                if (regex.MatchesUtf8(name)) {
                    EXPECT_TRUE(may) << Utf16ToUtf8(c.pattern) << " on " << name;
                }
                turnedAway += !may;
            }
            // A filter that let everything through would pass the check above, so one that says it
            // was built must turn away at least one of the 20 names.
            if (built) {
                EXPECT_GT(turnedAway, 0) << Utf16ToUtf8(c.pattern);
            }
        }
    }
}

}  // namespace
