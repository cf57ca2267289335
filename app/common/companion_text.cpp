#include "app/common/companion_text.h"

#include <algorithm>

#include "index/split_extension.h"

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = FoldAscii(c);
    return out;
}

bool OnlyStarsAndDots(std::u16string_view word) {
    return word.find_first_not_of(u"*.") == std::u16string_view::npos && word.find(u'*') != std::u16string_view::npos;
}

// "*.mp3", "*mp3" and ".mp3" all name mp3.
std::u16string_view ExtensionOfWord(std::u16string_view word) {
    const size_t stars = word.find_first_not_of(u'*');
    word.remove_prefix(stars == std::u16string_view::npos ? word.size() : stars);
    if (!word.empty() && word.front() == u'.') word.remove_prefix(1);
    return word;
}

}  // namespace

CompanionText ParseCompanionText(std::u16string_view text) {
    CompanionText parsed;
    bool first = true;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == u' ') {
            ++at;
            continue;
        }
        size_t end = text.find(u' ', at);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view word = text.substr(at, end - at);
        at = end;
        const bool stars = OnlyStarsAndDots(word);
        if (first && stars) parsed.everyFile = true;
        first = false;
        if (stars) continue;  // names no extension
        const std::u16string extension = Folded(ExtensionOfWord(word));
        if (extension.empty()) continue;
        if (std::find(parsed.extensions.begin(), parsed.extensions.end(), extension) == parsed.extensions.end())
            parsed.extensions.push_back(extension);
    }
    return parsed;
}

std::u16string ResultModeQuery(const CompanionText& text) {
    if (text.everyFile) return u"*";
    std::u16string query;
    for (const std::u16string& extension : text.extensions) {
        if (!query.empty()) query += u' ';
        query += extension;
    }
    return query;
}

bool DirectoryModeMatches(std::u16string_view name, const CompanionText& text) {
    if (text.everyFile) return true;
    const NameSplit split = SplitExtension(name.data(), int(name.size()));
    if (!split.hasExtension || split.extensionUnits == 0) return false;
    const std::u16string extension =
        Folded(name.substr(size_t(split.baseUnits) + 1, size_t(split.extensionUnits)));
    return std::find(text.extensions.begin(), text.extensions.end(), extension) != text.extensions.end();
}
