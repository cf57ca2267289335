// The query line: cutting it at the edit box's limit, cutting off the
// extension part, looking the extension words up, and the companion's
// extension query.
#include "search/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/extension_table.h"
#include "search/search_session.h"

namespace {

using std::u16string;

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override { ExtensionTable.ResetToBuiltIns(); }
};

Query Typed(const u16string& text) { return ParseQuery(text, QueryOptions{}); }

TEST_F(QueryTest, SplitsOffAShortExtensionPart) {
    struct Row {
        const char16_t* typed;
        const char16_t* name;
        const char16_t* extension;
    };
    const Row rows[] = {
        {u"report.doc", u"report", u"doc"},
        {u"report.docx", u"report.docx", u""},  // four letters the table does not hold: not split
        {u"a.b.c", u"a.b", u"c"},
        {u"abc.", u"abc", u""},
        {u".txt", u"", u"txt"},
        {u"*.txt", u"*?", u"txt"},  // the lone star becomes "*?"
        {u"*", u"*?", u""},
        {u"**", u"*?", u""},       // so do stars alone
        {u"* **", u"*?", u""},
        {u"**.txt", u"*?", u"txt"},
        {u"notes.t x", u"notes", u"t x"},
        {u"x.中文", u"x", u"中文"},
        {u"", u"", u""},
        {u"   ", u"   ", u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.typed, r.typed + u16string(r.typed).size())));
        const Query q = Typed(r.typed);
        EXPECT_EQ(q.nameText, u16string(r.name));
        EXPECT_EQ(q.extensionPart, u16string(r.extension));
    }
}

// A longer tail is the extension part exactly when the table knows it and
// it holds no space; otherwise the line stays whole.
TEST_F(QueryTest, SplitsOffAKnownLongExtension) {
    for (const char16_t* known : {u"docx", u"json", u"jpeg", u"html"}) {
        u16string text(known);
        ASSERT_GE(ExtensionTable.FindOrAdd(text.data(), int(text.size())), 0);
    }
    struct Row {
        const char16_t* typed;
        const char16_t* name;
        const char16_t* extension;
        bool filterHoldsAnId;
    };
    const Row rows[] = {
        {u"report.docx", u"report", u"docx", true},
        {u"*.json", u"*?", u"json", true},
        {u".JSON", u"", u"JSON", true},  // found without regard to case, kept as typed
        {u"index.html", u"index", u"html", true},
        {u"photo.jpeg", u"photo", u"jpeg", true},
        {u"report.docz", u"report.docz", u"", false},  // unknown: the line stays whole
        {u"a.docx b", u"a.docx b", u"", false},        // the tail holds a space
        {u"x.doc", u"x", u"doc", false},               // short tails split as before
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.typed, r.typed + u16string(r.typed).size())));
        const Query q = Typed(r.typed);
        EXPECT_EQ(q.nameText, u16string(r.name));
        EXPECT_EQ(q.extensionPart, u16string(r.extension));
        EXPECT_EQ(!q.extensionIds.empty(), r.filterHoldsAnId);
    }
}

TEST_F(QueryTest, ExtensionChangedTracksTheExtensionPart) {
    struct Step {
        const char16_t* typed;
        int changed;
    };
    const Step steps[] = {
        {u"notes", 0},     {u"notes.txt", 1}, {u"notes.txt ", 1},  // "txt " is a different part
        {u"notes.txt", 1}, {u"other.txt", 0}, {u"notes", 1},       // no extension filter any more
        {u"notes", 0},     {u"a.TXT", 1},     {u"b.TXT", 0},
    };
    SearchSession session;
    COutVector dirs;
    COutVector files;
    for (const Step& s : steps) {
        RunSessionSearch(session, s.typed, SearchScope{}, dirs, files);
        EXPECT_EQ(session.extensionChanged, s.changed != 0)
            << std::string(s.typed, s.typed + u16string(s.typed).size());
    }
    // Find folds its argument, but the part stays as typed.
    EXPECT_EQ(session.query.extensionPart, u"TXT");
}

TEST_F(QueryTest, EditTextIsCutAt1023Units) {
    EXPECT_EQ(Typed(u16string(5000, u'k')).nameText.size(), size_t(kQueryUnits - 1));
    EXPECT_EQ(Typed(u16string(kQueryUnits + 10, u'z')).nameText.size(), size_t(kQueryUnits - 1));
    EXPECT_EQ(Typed(u16string(kQueryUnits - 1, u'z')).nameText.size(), size_t(kQueryUnits - 1));
    // The text ends at its first zero unit, as the box's text does.
    EXPECT_EQ(Typed(u16string(u"abc\0def.txt", 11)).nameText, u"abc");
    EXPECT_EQ(Typed(u16string(u"abc\0def.txt", 11)).extensionPart, u"");
    EXPECT_TRUE(Typed(u"").nameText.empty());
    EXPECT_FALSE(Typed(u"").CanMatch());
}

