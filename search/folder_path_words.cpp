#include "search/folder_path_words.h"

#include <algorithm>
#include <cstddef>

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

size_t FolderPathWords::FolderTable::HomeOf(const DirRecord* folder) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(folder) >> 2) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

size_t FolderPathWords::FolderTable::SlotOf(const DirRecord* folder) const {
    size_t slot = HomeOf(folder);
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
            const size_t last = text.rfind(u'\\');
            words_.push_back({text, PrefixFunction(text), text.substr(0, text.find(u'\\')), text.substr(last + 1),
                              static_cast<int32_t>(last + 1)});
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
    if (known) std::copy_n(states_.begin() + static_cast<std::ptrdiff_t>(all_.places[slot] * n), n, state_.begin());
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

bool FolderPathWords::NameStartsAWord(const DirRecord* folder) {
    const uint8_t* bytes = folder->NameBytes();
    const int length = folder->NameLength();
    bool plain = !folder->IsNonAscii();
    for (int i = 0; i < length && plain; ++i) plain = bytes[i] < 0x80 && bytes[i] != '\\';
    if (plain) {
        for (const Word& word : words_) {
            const int n = static_cast<int>(word.head.size());
            if (n > length) continue;
            bool ends = true;
            for (int i = 0; i < n && ends; ++i) {
                char16_t c = bytes[length - n + i];
                if (!caseSensitive_ && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
                ends = c == word.head[static_cast<size_t>(i)];
            }
            if (ends) return true;
        }
        return false;
    }
    name_.resize(static_cast<size_t>(length) + 2);
    name_.resize(static_cast<size_t>(DecodeCompactName(name_.data(), bytes, length)));
    name_ += u'\\';
    for (const Word& word : words_)
        if (Advance(word, 0, name_) != 0) return true;
    return false;
}

uint32_t FolderPathWords::StartDistance(const DirRecord* folder, DistanceTable& distances) {
    constexpr uint32_t kMaxDepth = kMaxPathUnits / 2;
    // The folders up to the first one whose distance is known, nearest
    // first, each with whether its name starts a word; the walk stops at a
    // starting folder or the root.
    chain_.clear();
    chainStarts_.clear();
    uint32_t above = kNoStart;
    for (const DirRecord* d = folder; d; d = d->Parent()) {
        const size_t slot = distances.SlotOf(d);
        if (distances.keys[slot]) {
            above = distances.places[slot];
            break;
        }
        chain_.push_back(d);
        chainStarts_.push_back(NameStartsAWord(d));
        if (chain_.size() > kMaxDepth) break;  // a cycle or a damaged depth: walked alone below
        if (chainStarts_.back() || d->Parent() == d) break;
    }
    // Each folder memoized keeps the table at most half full; a chain that
    // would not fit, or went on too long, is walked as it is, unmemoized.
    if (chain_.size() > kMaxDepth || 2 * (distances.used + chain_.size()) > distances.keys.size()) {
        uint32_t depth = 0;
        for (const DirRecord* d = folder; d && depth < kMaxDepth; d = d->Parent(), ++depth) {
            if (NameStartsAWord(d)) return depth;
            if (d->Parent() == d) break;
        }
        return kNoStart;
    }
    uint32_t distance = above;
    for (size_t i = chain_.size(); i-- > 0;) {
        if (chainStarts_[i])
            distance = 0;
        else if (distance != kNoStart)
            ++distance;
        const size_t slot = distances.SlotOf(chain_[i]);
        distances.keys[slot] = chain_[i];
        distances.places[slot] = distance;
        ++distances.used;
    }
    return distance;
}

void FolderPathWords::ReadFolders() {
    states_.clear();
    keptStates_.clear();
    kept_.Reset(0);
    if (words_.empty()) return;
    // A folder with no starting folder among it and its ancestors has
    // state 0 for every word: its path is never read. Each folder's name
    // is read once, when its distance to a starting folder is learnt.
    constexpr uint32_t kMaxDepth = kMaxPathUnits / 2;
    std::vector<const DirRecord*> toRead;
    {
        size_t folders = 0;
        for (uint32_t b = 0; b < DirList.BlockCount(); ++b) folders += DirList.BlockAt(b)->end - DirList.BlockAt(b)->begin;
        DistanceTable distances;
        distances.Reset(folders);
        // The folders lie all over memory: each is asked for well ahead,
        // and once it is near, the table slots of it and its parent.
        constexpr uint32_t kRecordAhead = 16;
        constexpr uint32_t kSlotAhead = 8;
        for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
            const NameBlock* block = DirList.BlockAt(b);
            for (uint32_t s = block->begin; s < block->end; ++s) {
                if (s + kRecordAhead < block->end) __builtin_prefetch(DirAt(block, s + kRecordAhead));
                if (s + kSlotAhead < block->end) {
                    const DirRecord* near = DirAt(block, s + kSlotAhead);
                    __builtin_prefetch(&distances.keys[distances.HomeOf(near)]);
                    if (const DirRecord* up = near->Parent()) {
                        __builtin_prefetch(&distances.keys[distances.HomeOf(up)]);
                        __builtin_prefetch(&distances.places[distances.HomeOf(up)]);
                    }
                }
                const DirRecord* folder = DirAt(block, s);
                if (StartDistance(folder, distances) < kMaxDepth) toRead.push_back(folder);
            }
        }
    }
    all_.Reset(toRead.size() * 2);
    for (const DirRecord* folder : toRead) ReadFolder(folder);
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
        keptStates_.insert(keptStates_.end(), states_.begin() + static_cast<std::ptrdiff_t>(all_.places[s] * n),
                           states_.begin() + static_cast<std::ptrdiff_t>((all_.places[s] + 1) * n));
    }
    size_t slots = 16;
    while (slots < 2 * keep.size()) slots *= 2;
    handleKeys_.assign(slots, kNoPoolHandle);
    handlePlaces_.assign(slots, 0);
    handleMask_ = slots - 1;
    handleBitShift_ = 16;
    while (handleBitShift_ < 28 && (size_t{1} << handleBitShift_) < 32 * keep.size()) ++handleBitShift_;
    handleBits_.assign((size_t{1} << handleBitShift_) / 64, 0);
    for (size_t s = 0; s < kept_.keys.size(); ++s) {
        if (!kept_.keys[s]) continue;
        const uint32_t handle = ParentHandleOf(kept_.keys[s]);
        if (handle == kNoPoolHandle) continue;
        size_t at = (handle * 0x9E3779B1u >> 8) & handleMask_;
        while (handleKeys_[at] != kNoPoolHandle) at = (at + 1) & handleMask_;
        handleKeys_[at] = handle;
        handlePlaces_[at] = kept_.places[s];
        const uint32_t bit = HandleBit(handle);
        handleBits_[bit >> 6] |= uint64_t{1} << (bit & 63);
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

const int32_t* FolderPathWords::StatesOfHandle(uint32_t handle) const {
    if (handle == kNoPoolHandle || keptStates_.empty()) return nullptr;
    size_t at = (handle * 0x9E3779B1u >> 8) & handleMask_;
    while (handleKeys_[at] != kNoPoolHandle) {
        if (handleKeys_[at] == handle) return &keptStates_[handlePlaces_[at] * words_.size()];
        at = (at + 1) & handleMask_;
    }
    return nullptr;
}

FolderPathWords::Mark FolderPathWords::MarkOf(int w, const int32_t* states) const {
    if (!states) return kNone;
    const Word& word = words_[static_cast<size_t>(w)];
    int32_t state = states[w];
    if (state == kFound) return kHolds;
    // The path's ends that begin the word: the state and its fallbacks. A
    // name without a backslash can only go on from the one that takes the
    // word's last backslash.
    while (state > 0) {
        if (state == word.headLength) return kEndsHead;
        state = word.fallback[static_cast<size_t>(state) - 1];
    }
    return kNone;
}

bool FolderPathWords::Holds(int w, const int32_t* states, std::u16string_view whole) const {
    const Word& word = words_[static_cast<size_t>(w)];
    return Advance(word, states ? states[w] : 0, whole) == kFound;
}

void FolderPathWords::Verdicts(const DirRecord* folder, std::u16string_view whole, uint8_t* verdicts) const {
    const int32_t* states = StatesOf(folder);
    for (int w = 0; w < WordCount(); ++w) verdicts[w] = Holds(w, states, whole);
}
