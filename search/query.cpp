#include "search/query.h"

#include <algorithm>
#include <cstring>

#include "index/extension_table.h"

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

// Words of stars alone ("**", "* **"): the pattern would keep nothing of
// them.
bool OnlyStars(std::u16string_view line) {
    return line.find_first_not_of(u"* ") == std::u16string_view::npos && line.find(u'*') != std::u16string_view::npos;
}

}  // namespace

Query ParseQuery(std::u16string_view typed, const QueryOptions& options) {
    Query query;
    query.options = options;
    std::u16string_view line = CutLine(typed);

    const size_t dot = line.rfind(u'.');
    if (dot != std::u16string_view::npos && line.size() - dot <= size_t(kMaxExtensionPartWithDot)) {
        query.extensionPart = std::u16string(line.substr(dot + 1));
        line = line.substr(0, dot);
    }
    // Stars alone, as a lone "*", mean every name of at least one character.
    std::u16string name(OnlyStars(line) ? u"*?" : line);

    char16_t text[kQueryUnits] = {};
    std::copy(name.begin(), name.end(), text);
    query.compiled = CompilePatternFrom(query.pattern, text, options.caseSensitive);
    query.nameText.assign(text, name.size());
    LookUpExtensions(query, query.extensionPart);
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
        anyWord = true;
        // Find folds its argument in place; the caller's text stays as typed.
        const int length = i - start;
        std::memcpy(word, text + start, sizeof(char16_t) * length);
        const int32_t id = ExtensionTable.Find(word, length);
        if (id < 0) continue;
        bool known = false;
        for (int k = 0; k < *count; ++k) known |= ids[k] == id;
        if (known) continue;
        if (*count >= capacity) return anyWord;
        ids[(*count)++] = id;
        if (*count >= capacity) return anyWord;
    }
    return anyWord;
}
