// The query line: reading the edit box, cutting off the extension part,
// and looking the extension words up.
#include "search/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/extension_table.h"
#include "search/search_state.h"

namespace {

using std::u16string;

// These tests work on global state: the query text, the extension part, its changed flag and the
// extension table. What one test leaves behind would reach the next without the resets here.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SplitQuery judges a change against the part already stored, so each test has to start
        // from an empty one.
        ExtensionPart[0] = 0;
        ExtensionChanged = 0;
        // Drops extensions added by an earlier test; the lookup rows expect fixed ids, 1 for exe
        // and 3 for lnk.
        ExtensionTable.ResetToBuiltIns();
    }
    void TearDown() override { SetSearchEditReader(nullptr); }
};

TEST_F(QueryTest, SplitsOffAShortExtensionPart) {
    struct Row {
        const char16_t* typed;
        const char16_t* name;
        const char16_t* extension;
    };
    // The last dot decides: a.b.c gives a.b and c. A space may sit inside the part, as in "t x".
    const Row rows[] = {
        {u"report.doc", u"report", u"doc"},
        {u"report.docx", u"report.docx", u""},  // the dot and four letters: not split
        {u"a.b.c", u"a.b", u"c"},
        {u"abc.", u"abc", u""},
        {u".txt", u"", u"txt"},
        {u"*.txt", u"*?", u"txt"},  // the lone star becomes "*?"
        {u"*", u"*?", u""},
        {u"**", u"**", u""},
        {u"notes.t x", u"notes", u"t x"},
        {u"x.中文", u"x", u"中文"},
        {u"", u"", u""},
        {u"   ", u"   ", u""},
    };
    // The rows share the globals, so a split without an extension must also empty the part left by
    // the row before.
    for (const Row& r : rows) {
        // Narrows each unit to a char for the label only, so the Chinese row is not readable
        // there.
        SCOPED_TRACE(testing::PrintToString(std::string(r.typed, r.typed + u16string(r.typed).size())));
        SetSearchEditText(r.typed);
        SplitQuery();
        EXPECT_EQ(u16string(QueryText), u16string(r.name));
        EXPECT_EQ(u16string(ExtensionPart), u16string(r.extension));
    }
}

TEST_F(QueryTest, ExtensionChangedTracksTheExtensionPart) {
    struct Step {
        const char16_t* typed;
        int changed;
    };
    // Order matters, since each flag is relative to the step before. After notes.txt, other.txt
    // gives 0 because only the name differs; going on to notes gives 1 because txt is gone.
    const Step steps[] = {
        {u"notes", 0},     {u"notes.txt", 1}, {u"notes.txt ", 1},  // "txt " is a different part
        {u"notes.txt", 1}, {u"other.txt", 0}, {u"notes", 1},       // no extension filter any more
        {u"notes", 0},     {u"a.TXT", 1},     {u"b.TXT", 0},
    };
    for (const Step& s : steps) {
        SetSearchEditText(s.typed);
        SplitQuery();
        EXPECT_EQ(ExtensionChanged, s.changed) << std::string(s.typed, s.typed + u16string(s.typed).size());
    }
    // Find folds its argument, but the part stays as typed.
    EXPECT_EQ(u16string(ExtensionPart), u"TXT");
}

TEST_F(QueryTest, EditTextIsCutAt1023Units) {
    SetSearchEditText(u16string(5000, u'k'));
    SplitQuery();
    EXPECT_EQ(u16string(QueryText).size(), size_t(kQueryUnits - 1));
    // A reader claiming more than the buffer holds still leaves a text that
    // ends inside it.
    SetSearchEditReader([](char16_t* out, int capacity) {
        // Fills the whole buffer and writes no terminator, so the end of the text has to come from
        // the code that calls the reader.
        for (int i = 0; i < capacity; ++i) out[i] = u'z';
        return capacity + 10;
    });
    SplitQuery();
    EXPECT_EQ(u16string(QueryText).size(), size_t(kQueryUnits - 1));
    SetSearchEditReader(nullptr);
    // With no reader set the query becomes empty instead of keeping the z units of the previous
    // split.
    SplitQuery();
    EXPECT_EQ(QueryText[0], 0);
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

TEST_F(QueryTest, CompileFoldsQueryTextInPlace) {
    SetSearchEditText(u"ABC Def");
    SplitQuery();
    ASSERT_TRUE(CompilePattern(false));
    EXPECT_EQ(u16string(QueryText), u"abc def");
    // The folding compile has overwritten QueryText, so the text must be set and split again
    // before the case-sensitive one.
    SetSearchEditText(u"ABC Def");
    SplitQuery();
    ASSERT_TRUE(CompilePattern(true));
    EXPECT_EQ(u16string(QueryText), u"ABC Def");
    EXPECT_EQ(u16string(ExactPattern.plainWords->text), u"ABC");
    EXPECT_EQ(u16string(FoldedPattern.plainWords->text), u"abc");
}

}  // namespace
