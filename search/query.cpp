#include "search/query.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "index/extension_table.h"
#include "index/index_globals.h"

namespace {

std::mutex readerMutex;
SearchEditReader editReader;

int UnitLength(const char16_t* text, int capacity) {
    int n = 0;
    while (n < capacity && text[n] != 0) ++n;
    return n;
}

}  // namespace

void SetSearchEditReader(SearchEditReader reader) {
    std::lock_guard<std::mutex> lock(readerMutex);
    editReader = std::move(reader);
}

void SetSearchEditText(std::u16string text) {
    SetSearchEditReader([text = std::move(text)](char16_t* out, int capacity) {
        const int n = std::min<int>(static_cast<int>(text.size()), capacity - 1);
        std::copy(text.begin(), text.begin() + n, out);
        out[n] = 0;
        return n;
    });
}

void SplitQuery() {
    SearchEditReader reader;
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        reader = editReader;
    }
    int length = reader ? reader(QueryText, kQueryUnits) : 0;
    // Whatever the reader claims, the text ends within the buffer.
    if (length < 0) length = 0;
    if (length > kQueryUnits - 1) length = kQueryUnits - 1;
    QueryText[length] = 0;
    length = UnitLength(QueryText, length);

    char16_t extension[kMaxExtensionPartWithDot] = {};
    int extensionLength = 0;
    for (int dot = length - 1; dot >= 0; --dot) {
        if (QueryText[dot] != u'.') continue;
        if (length - dot <= kMaxExtensionPartWithDot) {
            extensionLength = length - dot - 1;
            std::memcpy(extension, QueryText + dot + 1, sizeof(char16_t) * extensionLength);
            QueryText[dot] = 0;
            length = dot;
        }
        break;
    }

    const bool same = UnitLength(ExtensionPart, kExtensionPartUnits) == extensionLength &&
                      std::memcmp(ExtensionPart, extension, sizeof(char16_t) * extensionLength) == 0;
    if (same) {
        ExtensionChanged = 0;
    } else {
        std::memcpy(ExtensionPart, extension, sizeof(char16_t) * extensionLength);
        ExtensionPart[extensionLength] = 0;
        ExtensionChanged = 1;
    }

    // A lone "*" means every name of at least one character.
    if (length == 1 && QueryText[0] == u'*') {
        QueryText[1] = u'?';
        QueryText[2] = 0;
    }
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

bool CompilePattern(bool caseSensitive) {
    return CompilePatternFrom(CurrentPattern(caseSensitive), QueryText, caseSensitive);
}
