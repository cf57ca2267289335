// The full pass for a query that uses the query language: every record's
// texts (search/language_query.h) are built and the compiled line decides.
// The options' pattern is not read; the extension filter, the scope and the
// threads are those of every matcher.
#pragma once

#include "search/language_query.h"
#include "search/matchers.h"

void LanguageMatcher(const MatchOptions& options, const LanguageQuery& query);
