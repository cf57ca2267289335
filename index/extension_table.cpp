#include "index/extension_table.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/file_io.h"
#include "platform/heap.h"
#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/ntfs_controls.h"

namespace {

// The built-in extensions, in id order, which is also their text order.
const char16_t kBuiltInTexts[BuiltInExtensionCount][4] = {u"cur", u"exe", u"ico", u"lnk"};

void FoldAsciiInPlace(char16_t* text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<char16_t>(text[i] + 0x20);
}

bool HoldsZeroUnit(const char16_t* text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] == 0) return true;
    return false;
}

// Unit by unit as unsigned values; the text that ends first is smaller.
int CompareTexts(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return uint16_t(*a) < uint16_t(*b) ? -1 : 1;
        if (*a == 0) return 0;
    }
}

using little_endian::Load32;

void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr size_t kFileHeaderBytes = 4;
constexpr size_t kEntryFixedBytes = 8;  // id, icon
constexpr size_t kSmallestEntryBytes = kEntryFixedBytes + 2;  // the empty text: its zero unit alone

struct ParsedEntry {
    uint32_t id;
    int32_t icon;
    size_t textOffset;  // of the first unit in the file
    int length;         // in units, without the zero
};

// Checks the whole file before the table is touched; false at the first
// fault.
bool ParseExtensionFile(const uint8_t* data, size_t size, std::vector<ParsedEntry>& entries) {
    if (size < kFileHeaderBytes) return false;
    const uint32_t count = Load32(data);
    if (count > (size - kFileHeaderBytes) / kSmallestEntryBytes) return false;  // cannot fit
    entries.clear();
    entries.reserve(count);
    std::vector<bool> seen(count, false);
    size_t at = kFileHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < kSmallestEntryBytes) return false;
        ParsedEntry e;
        e.id = Load32(data + at);
        e.icon = static_cast<int32_t>(Load32(data + at + 4));
        if (e.id >= count || seen[e.id]) return false;
        if (e.icon != kIconNotLookedUp && e.icon != kIconBuiltIn) return false;
        seen[e.id] = true;
        at += kEntryFixedBytes;
        e.textOffset = at;
        e.length = -1;
        for (int units = 0; units <= kMaxExtensionUnits && size - at >= 2; ++units, at += 2) {
            const uint16_t unit = data[at] | (data[at + 1] << 8);
            if (unit == 0) {
                e.length = units;
                at += 2;
                break;
            }
            if (unit >= u'A' && unit <= u'Z') return false;  // texts are kept folded
        }
        if (e.length < 0) return false;  // no zero unit in time
        if (i > 0) {
            // Strictly ascending: the binary search relies on it, and it
            // also rules out a text given twice.
            const ParsedEntry& prev = entries.back();
            const uint8_t* p = data + prev.textOffset;
            const uint8_t* q = data + e.textOffset;
            int k = 0;
            for (; k < prev.length && k < e.length; ++k) {
                const uint16_t a = p[2 * k] | (p[2 * k + 1] << 8), b = q[2 * k] | (q[2 * k + 1] << 8);
                if (a != b) {
                    if (a > b) return false;
                    break;
                }
            }
            if (k == prev.length || k == e.length) {  // one is a prefix of the other
                if (prev.length >= e.length) return false;
            }
        }
        entries.push_back(e);
    }
    return at == size;  // nothing behind the last entry
}

}  // namespace

CExtensionTable::CExtensionTable() {
    std::unique_lock<std::shared_mutex> guard(lock_);
    for (int32_t& id : memo_) id = -1;
    Reserve(kExtensionTableInitialCapacity);
}

CExtensionTable::~CExtensionTable() {
    FreeTexts();
    PrivateHeap.Free(iconIndex_);
    PrivateHeap.Free(texts_);
    PrivateHeap.Free(sortedIndex_);
}

bool CExtensionTable::Reserve(uint32_t newCapacity) {
    if (newCapacity <= capacity_) return true;
    // Each array keeps its old block when a resize fails, so a failure
    // leaves the table as it was (capacity_ counts only when all grew).
    auto* icons = static_cast<int32_t*>(iconIndex_ ? PrivateHeap.Resize(iconIndex_, newCapacity * sizeof(int32_t))
                                                   : PrivateHeap.AllocUnchecked(newCapacity * sizeof(int32_t)));
    if (!icons) return false;
    iconIndex_ = icons;
    auto* texts = static_cast<const char16_t**>(
        texts_ ? PrivateHeap.Resize(texts_, newCapacity * sizeof(char16_t*))
               : PrivateHeap.AllocUnchecked(newCapacity * sizeof(char16_t*)));
    if (!texts) return false;
    texts_ = texts;
    auto* sorted = static_cast<SortedEntry*>(
        sortedIndex_ ? PrivateHeap.Resize(sortedIndex_, newCapacity * sizeof(SortedEntry))
                     : PrivateHeap.AllocUnchecked(newCapacity * sizeof(SortedEntry)));
    if (!sorted) return false;
    sortedIndex_ = sorted;
    capacity_ = newCapacity;
    return true;
}

