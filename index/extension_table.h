// ExtensionTable: every file extension seen on any volume gets one dense id
// (0..count-1), which is all a FileRecord stores. The table finds the id of
// a text, gives back the text of an id, orders two ids by their texts (the
// second key of the file order) and caches one icon index per extension.
// Ids never change for the life of the index; the index file stores them,
// so the table is saved beside it as the extension file.
//
// Extension file (little-endian):
//   count u32, then count entries in text order:
//   id u32 | icon u32 (always kIconNotLookedUp) | text UTF-16LE | zero unit
//
// Threads. Writers are the start-up worker (Load, ResetToBuiltIns, the scan's
// FindOrAdd) and, once the index is ready, the journal threads' FindOrAdd;
// readers are the window thread (TextOf, icon cache, Find of the query), the
// journal threads (Find, CompareIds through the list comparators) and the
// export. A FindOrAdd that grows moves the id arrays and every addition
// shifts the sorted index, so the arrays are guarded by one reader-writer
// lock: additions, Load and resets take it exclusively, every other call
// shares it. It is a leaf lock (nothing else is taken while it is held), so
// it adds no lock-order rule. Texts themselves never move and are freed only
// by Clear, ResetToBuiltIns, Load and the destructor, which run before any
// reader exists (start-up) or after the last one (exit): a pointer from
// TextOf stays valid until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "index/records.h"  // BuiltInExtensionCount

// Where the program keeps the extension file.
constexpr char kExtensionFilePath[] = "c:\\ext.db";

constexpr int32_t kIconNotLookedUp = -3;  // 0xFFFFFFFD
constexpr int32_t kIconBuiltIn = -2;      // files of ids 0..3 cache their own icon
constexpr uint32_t kExtensionTableInitialCapacity = 512;
constexpr uint32_t kExtensionTableGrowth = 64;
// An extension is part of one NTFS name, so at most 254 units; the loader
// rejects longer texts. A file of the most extensions the id arrays can
// index at that length is far below this cap, which keeps a damaged file
// from asking for a huge block.
constexpr int kMaxExtensionUnits = 255;
constexpr size_t kMaxExtensionFileBytes = size_t(16) << 20;

class CExtensionTable {
public:
    CExtensionTable();
    ~CExtensionTable();
    CExtensionTable(const CExtensionTable&) = delete;
    CExtensionTable& operator=(const CExtensionTable&) = delete;

    // Empties the table and puts in ids 0..3 = "cur", "exe", "ico", "lnk"
    // (constant texts, icon kIconBuiltIn).
    void ResetToBuiltIns();
    // Empties the table (count 0; capacity stays).
    void Clear();

    // The id of the text, or -1. Folds A..Z in the caller's text to a..z
    // first, in place. A text holding a zero unit is never found.
    int32_t Find(char16_t* text, int length);
    // The id of the text, adding it (folded) with id = count when absent.
    // -1 only for a text with a zero unit or longer than
    // kMaxExtensionUnits, or when memory runs out.
    int32_t FindOrAdd(char16_t* text, int length);

    // The zero-terminated text of an id; "" for an id the table does not
    // hold (a damaged index file).
    const char16_t* TextOf(int32_t id) const;
    // -1, 0 or 1: the two texts unit by unit (unsigned), a text that ends
    // first being the smaller. An unknown id counts as the empty text.
    int CompareIds(int32_t a, int32_t b) const;
    // The cached icon (kIconNotLookedUp, kIconBuiltIn, or a system image
    // list index); kIconNotLookedUp for an unknown id.
    int32_t IconIndexOf(int32_t id) const;
    void SetIconIndex(int32_t id, int32_t index);

    // Reads the extension file into the table. Returns 1, or 0 with the
    // table left empty when the file cannot be read or its bytes are
    // refused (LoadBytes); both show "读扩展名文件失败:%d" with the code.
    int Load(const std::string& path);
    // Replaces the table with the file's bytes after checking all of them:
    // the size (at most kMaxExtensionFileBytes), the count against the size,
    // each id (below count, given once), each icon word (-3 or -2), each
    // text (terminated inside the file, at most kMaxExtensionUnits units,
    // folded, in strictly ascending order) and no bytes behind the last
    // entry. Returns 0, or kErrorFileCorrupt / kErrorNotEnoughMemory with
    // the table left empty. Shows nothing.
    uint32_t LoadBytes(const uint8_t* data, size_t size);
    // Writes the extension file in one piece. Returns 1, or 0 after showing
    // "写入扩展名文件失败:%d" when it cannot be created or written.
    int Save(const std::string& path) const;
    // The file's bytes, as Save writes them.
    std::string Serialize() const;

    uint32_t Count() const;
    uint32_t Capacity() const;
    bool BuiltinsStatic() const;

private:
    struct SortedEntry {
        const char16_t* text;
        int32_t id;
    };

    // The position the text has, or would take, in sortedIndex_; sets
    // found. Caller holds lock_ (either way).
    uint32_t Locate(const char16_t* text, int length, bool& found) const;
    const char16_t* TextOfLocked(int32_t id) const;
    void FreeTexts();
    // Sets capacity and resizes the three arrays (sortedIndex_ keeps its
    // entries); false when memory runs out. Caller holds lock_ exclusively.
    bool Reserve(uint32_t newCapacity);

    // The ids FindOrAdd gave last, by a hash of the text: a catch-up meets
    // the same few extensions again and again, and the search by columns
    // reads texts scattered over the heap. An entry counts only when the
    // id's text is the one looked up, so an entry left from an earlier
    // table is never believed. Written with lock_ held exclusively.
    static constexpr uint32_t kLookupMemoSlots = 256;
    static uint32_t MemoSlot(const char16_t* text, int length);
    int32_t Memoized(const char16_t* text, int length) const;
    int32_t memo_[kLookupMemoSlots];

    mutable std::shared_mutex lock_;
    bool builtinsStatic_ = false;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    int32_t* iconIndex_ = nullptr;
    const char16_t** texts_ = nullptr;
    SortedEntry* sortedIndex_ = nullptr;
};

extern CExtensionTable ExtensionTable;
