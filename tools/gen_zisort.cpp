// Writes the ZISORT rank table (app/res/zisort.bin): for each code point
// U+4E00..U+9FA5 in order, its rank in pinyin order as a little-endian u16.
// ICU's "zh@collation=pinyin" collator gives the order (syllables
// alphabetical, then ICU's order within a syllable; ideographs without a
// reading come last). Six ideographs are left unranked (0xFFFF) and the
// other 20,896 get the ranks 0..20895.
//
// Usage: gen_zisort <output file>
// The output only changes with the ICU data; the committed table comes
// from ICU 72 (Debian 12).
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr UChar kFirst = 0x4E00;
constexpr UChar kLast = 0x9FA5;
constexpr uint16_t kUnranked = 0xFFFF;
constexpr UChar kUnrankedCodePoints[] = {0x56D7, 0x5EFE, 0x70BA, 0x864D, 0x9997, 0x9F6A};

bool IsUnranked(UChar c) {
    return std::find(std::begin(kUnrankedCodePoints), std::end(kUnrankedCodePoints), c) !=
           std::end(kUnrankedCodePoints);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::createCanonical("zh@collation=pinyin"), status));
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING) {
        std::fprintf(stderr, "gen_zisort: no pinyin collation in this ICU (%s)\n", u_errorName(status));
        return 1;
    }

    std::vector<UChar> order;
    for (UChar c = kFirst; c <= kLast; ++c)
        if (!IsUnranked(c)) order.push_back(c);
    // Ties (none in ICU 72) fall back to code point order, so the table is
    // a function of the collator alone.
    std::stable_sort(order.begin(), order.end(), [&](UChar a, UChar b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compare(&a, 1, &b, 1, s) == UCOL_LESS;
    });

    std::vector<uint16_t> ranks(kLast - kFirst + 1, kUnranked);
    for (size_t rank = 0; rank < order.size(); ++rank) ranks[order[rank] - kFirst] = static_cast<uint16_t>(rank);

    std::vector<uint8_t> bytes;
    for (uint16_t r : ranks) {
        bytes.push_back(static_cast<uint8_t>(r & 0xFF));
        bytes.push_back(static_cast<uint8_t>(r >> 8));
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "gen_zisort: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