void CExtensionTable::FreeTexts() {
    for (uint32_t id = 0; id < count_; ++id) {
        if (builtinsStatic_ && id < uint32_t(BuiltInExtensionCount)) continue;
        PrivateHeap.Free(const_cast<char16_t*>(texts_[id]));
    }
    count_ = 0;
    builtinsStatic_ = false;
}

void CExtensionTable::Clear() {
    std::unique_lock<std::shared_mutex> guard(lock_);
    FreeTexts();
}

void CExtensionTable::ResetToBuiltIns() {
    std::unique_lock<std::shared_mutex> guard(lock_);
    FreeTexts();
    if (!Reserve(BuiltInExtensionCount)) return;
    for (int id = 0; id < BuiltInExtensionCount; ++id) {
        texts_[id] = kBuiltInTexts[id];
        iconIndex_[id] = kIconBuiltIn;
        sortedIndex_[id] = {kBuiltInTexts[id], id};
    }
    count_ = BuiltInExtensionCount;
    builtinsStatic_ = true;
}

uint32_t CExtensionTable::Locate(const char16_t* text, int length, bool& found) const {
    // Column by column: all texts in [lo, hi] share the units before column
    // i, so each column is a binary search on unit i, widened to the run of
    // texts whose unit i matches. A text that ends before column i has its
    // zero there, which orders first.
    int64_t lo = 0, hi = int64_t(count_) - 1;
    for (int i = 0; i < length && lo <= hi; ++i) {
        const uint16_t c = text[i];
        bool matched = false;
        while (lo <= hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            const uint16_t unit = sortedIndex_[mid].text[i];
            if (unit > c) {
                hi = mid - 1;
            } else if (unit < c) {
                lo = mid + 1;
            } else {
                int64_t first = lo, last = mid;  // first position in [lo, mid] with unit c
                while (first < last) {
                    const int64_t m = first + (last - first) / 2;
                    if (uint16_t(sortedIndex_[m].text[i]) < c) first = m + 1; else last = m;
                }
                int64_t lastLo = mid, lastHi = hi;  // last position in [mid, hi] with unit c
                while (lastLo < lastHi) {
                    const int64_t m = lastLo + (lastHi - lastLo + 1) / 2;
                    if (uint16_t(sortedIndex_[m].text[i]) > c) lastHi = m - 1; else lastLo = m;
                }
                lo = first;
                hi = lastLo;
                matched = true;
                break;
            }
        }
        if (!matched) break;  // lo is where the text would go
    }
    found = lo <= hi && sortedIndex_[lo].text[length] == 0;
    return static_cast<uint32_t>(lo);
}

uint32_t CExtensionTable::MemoSlot(const char16_t* text, int length) {
    uint32_t hash = 2166136261u;
    for (int i = 0; i < length; ++i) hash = (hash ^ text[i]) * 16777619u;
    return (hash ^ (hash >> 16)) & (kLookupMemoSlots - 1);
}

int32_t CExtensionTable::Memoized(const char16_t* text, int length) const {
    const int32_t id = memo_[MemoSlot(text, length)];
    if (id < 0 || uint32_t(id) >= count_) return -1;
    // Texts are unique in the table: a text that matches is this one's id.
    const char16_t* held = texts_[id];
    for (int i = 0; i < length; ++i)
        if (held[i] != text[i]) return -1;
    return held[length] == 0 ? id : -1;
}

int32_t CExtensionTable::Find(char16_t* text, int length) {
    if (length < 0) return -1;
    FoldAsciiInPlace(text, length);
    if (HoldsZeroUnit(text, length)) return -1;
    std::shared_lock<std::shared_mutex> guard(lock_);
    if (const int32_t id = Memoized(text, length); id >= 0) return id;
    bool found;
    const uint32_t pos = Locate(text, length, found);
    return found ? sortedIndex_[pos].id : -1;
}

int32_t CExtensionTable::FindOrAdd(char16_t* text, int length) {
    if (length < 0) return -1;
    FoldAsciiInPlace(text, length);
    if (length > kMaxExtensionUnits || HoldsZeroUnit(text, length)) return -1;
    std::unique_lock<std::shared_mutex> guard(lock_);
    if (const int32_t id = Memoized(text, length); id >= 0) return id;
    bool found;
    const uint32_t pos = Locate(text, length, found);
    if (found) {
        memo_[MemoSlot(text, length)] = sortedIndex_[pos].id;
        return sortedIndex_[pos].id;
    }

    auto* copy = static_cast<char16_t*>(PrivateHeap.AllocUnchecked((size_t(length) + 1) * sizeof(char16_t)));
    if (!copy) return -1;
    if (count_ == capacity_ && !Reserve(capacity_ + kExtensionTableGrowth)) {
        PrivateHeap.Free(copy);
        return -1;
    }
    std::memcpy(copy, text, size_t(length) * sizeof(char16_t));
    copy[length] = 0;
    std::memmove(sortedIndex_ + pos + 1, sortedIndex_ + pos, (count_ - pos) * sizeof(SortedEntry));
    const int32_t id = static_cast<int32_t>(count_);
    texts_[id] = copy;
    sortedIndex_[pos] = {copy, id};
    iconIndex_[id] = kIconNotLookedUp;
    ++count_;
    memo_[MemoSlot(text, length)] = id;
    return id;
}

