#include "search/language_matcher.h"

#include <memory>

#include "index/index_globals.h"
#include "search/folder_path_words.h"
#include "search/language_fast_test.h"
#include "search/language_straight_test.h"

namespace {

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
    RecordMatcher(options, MakeFastTest, &pass);
    if (plainPathWords) DirList.Unlock();
}
