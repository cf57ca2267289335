#include "index/sort_key.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "platform/heap.h"

namespace {

constexpr int kKeyBits = 127;  // bit 0 of the low word is the left-out flag
constexpr int kAsciiCodeBits = 8;
constexpr int kUnitCodeBits = 17;
constexpr uint32_t kUnitCodeLead = 1u << 16;
constexpr int kNameEndBits = 8;  // zeros: below the first 8 bits of every code

// Appends codes to the key, most significant bit first, keeping the first
// 127 bits and noting whether any 1 bit fell beyond them.
struct KeyWriter {
    uint64_t high = 0, low = 0;
    int room = kKeyBits;
    bool leftOut = false;

    bool Full() const { return room == 0; }

    void Put(uint32_t code, int bits) {
        if (bits > room) {
            const int cut = bits - room;
            if (code & ((uint64_t{1} << cut) - 1)) leftOut = true;
            code = uint32_t(uint64_t{code} >> cut);
            bits = room;
        }
        if (bits == 0) return;
        high = (high << bits) | (low >> (64 - bits));
        low = (low << bits) | code;
        room -= bits;
    }

    SortKey Finish() {
        // Move what was written to the top; the flag takes bit 0.
        const int shift = room + 1;
        if (shift >= 64) {
            high = shift == 128 ? 0 : low << (shift - 64);
            low = 0;
        } else {
            high = (high << shift) | (low >> (64 - shift));
            low <<= shift;
        }
        return SortKey{high, low | (leftOut ? 1u : 0u)};
    }
};

// Writes the name's characters; false when the key filled up before the
// name ended (the rest is then left out).
bool PutName(KeyWriter& w, const SortKeyTables& t, const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        const uint8_t c = *p;
        const bool marker = c >= 0x80;
        if (marker && end - p < 3) break;  // a cut-off marker ends the name, as CompareNames ends it
        if (w.Full()) {
            w.leftOut = true;  // every character code holds a 1 bit
            return false;
        }
        if (!marker) {
            w.Put(t.asciiCode[c], kAsciiCodeBits);
            ++p;
        } else {
            w.Put(kUnitCodeLead | t.unitPlace[p[1] | (unsigned(p[2]) << 8)], kUnitCodeBits);
            p += 3;
        }
    }
    return true;
}

bool BuildAsciiCodes(SortKeyTables& t) {
    // The distinct folded values in ascending order get 1, 2, 3...: 0 is
    // the end of a name.
    bool present[128] = {};
    for (int c = 0; c < 128; ++c) present[FoldTable[c]] = true;
    uint8_t rankOfFolded[128];
    int next = 1;
    for (int v = 0; v < 128; ++v)
        if (present[v]) rankOfFolded[v] = uint8_t(next++);
    if (next > 128) return false;  // 128 distinct values need 8 bits
    for (int c = 0; c < 128; ++c) t.asciiCode[c] = rankOfFolded[FoldTable[c]];
    return true;
}

bool BuildUnitPlaces(SortKeyTables& t) {
    // The ranked block first, by (rank, unit): CompareNames orders two of its
    // ideographs by rank and, on equal ranks (Unranked), by code unit. Every
    // other unit after the block, by code unit.
    uint32_t* block = static_cast<uint32_t*>(PrivateHeap.AllocUnchecked(sizeof(uint32_t) * kZisortEntries));
    if (!block) return false;
    for (uint32_t i = 0; i < uint32_t(kZisortEntries); ++i) block[i] = (uint32_t(ZisortRanks[i]) << 16) | i;
    std::sort(block, block + kZisortEntries);
    for (uint32_t place = 0; place < uint32_t(kZisortEntries); ++place)
        t.unitPlace[kFirstRankedIdeograph + (block[place] & 0xFFFF)] = uint16_t(place);
    PrivateHeap.Free(block);
    uint32_t place = kZisortEntries;
    for (uint32_t unit = 0; unit < 65536; ++unit)
        if (unit < kFirstRankedIdeograph || unit > kLastRankedIdeograph) t.unitPlace[unit] = uint16_t(place++);
    return true;
}

bool BuildExtensionRanks(SortKeyTables& t) {
    // Ranks in the order of CompareIds: unit by unit, a text that ends first
    // the smaller, which is how u16string_view compares. Equal texts share a
    // rank; rank 0 is kept for the empty text.
    const uint32_t count = ExtensionTable.Count();
    t.extensionCount = count;
    t.extensionRank = nullptr;
    uint32_t ranks = 1;
    if (count) {
        t.extensionRank = static_cast<uint32_t*>(PrivateHeap.AllocUnchecked(sizeof(uint32_t) * count));
        auto* texts = static_cast<std::u16string_view*>(PrivateHeap.AllocUnchecked(sizeof(std::u16string_view) * count));
        uint32_t* ids = static_cast<uint32_t*>(PrivateHeap.AllocUnchecked(sizeof(uint32_t) * count));
        if (!t.extensionRank || !texts || !ids) {
            PrivateHeap.Free(t.extensionRank);
            PrivateHeap.Free(texts);
            PrivateHeap.Free(ids);
            t.extensionRank = nullptr;
            return false;
        }
        for (uint32_t id = 0; id < count; ++id) {
            texts[id] = std::u16string_view(ExtensionTable.TextOf(int32_t(id)));
            ids[id] = id;
        }
        std::sort(ids, ids + count, [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
        for (uint32_t i = 0; i < count; ++i) {
            const std::u16string_view text = texts[ids[i]];
            if (text.empty()) {
                t.extensionRank[ids[i]] = 0;
                continue;
            }
            if (i > 0 && !texts[ids[i - 1]].empty() && texts[ids[i - 1]] == text) {
                t.extensionRank[ids[i]] = t.extensionRank[ids[i - 1]];
                continue;
            }
            t.extensionRank[ids[i]] = ranks++;
        }
        PrivateHeap.Free(texts);
        PrivateHeap.Free(ids);
    }
    t.noExtensionRank = ranks;
    t.extensionBits = std::bit_width(ranks);
    return true;
}

}  // namespace

bool BuildSortKeyTables(SortKeyTables& tables) {
    tables.extensionRank = nullptr;
    if (!BuildAsciiCodes(tables) || !BuildUnitPlaces(tables)) return false;
    return BuildExtensionRanks(tables);
}

void FreeSortKeyTables(SortKeyTables& tables) {
    PrivateHeap.Free(tables.extensionRank);
    tables.extensionRank = nullptr;
}

SortKey NameSortKey(const SortKeyTables& tables, const uint8_t* name, const uint8_t* end) {
    KeyWriter w;
    PutName(w, tables, name, end);
    return w.Finish();
}

SortKey DirSortKey(const SortKeyTables& tables, const DirRecord* record) {
    const uint8_t* name = record->NameBytes();
    return NameSortKey(tables, name, name + record->NameLength());
}

SortKey FileSortKey(const SortKeyTables& tables, const FileRecord* record) {
    KeyWriter w;
    const uint8_t* name = record->NameBytes();
    const uint8_t* end = name + record->NameLength();
    if (PutName(w, tables, name, end)) {
        const int32_t id = ReadExtensionId(end, record->ExtensionWidthCode());
        uint32_t rank = tables.noExtensionRank;
        if (id >= 0) rank = uint32_t(id) < tables.extensionCount ? tables.extensionRank[id] : 0;
        w.Put(0, kNameEndBits);
        w.Put(rank, tables.extensionBits);
    }
    return w.Finish();
}
