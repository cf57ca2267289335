// Differential test of the query language: random lines with either words,
// quotes, negations, path words, regular expressions and pinyin words over
// names with and without ideographs and long extensions, the window's
// search against a reference written from the rules alone; and the
// journal's single-name test, which must never miss a name the full pass
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "search/pinyin_table.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;

// Folds ASCII letters alone: "A" becomes "a", while "Ä" and "ä" stay different units even when
// case is ignored.
char16_t FoldUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
u16string Fold(u16string s) {
    for (char16_t& c : s) c = FoldUnit(c);
    return s;
}

// "*" any run, "?" one unit.
bool RefGlob(const u16string& p, const u16string& s) {
    // ok[i][j] says whether the first i units of p match the first j units of s, so the last cell
    // demands a match of the whole name. For "a*" on "ab", ok[1][1] holds, ok[2][1] follows with
    // an empty run, and ok[2][2] extends that run by "b".
    std::vector<std::vector<bool>> ok(p.size() + 1, std::vector<bool>(s.size() + 1, false));
    ok[0][0] = true;
    for (size_t i = 1; i <= p.size(); ++i) {
        // An empty text is matched by nothing but stars, so column 0 stays true only along a
        // leading run of them.
        if (p[i - 1] == u'*') ok[i][0] = ok[i - 1][0];
        for (size_t j = 1; j <= s.size(); ++j)
            ok[i][j] = p[i - 1] == u'*' ? ok[i - 1][j] || ok[i][j - 1]
                                        : ok[i - 1][j - 1] && (p[i - 1] == u'?' || p[i - 1] == s[j - 1]);
    }
    return ok[p.size()][s.size()];
}

// A word with wildcards must cover the whole text, a plain one may sit anywhere in it: "a?" passes
// "ab" but not "xab", while "ab" passes both.
bool RefWord(const u16string& word, const u16string& text) {
    if (word.find_first_of(u"*?") != u16string::npos) return RefGlob(word, text);
    return text.find(word) != u16string::npos;
}