const char16_t* CExtensionTable::TextOfLocked(int32_t id) const {
    return id >= 0 && uint32_t(id) < count_ ? texts_[id] : u"";
}

const char16_t* CExtensionTable::TextOf(int32_t id) const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return TextOfLocked(id);
}

int CExtensionTable::CompareIds(int32_t a, int32_t b) const {
    const char16_t *textA, *textB;
    {
        std::shared_lock<std::shared_mutex> guard(lock_);
        textA = TextOfLocked(a);
        textB = TextOfLocked(b);
    }
    return CompareTexts(textA, textB);
}

int32_t CExtensionTable::IconIndexOf(int32_t id) const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    if (id < 0 || uint32_t(id) >= count_) return kIconNotLookedUp;
    return std::atomic_ref<int32_t>(iconIndex_[id]).load(std::memory_order_relaxed);
}

void CExtensionTable::SetIconIndex(int32_t id, int32_t index) {
    // Shared is enough: the entry is written atomically, and two threads
    // caching the same icon write the same value.
    std::shared_lock<std::shared_mutex> guard(lock_);
    if (id < 0 || uint32_t(id) >= count_) return;
    std::atomic_ref<int32_t>(iconIndex_[id]).store(index, std::memory_order_relaxed);
}

uint32_t CExtensionTable::Count() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return count_;
}

uint32_t CExtensionTable::Capacity() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return capacity_;
}

bool CExtensionTable::BuiltinsStatic() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return builtinsStatic_;
}

std::string CExtensionTable::Serialize() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    std::string out;
    AppendU32(out, count_);
    for (uint32_t i = 0; i < count_; ++i) {
        AppendU32(out, static_cast<uint32_t>(sortedIndex_[i].id));
        AppendU32(out, static_cast<uint32_t>(kIconNotLookedUp));  // icons are looked up again next run
        for (const char16_t* p = sortedIndex_[i].text;; ++p) {
            out += static_cast<char>(*p & 0xFF);
            out += static_cast<char>(*p >> 8);
            if (*p == 0) break;
        }
    }
    return out;
}

int CExtensionTable::Save(const std::string& path) const {
    const std::string bytes = Serialize();
    const uint32_t error = WriteWholeFile(path, bytes.data(), bytes.size());
    if (error != kErrorSuccess) {
        ShowErrorBox("写入扩展名文件失败:%d", static_cast<int>(error));
        return 0;
    }
    return 1;
}

int CExtensionTable::Load(const std::string& path) {
    std::vector<uint8_t> data;
    uint32_t error = ReadWholeFile(path, kMaxExtensionFileBytes, data);
    if (error == kErrorSuccess) {
        error = LoadBytes(data.data(), data.size());
    } else {
        Clear();
    }
    if (error != kErrorSuccess) {
        ShowErrorBox("读扩展名文件失败:%d", static_cast<int>(error));
        return 0;
    }
    return 1;
}

uint32_t CExtensionTable::LoadBytes(const uint8_t* data, size_t size) {
    Clear();
    std::vector<ParsedEntry> entries;
    if (size > kMaxExtensionFileBytes || !ParseExtensionFile(data, size, entries)) return kErrorFileCorrupt;

    std::unique_lock<std::shared_mutex> guard(lock_);
    const uint32_t count = static_cast<uint32_t>(entries.size());
    if (count >= capacity_ && !Reserve(count + kExtensionTableGrowth)) return kErrorNotEnoughMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const ParsedEntry& e = entries[i];
        auto* copy = static_cast<char16_t*>(PrivateHeap.AllocUnchecked((size_t(e.length) + 1) * sizeof(char16_t)));
        if (!copy) {
            // Ids are not dense until every entry is in: give all back.
            for (uint32_t k = 0; k < i; ++k) PrivateHeap.Free(const_cast<char16_t*>(sortedIndex_[k].text));
            return kErrorNotEnoughMemory;
        }
        const uint8_t* p = data + e.textOffset;
        for (int k = 0; k <= e.length; ++k) copy[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        texts_[e.id] = copy;
        iconIndex_[e.id] = e.icon;
        sortedIndex_[i] = {copy, static_cast<int32_t>(e.id)};
    }
    count_ = count;
    builtinsStatic_ = false;
    return kErrorSuccess;
}
