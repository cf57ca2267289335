// The full pass for a query that uses the query language. The options'
// pattern is not read; the extension filter, the scope and the threads are
// those of every matcher.
//
// LanguageMatcher decides most records on their stored bytes
// (search/language_fast_test.h); StraightLanguageMatcher builds every
// record's texts, its full path included, and lets the compiled line decide
// (search/language_straight_test.h). Both give the same results.
#pragma once

#include "search/language_query.h"
#include "search/matchers.h"

void LanguageMatcher(const MatchOptions& options, const LanguageQuery& query);
void StraightLanguageMatcher(const MatchOptions& options, const LanguageQuery& query);