// Guards RefPinyin, which narrows each unit to a char and would garble anything beyond ASCII. An
// empty word is refused too.
bool AllLetters(const u16string& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

// The ways one reading may be typed: whole, or its initial (one letter, or
// zh/ch/sh).
std::vector<std::string> Spellings(const std::string& reading) {
    // "zhong" gives "zhong", "z" and "zh". A one-letter reading gives the same spelling twice,
    // which costs a repeated try and changes no answer.
    std::vector<std::string> out = {reading, reading.substr(0, 1)};
    if (reading.size() > 2 && reading[1] == 'h' && std::string("zcs").find(reading[0]) != std::string::npos)
        out.push_back(reading.substr(0, 2));
    return out;
}

// word spelt from name[j] on; the last ideograph may also be any start of
// one of its readings.
bool RefSpellsFrom(const u16string& name, size_t j, const std::string& word) {
    // Tested before the end of the name, so a word used up exactly by the last unit still passes.
    if (word.empty()) return true;
    if (j >= name.size()) return false;
    const PinyinTable& table = EmbeddedPinyinTable();
    for (const uint16_t id : table.Readings(name[j])) {
        const std::string reading(table.Syllable(id));
        // Covers the unfinished last syllable: for "wenj" on 文件, "wen" is taken by the first
        // ideograph and the remaining "j" begins "jian".
        if (reading.compare(0, word.size(), word) == 0) return true;
        // Tries each spelling and backtracks, since a longer first bite can leave a rest that the
        // next ideograph cannot spell. Each step moves one unit on, so the depth is bounded by the
        // name's length.
        for (const std::string& s : Spellings(reading))
            if (word.compare(0, s.size(), s) == 0 && RefSpellsFrom(name, j + 1, word.substr(s.size()))) return true;
    }
    return false;
}

bool RefPinyin(const u16string& name, const u16string& word) {
    std::string lower;
    for (char16_t c : word) lower += static_cast<char>(FoldUnit(c));
    for (size_t j = 0; j < name.size(); ++j)
        if (RefSpellsFrom(name, j, lower)) return true;
    return false;
}

// Regular expressions over ASCII pieces: each name unit becomes one byte,
// non-ASCII units bytes of 0x80 and up that no piece names, so "." takes
// one unit as RE2 takes one character.
std::string OneBytePerUnit(const u16string& s) {
    // The position in this list picks the byte: ä becomes 0x80, 中 0x82. A unit missing from the
    // list gives npos % 64 = 63, thus 0xBF, so new name pieces should be added here to stay
    // distinct.
    static const u16string kOthers = u"äÄ中文件报告行银ア";
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : static_cast<char>(0x80 + kOthers.find(c) % 64);
    return out;
}

// The text is stored without its quotes and without the leading "!"; a term with a backslash is
// matched against the path instead of the name.
struct RefTerm {
    u16string text;
    bool negated = false;
    bool path = false;
};

// Every group must pass, and a group passes when one of its terms does. A cleared line shows
// nothing, whatever the other fields hold.
struct RefLine {
    bool regex = false;
    std::string expression;
    bool cleared = false;
    bool hasFilter = false;
    std::set<u16string> extensions;
    std::vector<std::vector<RefTerm>> groups;
};

// The answer depends on what the extension table holds at the time of the call, so the corpus must
// be in the index before a line is parsed.
bool KnownExtension(const u16string& text) {
    u16string probe = Fold(text);
    return ExtensionTable.Find(probe.data(), int(probe.size())) >= 0;
}

RefLine ParseRef(const u16string& typed) {
    RefLine q;
    const size_t first = typed.find_first_not_of(u' ');
    // Leading spaces are skipped, but everything after the colon, spaces included, belongs to the
    // expression. The narrowing to char relies on expressions being ASCII, as those in kRegexes
    // are.
    if (first != u16string::npos && typed.compare(first, 6, u"regex:") == 0) {
        q.regex = true;
        const u16string rest = typed.substr(first + 6);
        for (char16_t c : rest) q.expression += static_cast<char>(c);
        // An empty expression would match every name; here it shows nothing instead.
        q.cleared = rest.empty();
        return q;
    }
    u16string name = typed;
    const size_t dot = name.rfind(u'.');
    if (dot != u16string::npos) {
        const u16string tail = name.substr(dot + 1);
        const bool operatorFree = tail.find_first_of(u"|\"\\") == u16string::npos;
        // A tail of up to three units is cut off as a filter even when unknown; a longer one must
        // be a single known extension, or it stays part of the words. In "a." the tail is empty:
        // the dot goes and no filter is set.
        if (operatorFree && (tail.size() <= 3 || (tail.find(u' ') == u16string::npos && KnownExtension(tail)))) {
            name.resize(dot);
            u16string word;
            // The added space flushes the last extension through the same branch as the others.
            for (char16_t c : tail + u' ') {
                if (c != u' ') {
                    word += c;
                    continue;
                }
                if (word.empty()) continue;
                // Set for unknown extensions as well, so that a filter naming no known one clears
                // the line below instead of being ignored.
                q.hasFilter = true;
                if (KnownExtension(word)) q.extensions.insert(Fold(word));
                word.clear();
            }
            if (q.hasFilter && q.extensions.empty()) q.cleared = true;
        }
    }
    std::vector<RefTerm> group;
    RefTerm term;
    bool inQuotes = false, wordStart = true;
    // Empty terms, as from doubled spaces or "a||b", are dropped silently; the reset afterwards
    // keeps a negation from leaking into the next term.
    auto endTerm = [&] {
        if (!term.text.empty()) {
            term.path = term.text.find(u'\\') != u16string::npos;
            group.push_back(term);
        } else if (term.negated) {
            q.cleared = true;  // "!" with nothing after it
        }
        term = RefTerm();
        wordStart = true;
    };
    for (char16_t c : name) {
        if (inQuotes) {
            // Spaces, "|" and "!" are plain text within quotes, and a quote left open runs to the
            // end of the name part.
            if (c == u'"') inQuotes = false; else term.text += c;
            continue;
        }
        if (c == u'"') {
            inQuotes = true;
            wordStart = false;
        } else if (c == u' ' || c == u'|') {
            endTerm();
            // A "|" ends the term but leaves the group open, a space closes both: "a|b c" gives
            // the groups {a, b} and {c}.
            if (c == u' ' && !group.empty()) {
                q.groups.push_back(group);
                group.clear();
            }
        } else if (c == u'!' && wordStart) {
            // Only the first "!" of a word negates. "!!a" is the negated text "!a", and "a!b" is
            // plain text.
            term.negated = true;
            wordStart = false;
        } else {
            term.text += c;
            wordStart = false;
        }
    }
    endTerm();
    if (!group.empty()) q.groups.push_back(group);
    // A filter alone is not enough: ".docx" leaves no word before the dot, so the line is cleared.
    if (q.groups.empty()) q.cleared = true;
    return q;
}

struct Object {
    u16string base;   // the name a word reads
    u16string whole;  // name and (folded) extension
    u16string path;   // folder path and whole name
};

bool RefPasses(const RefLine& q, const Object& o, bool caseSensitive, bool pinyin) {
    // A regular expression reads the name with its extension; paths, pinyin and groups play no
    // part.
    if (q.regex) {
        auto flags = std::regex::ECMAScript;
        if (!caseSensitive) flags |= std::regex::icase;
        return std::regex_search(OneBytePerUnit(o.whole), std::regex(q.expression, flags));
    }
    const u16string base = caseSensitive ? o.base : Fold(o.base);
    const u16string path = caseSensitive ? o.path : Fold(o.path);
    for (const auto& group : q.groups) {
        bool any = false;
        for (const RefTerm& t : group) {
            const u16string word = caseSensitive ? t.text : Fold(t.text);
            // Pinyin is tried on name words alone and ignores letter case even in a case-sensitive
            // search, as RefPinyin folds the word itself.
            bool passes = t.path ? RefWord(word, path)
                                 : RefWord(word, base) || (pinyin && AllLetters(t.text) && RefPinyin(o.base, t.text));
            // Negation flips the whole result, pinyin included: "!wj" rejects a name that merely
            // spells "wj".
            any = any || passes != t.negated;
        }
        if (!any) return false;
    }
    return true;
}

// ---- Random corpus and lines. ----

const char16_t* const kNamePieces[] = {u"a", u"b", u"ab", u"A", u"x", u"中", u"文件", u"报告", u"行", u"银行",
                                       u"ä", u"!", u" ", u"_", u"1", u"wj", u"bao", u"zh"};
// Shared by names and lines. "ab" has no dot, so it lengthens the last word instead of making an
// extension.
const char16_t* const kExtensions[] = {u"", u".a", u".b", u"ab", u".docx", u".json", u".DOCX", u".txt", u".jpeg"};

u16string RandomName(std::mt19937& rng, int pieces) {
    u16string s;
    for (int i = 1 + rng() % pieces; i > 0; --i) s += kNamePieces[rng() % std::size(kNamePieces)];
    return s;
}

const char16_t* const kWords[] = {u"a", u"b", u"ab", u"A", u"x", u"a*", u"*b", u"a?", u"中", u"文件", u"wj", u"wenj",
                                  u"bao", u"bg", u"xing", u"hang", u"yh", u"zh", u"ä", u"1", u"*"};
const char16_t* const kRegexes[] = {u"^a", u"b$", u"a.b", u"[ab]x", u"(a|x)b", u"\\.docx$", u"ab*a", u"^.{2}$",
                                    u"x|1", u"A"};

u16string RandomTerm(std::mt19937& rng, const std::vector<u16string>& dirNames) {
    u16string t;
    switch (rng() % 8) {
        case 0:  // a path word
            // Folder names may hold spaces or "!", which then act as operators in the line. That
            // is fine, as both sides parse the same typed text.
            t = dirNames[rng() % dirNames.size()] + u"\\";
            if (rng() % 2) t += kWords[rng() % std::size(kWords)];
            break;
        case 1:
            t = u"\"" + u16string(kWords[rng() % std::size(kWords)]) + u" " + kWords[rng() % std::size(kWords)] + u"\"";
            break;
        default:
            t = kWords[rng() % std::size(kWords)];
    }
    if (rng() % 4 == 0) t = u"!" + t;
    return t;
}

u16string RandomLine(std::mt19937& rng, const std::vector<u16string>& dirNames) {
    if (rng() % 8 == 0) return u"regex:" + u16string(kRegexes[rng() % std::size(kRegexes)]);
    u16string line;
    for (int g = 1 + rng() % 3; g > 0; --g) {
        line += RandomTerm(rng, dirNames);
        while (rng() % 3 == 0) line += u"|" + RandomTerm(rng, dirNames);
        line += u" ";
    }
    // Without the trailing space an appended piece joins the last word: "x" and "ab" make "xab",
    // not two words.
    line.pop_back();
    if (rng() % 4 == 0) line += kExtensions[rng() % std::size(kExtensions)];
    return line;
}

TEST(LanguageOracleTest, RandomLinesAgreeWithTheReference) {
    ResetIndexAndSearch();
    // The fixed seed makes failures repeatable. One more draw anywhere shifts every later name and
    // line.
    std::mt19937 rng(16);
    TestIndex index;
    std::vector<DirRecord*> dirs = {index.AddRoot(2)};
    // dirs, dirObjects and dirPaths run in parallel by index, while dirNames leaves out the root.
    // dirPaths entries end in a backslash, ready for a child's name.
    std::vector<Object> dirObjects = {{u"C:", u"C:", u"C:"}};
    std::vector<u16string> dirPaths = {u"C:\\"};
    std::vector<u16string> dirNames;
    for (int i = 0; i < 150; ++i) {
        const size_t parent = rng() % dirs.size();
        const u16string name = RandomName(rng, 3);
        dirs.push_back(index.AddDir(dirs[parent], name));
        // A folder's own path has no final backslash, so the word "ab\" finds what lies below a
        // folder "ab", not that folder by its own name.
        dirObjects.push_back({name, name, dirPaths[parent] + name});
        dirPaths.push_back(dirPaths[parent] + name + u"\\");
        dirNames.push_back(name);
    }
    std::vector<FileRecord*> files;
    std::vector<Object> fileObjects;
    std::vector<u16string> fileExtensions;  // folded, "" for none
    std::vector<bool> fileHasExtension;
    for (int i = 0; i < 1500; ++i) {
        const size_t parent = rng() % dirs.size();
        const u16string name = RandomName(rng, 4) + kExtensions[rng() % std::size(kExtensions)];
        files.push_back(index.AddFile(dirs[parent], name));
        u16string base, extension;
        const bool has = SplitExtension(name, &base, &extension);
        // With the extension folded, even a case-sensitive "\.docx$" finds a file added as
        // ".DOCX".
        const u16string whole = has ? base + u"." + Fold(extension) : name;
        fileObjects.push_back({base, whole, dirPaths[parent] + whole});
        fileExtensions.push_back(Fold(extension));
        fileHasExtension.push_back(has);
    }

    TestWindow window;
    int nonEmpty = 0;
    for (int round = 0; round < 1500; ++round) {
        const u16string typed = RandomLine(rng, dirNames);
        const bool caseSensitive = rng() % 3 == 0;
        const bool pinyin = rng() % 2 == 0;
        window.options().caseSensitive = caseSensitive;
        window.options().pinyin = pinyin;
        window.session.optionRefresh = true;
        window.SearchFor(typed);

        const RefLine q = ParseRef(typed);
        std::vector<void*> wantDirs, wantFiles;
        if (!q.cleared) {
            // An extension filter rules out all folders.
            if (!q.hasFilter)
                for (size_t i = 0; i < dirs.size(); ++i)
                    if (RefPasses(q, dirObjects[i], caseSensitive, pinyin)) wantDirs.push_back(dirs[i]);
            for (size_t i = 0; i < files.size(); ++i) {
                if (q.hasFilter && (!fileHasExtension[i] || !q.extensions.count(fileExtensions[i]))) continue;
                if (RefPasses(q, fileObjects[i], caseSensitive, pinyin)) wantFiles.push_back(files[i]);
            }
        }
        const std::string what = "line \"" + Utf16ToUtf8(typed) + "\"" + (caseSensitive ? " case" : "") +
                                 (pinyin ? " pinyin" : "");
        std::vector<void*> gotDirs, gotFiles;
        for (uint32_t i = 0; i < DirResults.GetCount(); ++i) gotDirs.push_back(DirResults.GetAt(i));
        for (uint32_t i = 0; i < FileResults.GetCount(); ++i) gotFiles.push_back(FileResults.GetAt(i));
        // Sorting by address compares the results without regard to order; a record shown twice
        // still fails.
        std::sort(gotDirs.begin(), gotDirs.end());
        std::sort(gotFiles.begin(), gotFiles.end());
        std::sort(wantDirs.begin(), wantDirs.end());
        std::sort(wantFiles.begin(), wantFiles.end());
        ASSERT_EQ(gotDirs, wantDirs) << what << " (folders)";
        ASSERT_EQ(gotFiles, wantFiles) << what << " (files)";
        if (!wantDirs.empty() || !wantFiles.empty()) ++nonEmpty;

        // The journal's test never misses what the pass shows.
        for (void* d : wantDirs) {
            const Object& o = dirObjects[std::find(dirs.begin(), dirs.end(), d) - dirs.begin()];
            // Checks one direction only: a name the search shows must be accepted, but accepting
            // one it does not show is no failure.
            ASSERT_TRUE(window.shown->MayShow(true, o.whole.data(), int(o.whole.size()))) << what;
        }
        // At most 20 files per line, since each lookup walks the file list.
        for (size_t k = 0; k < wantFiles.size() && k < 20; ++k) {
            const size_t i = std::find(files.begin(), files.end(), wantFiles[k]) - files.begin();
            const u16string& whole = fileObjects[i].whole;
            ASSERT_TRUE(window.shown->MayShow(false, whole.data(), int(whole.size()))) << what;
        }
    }
    // Keeps the test from passing on empty results: over 500 of the 1500 lines must find
    // something.
    EXPECT_GT(nonEmpty, 500);
    ResetIndexAndSearch();
}

}  // namespace
