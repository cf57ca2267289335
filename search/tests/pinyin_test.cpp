#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "search/pinyin_match.h"
#include "search/pinyin_table.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

std::string Spell(const PinyinTable& table, char16_t c) {
    std::string out;
    for (const uint16_t id : table.Readings(c)) {
        if (!out.empty()) out += ',';
        out += table.Syllable(id);
    }
    return out;
}

TEST(PinyinTable, EmbeddedTableReadsAsTheHanDatabaseSays) {
    const PinyinTable& table = EmbeddedPinyinTable();
    ASSERT_TRUE(table.Valid());
    // The most common reading first, then the dictionaries' others.
    EXPECT_EQ(Spell(table, u'文'), "wen");
    EXPECT_EQ(Spell(table, u'行'), "xing,hang,heng");
    EXPECT_EQ(Spell(table, u'乐'), "le,yue");
    EXPECT_EQ(Spell(table, u'绿'), "lv,lu");  // ü is typed v
    EXPECT_EQ(Spell(table, u'重'), "zhong,chong");
    EXPECT_EQ(Spell(table, u'a'), "");
    EXPECT_EQ(Spell(table, char16_t(0x3400)), "");  // outside the table
    EXPECT_GT(table.SyllableCount(), 390u);
    EXPECT_LT(table.SyllableCount(), 450u);
}

TEST(PinyinTable, DamagedBytesGiveAnEmptyTable) {
    std::vector<uint8_t> bytes(kEmbeddedPinyinBytes, kEmbeddedPinyinBytes + kEmbeddedPinyinSize);
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        {0x01},
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),  // cut short
        [&] { auto b = bytes; b.push_back(0); return b; }(),    // trailing byte
        [&] { auto b = bytes; b[2] = 0; return b; }(),          // empty syllable
        [&] { auto b = bytes; b[b.size() - 1] = 0xFF; return b; }(),  // syllable id out of range
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        const PinyinTable table(damaged[i]);
        EXPECT_FALSE(table.Valid()) << "case " << i;
        EXPECT_TRUE(table.Readings(u'文').empty()) << "case " << i;
    }
}

struct SpellCase {
    const char16_t* name;
    const char16_t* word;
    bool spells;
};

TEST(PinyinSpells, WholeSyllablesInitialsAndACutShortLast) {
    const SpellCase cases[] = {
        {u"我的文件.txt", u"wenjian", true},
        {u"我的文件.txt", u"wj", true},
        {u"我的文件.txt", u"wenj", true},
        {u"我的文件.txt", u"wjian", true},
        {u"我的文件.txt", u"wdwj", true},
        {u"我的文件.txt", u"WenJian", true},   // readings have no case
        {u"我的文件.txt", u"wenjianjia", false},
        {u"我的文件.txt", u"jw", false},        // order matters
        {u"我的文件.txt", u"wj2", false},       // not a pinyin word
        {u"我的文件.txt", u"txt", false},       // letters are not ideographs
        {u"银行卡", u"hang", true},              // any reading of a heteronym
        {u"银行卡", u"yinhang", true},
        {u"银行卡", u"yinxing", true},
        {u"银行卡", u"yh", true},
        {u"长城", u"changcheng", true},
        {u"知识库", u"zhs", true},               // a two-letter initial
        {u"知识库", u"zsk", true},
        {u"知识库", u"zhishiku", true},
        {u"绿色", u"lvse", true},
        {u"文 件", u"wj", false},                // a run has no gaps
        {u"报告.docx", u"bao", true},
        {u"报告.docx", u"baog", true},
        {u"report.docx", u"bao", false},
        {u"", u"a", false},
    };
    const PinyinTable& table = EmbeddedPinyinTable();
    for (const SpellCase& c : cases)
        EXPECT_EQ(PinyinSpells(c.name, c.word, table), c.spells)
            << Utf16ToUtf8(c.name) << " / " << Utf16ToUtf8(c.word);
}

// Ideographs whose readings share an initial give many ways to read one
// word; a word that fails only at its end must still be answered at once
// (tried one way after another, this case would not end).
TEST(PinyinSpells, AmbiguousRunsAreReadInOnePass) {
    const PinyinTable& table = EmbeddedPinyinTable();
    const std::u16string name(255, u'啊');
    const std::u16string failing = std::u16string(200, u'a') + u"b";
    EXPECT_FALSE(PinyinSpells(name, failing, table));
    EXPECT_TRUE(PinyinSpells(name, std::u16string(200, u'a'), table));
    const std::u16string rows = std::u16string(100, u'行') + u"银";
    EXPECT_TRUE(PinyinSpells(rows, std::u16string(99, u'h') + u"xy", table));
    EXPECT_FALSE(PinyinSpells(rows, std::u16string(99, u'h') + u"xz", table));
}

#ifndef _WIN32
// The committed table is what the generator makes of Debian's Han database.
TEST(PinyinTable, GeneratorRebuildsTheCommittedBytes) {
    const std::string tool = std::string(LUMIDEX_BINARY_DIR) + "/tools/gen_pinyin";
    const std::string source = "/usr/share/unicode/Unihan_Readings.txt.bz2";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "gen_pinyin not built";
    if (access(source.c_str(), R_OK) != 0) GTEST_SKIP() << "unicode-data is not installed";
    char out[] = "/tmp/pinyin_test_XXXXXX";
    const int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command = "bzcat " + source + " | " + tool + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream made(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
    std::remove(out);
    const std::vector<uint8_t> committed(kEmbeddedPinyinBytes, kEmbeddedPinyinBytes + kEmbeddedPinyinSize);
    EXPECT_TRUE(bytes == committed) << "app/res/pinyin.bin differs from gen_pinyin's output; remake it";
}
#endif

}  // namespace
