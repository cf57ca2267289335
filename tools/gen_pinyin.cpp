// Writes the pinyin reading table (app/res/pinyin.bin) from the Unicode Han
// database's readings file (Unihan_Readings.txt, as Debian's unicode-data
// installs it, bzip2-compressed: feed it through bzcat).
//
// Readings are taken toneless (ü written v, as pinyin keyboards type it)
// from three fields, in this order, duplicates dropped:
//   kMandarin  the most common reading, first, so it is tried first;
//   kTGHZ2013  the 2013 table of general standard characters;
//   kXHC1983   the modern standard dictionary.
// Together they give the readings people type (行: xing, hang; 乐: le, yue)
// without kHanyuPinyin's thousands of classical ones, which would make
// short initials match nearly every name.
//
// Layout (every number a little-endian u16), for the code points
// kPinyinFirst..kPinyinLast of search/pinyin_table.h:
//   syllable count S, then S syllables, each one length byte and its
//   lowercase ASCII letters;
//   entry count N + 1 offsets into the reading array, one per code point
//   and one past the end, so code point c has readings [off[c], off[c+1]);
//   the reading array: syllable ids.
//
// Usage: bzcat Unihan_Readings.txt.bz2 | gen_pinyin <output file>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "search/pinyin_table.h"

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point, or -1.
int32_t DecodeUtf8(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return -1;
    int32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

// The toneless ASCII spelling of one reading, or "" when it holds a letter
// outside pinyin's.
std::string Toneless(const std::string& reading) {
    static const std::map<int32_t, char> kBase = {
        {0xE0, 'a'}, {0xE1, 'a'}, {0x101, 'a'}, {0x1CE, 'a'}, {0xE8, 'e'}, {0xE9, 'e'}, {0x113, 'e'},
        {0x11B, 'e'}, {0xEA, 'e'}, {0x1EBF, 'e'}, {0x1EC1, 'e'}, {0xEC, 'i'}, {0xED, 'i'}, {0x12B, 'i'},
        {0x1D0, 'i'}, {0xF2, 'o'}, {0xF3, 'o'}, {0x14D, 'o'}, {0x1D2, 'o'}, {0xF9, 'u'}, {0xFA, 'u'},
        {0x16B, 'u'}, {0x1D4, 'u'}, {0xFC, 'v'}, {0x1D6, 'v'}, {0x1D8, 'v'}, {0x1DA, 'v'}, {0x1DC, 'v'},
        {0x144, 'n'}, {0x148, 'n'}, {0x1F9, 'n'}, {0x1E3F, 'm'}};
    std::string out;
    for (size_t i = 0; i < reading.size();) {
        const int32_t cp = DecodeUtf8(reading, i);
        if (cp >= 'a' && cp <= 'z') {
            out += static_cast<char>(cp);
        } else if (cp >= 0x300 && cp <= 0x36F) {
            continue;  // a combining tone mark
        } else if (auto it = kBase.find(cp); it != kBase.end()) {
            out += it->second;
        } else {
            return "";
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bzcat Unihan_Readings.txt.bz2 | %s <output file>\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> fields = {"kMandarin", "kTGHZ2013", "kXHC1983"};
    const int entries = kPinyinLast - kPinyinFirst + 1;
    // Per code point, per field, the readings in the field's order.
    std::vector<std::vector<std::vector<std::string>>> found(entries, std::vector<std::vector<std::string>>(fields.size()));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("U+", 0) != 0) continue;
        std::istringstream columns(line);
        std::string code, field, value;
        if (!std::getline(columns, code, '\t') || !std::getline(columns, field, '\t') || !std::getline(columns, value))
            continue;
        const auto f = std::find(fields.begin(), fields.end(), field);
        if (f == fields.end()) continue;
        const long cp = std::strtol(code.c_str() + 2, nullptr, 16);
        if (cp < kPinyinFirst || cp > kPinyinLast) continue;
        std::istringstream tokens(value);
        std::string token;
        while (tokens >> token) {
            // "loc,loc:reading,reading" in the dictionary fields.
            const size_t colon = token.rfind(':');
            std::istringstream readings(colon == std::string::npos ? token : token.substr(colon + 1));
            std::string reading;
            while (std::getline(readings, reading, ',')) {
                const std::string plain = Toneless(reading);
                if (plain.empty() || plain.size() > 6) {
                    std::fprintf(stderr, "gen_pinyin: unreadable reading '%s' of %s\n", reading.c_str(), code.c_str());
                    return 1;
                }
                found[cp - kPinyinFirst][f - fields.begin()].push_back(plain);
            }
        }
    }

    std::vector<std::vector<std::string>> readings(entries);
    std::vector<std::string> syllables;
    for (int c = 0; c < entries; ++c)
        for (const auto& perField : found[c])
            for (const std::string& r : perField)
                if (std::find(readings[c].begin(), readings[c].end(), r) == readings[c].end()) {
                    readings[c].push_back(r);
                    syllables.push_back(r);
                }
    std::sort(syllables.begin(), syllables.end());
    syllables.erase(std::unique(syllables.begin(), syllables.end()), syllables.end());
    if (syllables.empty()) {
        std::fprintf(stderr, "gen_pinyin: no readings in the input\n");
        return 1;
    }

    std::vector<uint8_t> bytes;
    const auto put16 = [&](size_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(syllables.size());
    for (const std::string& s : syllables) {
        bytes.push_back(static_cast<uint8_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    size_t offset = 0;
    for (int c = 0; c < entries; ++c) {
        put16(offset);
        offset += readings[c].size();
    }
    put16(offset);
    if (offset > 0xFFFF) {
        std::fprintf(stderr, "gen_pinyin: %zu readings do not fit 16-bit offsets\n", offset);
        return 1;
    }
    for (int c = 0; c < entries; ++c)
        for (const std::string& r : readings[c])
            put16(std::lower_bound(syllables.begin(), syllables.end(), r) - syllables.begin());

    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "gen_pinyin: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
