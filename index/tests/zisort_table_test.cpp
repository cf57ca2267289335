// The committed pinyin rank table (app/res/zisort.bin), the array the core
// compiles from it, and the generator that makes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "index/collation.h"

namespace {

const std::string kSourceDir = LUMIDEX_SOURCE_DIR;
const std::string kBinaryDir = LUMIDEX_BINARY_DIR;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Rank(char16_t c) { return kEmbeddedZisortRanks[c - kFirstRankedIdeograph]; }

TEST(ZisortTable, CommittedFileIsTheEmbeddedArray) {
    const auto bytes = ReadBytes(kSourceDir + "/app/res/zisort.bin");
    ASSERT_EQ(bytes.size(), size_t(kZisortBytes));
    for (int i = 0; i < kZisortEntries; ++i)
        ASSERT_EQ(kEmbeddedZisortRanks[i], bytes[2 * i] | (bytes[2 * i + 1] << 8)) << i;
}

TEST(ZisortTable, RanksArePermutationWithSixUnranked) {
    const char16_t unranked[] = {0x56D7, 0x5EFE, 0x70BA, 0x864D, 0x9997, 0x9F6A};
    for (char16_t c : unranked) EXPECT_EQ(Rank(c), Unranked) << std::hex << int(c);
    std::vector<int> seen(kZisortEntries - 6, 0);
    int unrankedCount = 0;
    for (int i = 0; i < kZisortEntries; ++i) {
        const uint16_t r = kEmbeddedZisortRanks[i];
        if (r == Unranked) {
            ++unrankedCount;
            continue;
        }
        ASSERT_LT(r, seen.size()) << "rank out of range at " << i;
        ++seen[r];
    }
    EXPECT_EQ(unrankedCount, 6);
    for (size_t r = 0; r < seen.size(); ++r) ASSERT_EQ(seen[r], 1) << "rank " << r;
}

TEST(ZisortTable, PinyinShape) {
    // The syllable "a" opens the table: 阿 and 啊 among the first ranks.
    EXPECT_LT(Rank(u'\u963f'), 8);  // 阿 ā
    EXPECT_LT(Rank(u'\u554a'), 8);  // 啊 a
    // Syllables in alphabetical order: ai < shui < yi < zhong < zi.
    const char16_t ordered[] = {u'\u7231', u'\u6c34', u'\u4e00', u'\u4e2d', u'\u5b57'};  // 爱 水 一 中 字
    for (size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(Rank(ordered[i - 1]), Rank(ordered[i]));
    EXPECT_LT(Rank(u'\u7231'), 100);    // ai near the start
    EXPECT_GT(Rank(u'\u5b57'), 20000);  // zi near the end
    // Same syllable stays together: 中 (zhong) and 钟 (zhong) lie between
    // 真 (zhen) and 字 (zi).
    EXPECT_LT(Rank(u'\u771f'), Rank(u'\u4e2d'));
    EXPECT_LT(Rank(u'\u771f'), Rank(u'\u949f'));
    EXPECT_LT(Rank(u'\u949f'), Rank(u'\u5b57'));
}

TEST(ZisortTable, GeneratorReproducesTheCommittedBytes) {
    const std::string tool = kBinaryDir + "/tools/gen_zisort";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "gen_zisort not built (ICU not found)";
    char dir[] = "/tmp/lumidex_zisort_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/zisort.bin";
    const std::string command = "'" + tool + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(out), ReadBytes(kSourceDir + "/app/res/zisort.bin"));
    std::remove(out.c_str());
    rmdir(dir);
}

}  // namespace
