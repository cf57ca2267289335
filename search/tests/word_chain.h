// Test support for the word scans: words as a PlainWord chain, and the scan
// levels this processor runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/search_pattern.h"
#include "search/word_scan.h"

// Words as a PlainWord chain, in the order given.
struct WordChain {
    std::vector<std::unique_ptr<PlainWord>> words;
    explicit WordChain(const std::vector<std::string>& texts) {
        for (const std::string& t : texts) {
            auto w = std::make_unique<PlainWord>();
            w->length = int32_t(t.size());
            for (size_t i = 0; i < t.size(); ++i) w->text[i] = char16_t(uint8_t(t[i]));
            w->text[t.size()] = 0;
            w->next = nullptr;
            if (!words.empty()) words.back()->next = w.get();
            words.push_back(std::move(w));
        }
    }
    const PlainWord* First() const { return words.empty() ? nullptr : words.front().get(); }
};

// Scalar, and the vector levels the processor has.
inline std::vector<ScanLevel> LevelsHere() {
    std::vector<ScanLevel> levels = {ScanLevel::Scalar};
    const ScanLevel best = BestScanLevel();
    if (best == ScanLevel::Sse2 || best == ScanLevel::Avx2) levels.push_back(ScanLevel::Sse2);
    if (best == ScanLevel::Avx2) levels.push_back(ScanLevel::Avx2);
    return levels;
}
