#include "search/folder_path_words.h"

#include "index/compact_name.h"
#include "index/index_globals.h"
#include "index/name_list.h"

namespace {

std::vector<int32_t> PrefixFunction(const std::u16string& text) {
    std::vector<int32_t> fallback(text.size(), 0);
    for (size_t i = 1; i < text.size(); ++i) {
        int32_t k = fallback[i - 1];
        while (k > 0 && text[i] != text[static_cast<size_t>(k)]) k = fallback[static_cast<size_t>(k) - 1];
        if (text[i] == text[static_cast<size_t>(k)]) ++k;
        fallback[i] = k;
    }
    return fallback;
}

}  // namespace

bool FolderPathWords::Take(const LanguageQuery& query) {
    words_.clear();
    caseSensitive_ = query.caseSensitive;
    if (query.isRegex) return false;
    for (const LanguageGroup& group : query.groups)
        for (const LanguageTerm& term : group.alternatives) {
            if (!term.matchesPath) continue;
            std::u16string text = term.word;
            if (text.find_first_of(u"?*") != std::u16string::npos) return false;
            if (!caseSensitive_) FoldAsciiLetters(text);
            words_.push_back({text, PrefixFunction(text)});
        }
    return !words_.empty();
}

int32_t FolderPathWords::Advance(const Word& word, int32_t state, std::u16string_view text) const {
    if (state == kFound) return kFound;
    const int32_t length = static_cast<int32_t>(word.text.size());
    for (char16_t c : text) {
        if (!caseSensitive_ && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        while (state > 0 && c != word.text[static_cast<size_t>(state)]) state = word.fallback[static_cast<size_t>(state) - 1];
        if (c == word.text[static_cast<size_t>(state)]) ++state;
        if (state == length) return kFound;
    }
    return state;
}

void FolderPathWords::ReadFolder(const DirRecord* folder) {
    // The folders above it whose states are not known yet, nearest first.
    // A damaged index could link folders in a cycle; the path is then cut,
    // as BuildDirectoryPath cuts it.
    constexpr size_t kMaxDepth = kMaxPathUnits / 2;
    std::vector<const DirRecord*> missing;
    const DirRecord* known = folder;
    while (known && !folderAt_.count(known)) {
        missing.push_back(known);
        if (missing.size() > kMaxDepth) {
            known = nullptr;
            missing.resize(1);
            break;
        }
        known = known->Parent();
    }
    const size_t n = words_.size();
    std::vector<int32_t> state(n, 0);
    if (known) {
        const uint32_t at = folderAt_.at(known);
        for (size_t w = 0; w < n; ++w) state[w] = states_[at * n + w];
    }
    std::u16string name;
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        const DirRecord* d = *level;
        name.resize(static_cast<size_t>(d->NameLength()) + 2);
        name.resize(static_cast<size_t>(DecodeCompactName(name.data(), d->NameBytes(), d->NameLength())));
        name += u'\\';
        for (size_t w = 0; w < n; ++w) state[w] = Advance(words_[w], state[w], name);
        folderAt_.emplace(d, static_cast<uint32_t>(states_.size() / n));
        states_.insert(states_.end(), state.begin(), state.end());
    }
}

void FolderPathWords::ReadFolders() {
    folderAt_.clear();
    states_.clear();
    if (words_.empty()) return;
    folderAt_.reserve(DirList.RecordCount());
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) ReadFolder(DirAt(block, s));
    }
}

void FolderPathWords::Verdicts(const DirRecord* folder, std::u16string_view whole, uint8_t* verdicts) const {
    const size_t n = words_.size();
    const auto found = folder ? folderAt_.find(folder) : folderAt_.end();
    if (folder && found == folderAt_.end()) {
        // A folder DirList does not list (a damaged index): its path the
        // long way.
        std::vector<char16_t> path(kMaxPathUnits);
        const int units = BuildDirectoryPath(path.data(), kMaxPathUnits, folder);
        const std::u16string_view folderPath(path.data(), static_cast<size_t>(units));
        for (size_t w = 0; w < n; ++w) verdicts[w] = Advance(words_[w], Advance(words_[w], 0, folderPath), whole) == kFound;
        return;
    }
    for (size_t w = 0; w < n; ++w) {
        const int32_t start = found == folderAt_.end() ? 0 : states_[found->second * n + w];
        verdicts[w] = Advance(words_[w], start, whole) == kFound;
    }
}
