#include "search/query.h"

#include <algorithm>
#include <cstring>

#include "index/extension_table.h"
#include "search/pinyin_match.h"
#include "search/query_language.h"

namespace {

// The line as the edit box holds it: up to its first zero, at most
// kQueryUnits - 1 units.
std::u16string_view CutLine(std::u16string_view typed) {
    const size_t zero = typed.find(u'\0');
    if (zero != std::u16string_view::npos) typed = typed.substr(0, zero);
    return typed.substr(0, std::min<size_t>(typed.size(), kQueryUnits - 1));
}

// Looks the words of text up into query's extension filter.
void LookUpExtensions(Query& query, std::u16string_view text) {
    char16_t words[kQueryUnits] = {};
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), kQueryUnits - 1), words);
    int32_t ids[MaxExtensionIds];
    int count = 0;
    query.hasExtensionFilter = LookUpExtensionWords(words, ids, MaxExtensionIds, &count);
    query.extensionIds.assign(ids, ids + count);
}

bool StartsWithRegex(std::u16string_view line) {
    const size_t start = line.find_first_not_of(u' ');
    return start != std::u16string_view::npos && line.substr(start).starts_with(kRegexPrefix);
}

bool HoldsOperatorUnit(std::u16string_view text) {
    return text.find_first_of(u"|\"\\") != std::u16string_view::npos;
}

bool HoldsPinyinWord(const QueryLine& line) {
    for (const QueryGroup& group : line.groups)
        for (const QueryTerm& term : group.alternatives)
            if (IsPinyinWord(term.text)) return true;
    return false;
}

// Words of stars alone ("**", "* **"): the pattern would keep nothing of
// them.
bool OnlyStars(std::u16string_view line) {
    return line.find_first_not_of(u"* ") == std::u16string_view::npos && line.find(u'*') != std::u16string_view::npos;
}

}  // namespace

int ExtensionPartLength(std::u16string_view line) {
    const size_t dot = line.rfind(u'.');
    if (dot == std::u16string_view::npos) return -1;
    const std::u16string_view tail = line.substr(dot + 1);
    if (tail.size() + 1 <= size_t(kMaxExtensionPartWithDot)) return static_cast<int>(tail.size());
    if (tail.size() > size_t(kMaxExtensionUnits) || tail.find(u' ') != std::u16string_view::npos) return -1;
    // Find folds its argument in place; the line stays as typed.
    std::u16string probe(tail);
    if (ExtensionTable.Find(probe.data(), static_cast<int>(probe.size())) < 0) return -1;
    return static_cast<int>(tail.size());
}

Query ParseQuery(std::u16string_view typed, const QueryOptions& options) {
    Query query;
    query.options = options;
    std::u16string_view line = CutLine(typed);

    // A regular expression is matched against the whole name: its dots are
    // no extension part. Nor is a tail that holds an operator of the line.
    const bool regexLine = StartsWithRegex(line);
    if (const int tail = regexLine ? -1 : ExtensionPartLength(line);
        tail >= 0 && !HoldsOperatorUnit(line.substr(line.size() - tail))) {
        query.extensionPart = std::u16string(line.substr(line.size() - tail));
        line = line.substr(0, line.size() - tail - 1);
    }
    LookUpExtensions(query, query.extensionPart);

    const QueryLine parsed = ParseQueryLine(line);
    if (parsed.usesOperators || (options.pinyin && HoldsPinyinWord(parsed))) {
        query.nameText = std::u16string(line);
        query.language = CompileLanguage(parsed, options.caseSensitive, options.pinyin, query.error);
        return query;
    }

    // Stars alone, as a lone "*", mean every name of at least one character.
    std::u16string name(OnlyStars(line) ? u"*?" : line);
    char16_t text[kQueryUnits] = {};
    std::copy(name.begin(), name.end(), text);
    query.compiled = CompilePatternFrom(query.pattern, text, options.caseSensitive);
    query.nameText.assign(text, name.size());
    return query;
}

Query ParseExtensionQuery(std::u16string_view text) {
    Query query;
    query.extensionsOnly = true;
    query.options.caseSensitive = false;
    query.options.searchFolders = false;
    query.options.searchFiles = true;
    query.nameText = std::u16string(CutLine(text));
    if (query.nameText.empty() || query.nameText[0] != u'*') LookUpExtensions(query, query.nameText);
    return query;
}

bool LookUpExtensionWords(const char16_t* text, int32_t* ids, int capacity, int* count) {
    *count = 0;
    bool anyWord = false;
    char16_t word[kQueryUnits];
    int i = 0;
    for (;;) {
        while (i < kQueryUnits && text[i] == u' ') ++i;
        if (i >= kQueryUnits || text[i] == 0) break;
        const int start = i;
        while (i < kQueryUnits && text[i] != 0 && text[i] != u' ') ++i;
        // Set even for a word without an id, so the caller can tell no filter from a filter
        // nothing can pass.
        anyWord = true;
        // Find folds its argument in place; the caller's text stays as typed.
        const int length = i - start;
        std::memcpy(word, text + start, sizeof(char16_t) * length);
        const int32_t id = ExtensionTable.Find(word, length);
        if (id < 0) continue;
        bool known = false;
        for (int k = 0; k < *count; ++k) known |= ids[k] == id;
        if (known) continue;
        // Checked before the write too, so a capacity of 0 stores nothing.
        if (*count >= capacity) return anyWord;
        ids[(*count)++] = id;
        if (*count >= capacity) return anyWord;
    }
    return anyWord;
}
