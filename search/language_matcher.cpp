#include "search/language_matcher.h"

#include <memory>

#include "index/index_globals.h"
#include "search/folder_path_words.h"
#include "search/language_fast_test.h"
#include "search/language_straight_test.h"

namespace {

// The head every name the expression matches begins with, as the list
// order folds it: the prefix up to its first "." (a whole name holding it
// may end its base name there, and the lists order base names) and, when
// case is blind, its first "k" or "s" (the expression also takes the
// Kelvin sign and the long s for them, which sort elsewhere).
int RegexHead(const RegexPrefilter& filter, bool caseSensitive, uint8_t* head) {
    int length = 0;
    for (const char c : filter.Prefix()) {
        auto b = static_cast<uint8_t>(c);
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        if (b == '.' || b >= 0x80 || length == kWordUnits) break;
        if (!caseSensitive && (b == 'k' || b == 's')) break;
        head[length++] = b;
    }
    return length;
}

struct StraightPass {
    const LanguageQuery& query;
};

std::unique_ptr<RecordTest> MakeStraightTest(const void* context) {
    const auto& pass = *static_cast<const StraightPass*>(context);
    return std::make_unique<StraightTest>(pass.query, nullptr);
}

struct FastPass {
    const StoredPlan& plan;
    const LanguageQuery& query;
    const FolderPathWords* pathWords;
};

std::unique_ptr<RecordTest> MakeFastTest(const void* context) {
    const auto& pass = *static_cast<const FastPass*>(context);
    return std::make_unique<FastLanguageTest>(pass.plan, pass.query, pass.pathWords);
}

}  // namespace

void StraightLanguageMatcher(const MatchOptions& options, const LanguageQuery& query) {
    const StraightPass pass{query};
    RecordMatcher(options, MakeStraightTest, &pass);
}

void LanguageMatcher(const MatchOptions& options, const LanguageQuery& query) {
    FolderPathWords pathWords;
    const bool plainPathWords = query.needsPath && pathWords.Take(query);
    // The folders' states must stay those of the folders until the pass
    // ends: DirList's lock is held throughout (the passes take it again).
    if (plainPathWords) {
        DirList.Lock();
        pathWords.ReadFolders();
    }
    const FolderPathWords* words = plainPathWords ? &pathWords : nullptr;
    StoredPlan plan = PlanStoredTests(query, words);
    if (query.isRegex) plan.regexFiltered = plan.regexFilter.Build(query.regexText, query.caseSensitive);
    const FastPass pass{plan, query, words};
    uint8_t head[kWordUnits];
    const int headLength = plan.regexFiltered ? RegexHead(plan.regexFilter, query.caseSensitive, head) : 0;
    RecordMatcher(options, MakeFastTest, &pass, head, headLength);
    if (plainPathWords) DirList.Unlock();
}
