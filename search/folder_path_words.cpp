#include "search/folder_path_words.h"

#include <algorithm>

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

void FolderPathWords::FolderTable::Reset(size_t entries) {
    size_t slots = 16;
    while (slots < 2 * entries) slots *= 2;
    keys.assign(slots, nullptr);
    places.assign(slots, 0);
    mask = slots - 1;
}

size_t FolderPathWords::FolderTable::SlotOf(const DirRecord* folder) const {
    size_t slot = static_cast<size_t>((reinterpret_cast<uintptr_t>(folder) >> 2) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (keys[slot] && keys[slot] != folder) slot = (slot + 1) & mask;
    return slot;
}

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
    missing_.clear();
    const DirRecord* known = folder;
    size_t slot = 0;
    while (known && all_.keys[slot = all_.SlotOf(known)] == nullptr) {
        missing_.push_back(known);
        if (missing_.size() > kMaxDepth) {
            known = nullptr;
            missing_.resize(1);
            break;
        }
        known = known->Parent();
    }
    if (missing_.empty()) return;
    const size_t n = words_.size();
    state_.assign(n, 0);
    if (known) std::copy_n(states_.begin() + static_cast<ptrdiff_t>(all_.places[slot] * n), n, state_.begin());
    for (auto level = missing_.rbegin(); level != missing_.rend(); ++level) {
        const DirRecord* d = *level;
        name_.resize(static_cast<size_t>(d->NameLength()) + 2);
        name_.resize(static_cast<size_t>(DecodeCompactName(name_.data(), d->NameBytes(), d->NameLength())));
        name_ += u'\\';
        for (size_t w = 0; w < n; ++w) state_[w] = Advance(words_[w], state_[w], name_);
        // The table never fills: it has room for twice the folders listed,
        // and a folder outside the list (a damaged index) grows it first.
        if (2 * (states_.size() / n + 1) > all_.keys.size()) {
            FolderTable grown;
            grown.Reset(all_.keys.size());
            for (size_t s = 0; s < all_.keys.size(); ++s)
                if (all_.keys[s]) {
                    const size_t at = grown.SlotOf(all_.keys[s]);
                    grown.keys[at] = all_.keys[s];
                    grown.places[at] = all_.places[s];
                }
            all_ = std::move(grown);
        }
        const size_t at = all_.SlotOf(d);
        all_.keys[at] = d;
        all_.places[at] = static_cast<uint32_t>(states_.size() / n);
        states_.insert(states_.end(), state_.begin(), state_.end());
    }
}

void FolderPathWords::ReadFolders() {
    states_.clear();
    keptStates_.clear();
    kept_.Reset(0);
    if (words_.empty()) return;
    all_.Reset(DirList.RecordCount());
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) ReadFolder(DirAt(block, s));
    }
    const size_t n = words_.size();
    std::vector<size_t> keep;
    for (size_t s = 0; s < all_.keys.size(); ++s) {
        if (!all_.keys[s]) continue;
        const int32_t* states = &states_[all_.places[s] * n];
        if (std::any_of(states, states + n, [](int32_t state) { return state != 0; })) keep.push_back(s);
    }
    kept_.Reset(keep.size());
    for (const size_t s : keep) {
        const size_t at = kept_.SlotOf(all_.keys[s]);
        kept_.keys[at] = all_.keys[s];
        kept_.places[at] = static_cast<uint32_t>(keptStates_.size() / n);
        keptStates_.insert(keptStates_.end(), states_.begin() + static_cast<ptrdiff_t>(all_.places[s] * n),
                           states_.begin() + static_cast<ptrdiff_t>((all_.places[s] + 1) * n));
    }
    // Only the kept folders are looked up from here on.
    all_ = FolderTable();
    std::vector<int32_t>().swap(states_);
}

const int32_t* FolderPathWords::StatesOf(const DirRecord* folder) const {
    if (!folder || keptStates_.empty()) return nullptr;
    const size_t slot = kept_.SlotOf(folder);
    if (!kept_.keys[slot]) return nullptr;
    return &keptStates_[kept_.places[slot] * words_.size()];
}

bool FolderPathWords::Holds(int w, const int32_t* states, std::u16string_view whole) const {
    const Word& word = words_[static_cast<size_t>(w)];
    return Advance(word, states ? states[w] : 0, whole) == kFound;
}

void FolderPathWords::Verdicts(const DirRecord* folder, std::u16string_view whole, uint8_t* verdicts) const {
    const int32_t* states = StatesOf(folder);
    for (int w = 0; w < WordCount(); ++w) verdicts[w] = Holds(w, states, whole);
}
