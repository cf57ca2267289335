// The pinyin rank table checked against an independent source of readings:
// Unihan's kMandarin (Debian's unicode-data). Walking the ideographs in rank
// order, their syllables must run in the alphabetical order of their Latin
// spelling, with ü sorting as u (lu, lü, luan, lüe, lun).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "index/collation.h"

namespace {

const char* kReadings = "/usr/share/unicode/Unihan_Readings.txt.bz2";

// A syllable as it sorts: the letters with tone marks dropped and ü as u,
// then whether it had the diaeresis (lu before lü).
struct SyllableKey {
    std::string letters;
    bool diaeresis = false;
    bool operator<(const SyllableKey& o) const {
        return letters != o.letters ? letters < o.letters : diaeresis < o.diaeresis;
    }
    bool operator==(const SyllableKey& o) const { return letters == o.letters && diaeresis == o.diaeresis; }
};

// Decodes one UTF-8 code point at s[i]; advances i.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    ++i;
    while (extra-- > 0 && i < s.size()) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// Latin letters with pinyin tone marks, by their base letter.
char BaseLetter(uint32_t cp, bool& diaeresis) {
    static const std::map<uint32_t, char> kToned = {
        {0xE0, 'a'},   {0xE1, 'a'},   {0x101, 'a'},  {0x1CE, 'a'},  {0xE8, 'e'},   {0xE9, 'e'},   {0x113, 'e'},
        {0x11B, 'e'},  {0xEA, 'e'},   {0x1EBF, 'e'}, {0x1EC1, 'e'}, {0xEC, 'i'},   {0xED, 'i'},   {0x12B, 'i'},
        {0x1D0, 'i'},  {0xF2, 'o'},   {0xF3, 'o'},   {0x14D, 'o'},  {0x1D2, 'o'},  {0xF9, 'u'},   {0xFA, 'u'},
        {0x16B, 'u'},  {0x1D4, 'u'},  {0x144, 'n'},  {0x148, 'n'},  {0x1F9, 'n'},  {0x1E3F, 'm'},
    };
    static const std::map<uint32_t, char> kDiaeresis = {
        {0xFC, 'u'}, {0x1D6, 'u'}, {0x1D8, 'u'}, {0x1DA, 'u'}, {0x1DC, 'u'},
    };
    if (cp < 0x80) return static_cast<char>(cp);
    if (auto it = kToned.find(cp); it != kToned.end()) return it->second;
    if (auto it = kDiaeresis.find(cp); it != kDiaeresis.end()) {
        diaeresis = true;
        return it->second;
    }
    if (cp == 0x308) diaeresis = true;  // combining diaeresis
    return 0;                           // other combining marks: nothing
}

SyllableKey KeyOf(const std::string& reading) {
    SyllableKey key;
    for (size_t i = 0; i < reading.size();) {
        const char base = BaseLetter(NextCodePoint(reading, i), key.diaeresis);
        if (base) key.letters += base;
    }
    return key;
}

// First kMandarin reading of every ranked ideograph, by code point.
std::map<char16_t, SyllableKey> ReadMandarin() {
    std::map<char16_t, SyllableKey> readings;
    const std::string command = std::string("bzcat ") + kReadings;
    FILE* in = popen(command.c_str(), "r");
    if (!in) return readings;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        unsigned code = 0;
        char field[32], value[256];
        if (std::sscanf(line, "U+%x\t%31s\t%255s", &code, field, value) != 3) continue;
        if (std::string(field) != "kMandarin") continue;
        if (code < kFirstRankedIdeograph || code > kLastRankedIdeograph) continue;
        readings[static_cast<char16_t>(code)] = KeyOf(value);
    }
    pclose(in);
    return readings;
}

TEST(ZisortReadings, SyllablesRunInAlphabeticalOrderOfTheirSpelling) {
    if (access(kReadings, R_OK) != 0) GTEST_SKIP() << "Unihan readings not installed (unicode-data)";
    const auto readings = ReadMandarin();
    ASSERT_GT(readings.size(), 20000u);

    // (rank, syllable) of every ranked ideograph that has a reading.
    std::vector<std::pair<int, SyllableKey>> byRank;
    for (const auto& [c, key] : readings) {
        const uint16_t rank = kEmbeddedZisortRanks[c - kFirstRankedIdeograph];
        if (rank != Unranked) byRank.emplace_back(rank, key);
    }
    std::sort(byRank.begin(), byRank.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Neighbours out of order: only where ICU's reading of a character
    // differs from Unihan's first one (a handful of polyphones).
    int inversions = 0;
    for (size_t i = 1; i < byRank.size(); ++i)
        if (byRank[i].second < byRank[i - 1].second) ++inversions;
    EXPECT_LT(inversions, static_cast<int>(byRank.size() / 1000)) << "of " << byRank.size();

    // Each syllable's median rank: the syllables themselves in order.
    std::map<SyllableKey, std::vector<int>> ranksOf;
    for (const auto& [rank, key] : byRank) ranksOf[key].push_back(rank);
    std::vector<std::pair<int, SyllableKey>> medians;
    for (auto& [key, ranks] : ranksOf) medians.emplace_back(ranks[ranks.size() / 2], key);
    std::sort(medians.begin(), medians.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_GT(medians.size(), 400u);
    for (size_t i = 1; i < medians.size(); ++i)
        EXPECT_LT(medians[i - 1].second, medians[i].second)
            << medians[i - 1].second.letters << " then " << medians[i].second.letters;
}

}  // namespace