TEST_F(QueryTest, LooksUpExtensionWords) {
    char16_t txt[] = u"txt";
    char16_t doc[] = u"doc";
    const int32_t txtId = ExtensionTable.FindOrAdd(txt, 3);
    const int32_t docId = ExtensionTable.FindOrAdd(doc, 3);
    struct Row {
        const char16_t* text;
        bool anyWord;
        std::vector<int32_t> ids;
    };
    // The result says whether the text held a word at all, known or not: xyz gives true with no
    // ids. A repeated word counts once, at its first place, and tx does not match txt.
    const Row rows[] = {
        {u"", false, {}},
        {u"   ", false, {}},
        {u"txt", true, {txtId}},
        {u" TXT  doc ", true, {txtId, docId}},
        {u"doc txt doc", true, {docId, txtId}},
        {u"xyz", true, {}},
        {u"exe xyz lnk", true, {1, 3}},
        {u"tx", true, {}},
    };
    for (const Row& r : rows) {
        int32_t ids[MaxExtensionIds];
        int count = -1;
        EXPECT_EQ(LookUpExtensionWords(r.text, ids, MaxExtensionIds, &count), r.anyWord);
        // The count must be set even when the call returns false, because this range is built from
        // it.
        EXPECT_EQ(std::vector<int32_t>(ids, ids + count), r.ids);
    }
}

TEST_F(QueryTest, ExtensionIdsStopAtTheirCapacity) {
    // 70 known extensions named in one text: the first 64 are taken.
    u16string text;
    std::vector<int32_t> expected;
    for (int i = 0; i < 70; ++i) {
        // Gives 70 distinct names: 0 is aaq, 27 is bbq, 69 is crq.
        char16_t name[4] = {char16_t(u'a' + i / 26), char16_t(u'a' + i % 26), u'q', 0};
        const int32_t id = ExtensionTable.FindOrAdd(name, 3);
        if (i < MaxExtensionIds) expected.push_back(id);
        text += name;
        text += u' ';
    }
    int32_t ids[MaxExtensionIds + 1];
    ids[MaxExtensionIds] = -77;  // nothing is written past the capacity
    int count = 0;
    EXPECT_TRUE(LookUpExtensionWords(text.c_str(), ids, MaxExtensionIds, &count));
    EXPECT_EQ(count, MaxExtensionIds);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + count), expected);
    EXPECT_EQ(ids[MaxExtensionIds], -77);
}

TEST_F(QueryTest, CompileFoldsTheNamePart) {
    const Query folded = Typed(u"ABC Def");
    ASSERT_TRUE(folded.compiled);
    EXPECT_EQ(folded.nameText, u"abc def");
    EXPECT_EQ(u16string(folded.pattern.plainWords->text), u"abc");
    QueryOptions caseMatters;
    caseMatters.caseSensitive = true;
    const Query exact = ParseQuery(u"ABC Def", caseMatters);
    ASSERT_TRUE(exact.compiled);
    EXPECT_EQ(exact.nameText, u"ABC Def");
    EXPECT_EQ(u16string(exact.pattern.plainWords->text), u"ABC");
    EXPECT_TRUE(exact.options.caseSensitive);
}

TEST_F(QueryTest, ExtensionFilterAndWhetherTheQueryCanMatch) {
    char16_t txt[] = u"txt";
    const int32_t txtId = ExtensionTable.FindOrAdd(txt, 3);
    struct Row {
        const char16_t* typed;
        bool filter;
        std::vector<int32_t> ids;
        bool canMatch;
    };
    const Row rows[] = {
        {u"notes.txt", true, {txtId}, true},
        {u"notes.TXT", true, {txtId}, true},
        {u"notes.xyz", true, {}, false},  // an extension the table does not hold
        {u"notes.", false, {}, true},     // an empty part filters nothing
        {u"notes", false, {}, true},
        {u".txt", true, {txtId}, false},  // no name part
        {u"**", false, {}, true},         // stars only: an empty pattern, which compiles
        {u"a? abc", false, {}, false},    // contradictory words
        {u"   ", false, {}, false},
    };
    for (const Row& r : rows) {
        const Query q = Typed(r.typed);
        SCOPED_TRACE(testing::PrintToString(std::string(r.typed, r.typed + u16string(r.typed).size())));
        EXPECT_EQ(q.hasExtensionFilter, r.filter);
        EXPECT_EQ(q.extensionIds, r.ids);
        EXPECT_EQ(q.CanMatch(), r.canMatch);
        EXPECT_FALSE(q.extensionsOnly);
    }
}

TEST_F(QueryTest, CompanionQueryIsExtensionWordsOverFiles) {
    char16_t mp3[] = u"mp3";
    char16_t wma[] = u"wma";
    const int32_t mp3Id = ExtensionTable.FindOrAdd(mp3, 3);
    const int32_t wmaId = ExtensionTable.FindOrAdd(wma, 3);
    struct Row {
        const char16_t* text;
        bool filter;
        std::vector<int32_t> ids;
        bool canMatch;
    };
    const Row rows[] = {
        {u"mp3 wma", true, {mp3Id, wmaId}, true},
        {u"MP3", true, {mp3Id}, true},
        {u"xyz", true, {}, false},
        {u"*", false, {}, true},       // every file
        {u"*mp3", false, {}, true},    // a leading star: every file too
        {u"", false, {}, true},        // no word: no filter
    };
    for (const Row& r : rows) {
        const Query q = ParseExtensionQuery(r.text);
        SCOPED_TRACE(testing::PrintToString(std::string(r.text, r.text + u16string(r.text).size())));
        EXPECT_TRUE(q.extensionsOnly);
        EXPECT_FALSE(q.options.searchFolders);
        EXPECT_TRUE(q.options.searchFiles);
        EXPECT_FALSE(q.options.caseSensitive);
        EXPECT_EQ(q.hasExtensionFilter, r.filter);
        EXPECT_EQ(q.extensionIds, r.ids);
        EXPECT_EQ(q.CanMatch(), r.canMatch);
    }
}

}  // namespace
