// Records for the list tests: carved from the process pools, as the program
// carves them, so that a file's parent resolves to its DirRecord.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "tests/support/encoded_name.h"

namespace list_test {

// The comparators read the fold table, and the file order the extension
// texts of the built-in ids 0..3 (cur, exe, ico, lnk).
inline void PrepareCollation() {
    BuildFoldTable();
    ExtensionTable.ResetToBuiltIns();
}

using test_support::Encode;

inline std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline DirRecord* MakeDir(int volume, uint32_t number, const std::u16string& name, const DirRecord* parent = nullptr) {
    const auto bytes = Encode(name);
    auto* r = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(static_cast<int>(bytes.size()))));
    InitDirWithParent(r, volume, number, parent, bytes.data(), static_cast<int>(bytes.size()),
                      IsNonAsciiEncoding(static_cast<int>(bytes.size()), static_cast<int>(name.size())));
    return r;
}

// extensionId -1: no extension.
inline FileRecord* MakeFile(uint32_t number, const DirRecord* parent, const std::u16string& name,
                            int32_t extensionId = -1) {
    const auto bytes = Encode(name);
    const int width = extensionId < 0 ? 0 : ExtensionIdWidthFor(static_cast<uint32_t>(extensionId));
    auto* r = reinterpret_cast<FileRecord*>(
        FilePool.Alloc(FileRecordSize(static_cast<int>(bytes.size()), width, extensionId)));
    InitFileWithParent(r, number, parent, bytes.data(), static_cast<int>(bytes.size()),
                       IsNonAsciiEncoding(static_cast<int>(bytes.size()), static_cast<int>(name.size())), width,
                       extensionId);
    return r;
}

// A probe for a stored record: the same first word, name and extension, as
// the change applier builds one, in memory of its own.
struct Probe {
    std::vector<uint8_t> bytes;
    const void* get() const { return bytes.data(); }
};

inline Probe ProbeOfDir(const DirRecord* r) {
    Probe p;
    p.bytes.assign(reinterpret_cast<const uint8_t*>(r), reinterpret_cast<const uint8_t*>(r) + r->RecordSize());
    return p;
}

inline Probe ProbeOfFile(const FileRecord* r) {
    Probe p;
    p.bytes.assign(reinterpret_cast<const uint8_t*>(r), reinterpret_cast<const uint8_t*>(r) + r->RecordSize());
    reinterpret_cast<FileRecord*>(p.bytes.data())->parent = kNoParent;  // probes carry no parent
    return p;
}

inline int Compare(const void* x, const void* y, bool isDir) {
    return isDir ? CompareDirRecords(static_cast<const DirRecord*>(x), static_cast<const DirRecord*>(y))
                 : CompareFileRecords(static_cast<const FileRecord*>(x), static_cast<const FileRecord*>(y));
}

// Every reference of a list or a blocked array, in walk order.
template <typename Container>
std::vector<void*> Walk(const Container& c) {
    std::vector<void*> out;
    for (uint32_t i = 0; i < c.BlockCount(); ++i) {
        const auto* b = c.BlockAt(i);
        for (uint32_t k = b->begin; k < b->end; ++k) out.push_back(b->slots[k]);
    }
    return out;
}

// Every block within bounds, no empty block but an only one.
template <typename Container>
::testing::AssertionResult BlocksSound(const Container& c, uint32_t capacity) {
    if (c.BlockCount() == 0) return ::testing::AssertionFailure() << "no block";
    for (uint32_t i = 0; i < c.BlockCount(); ++i) {
        const auto* b = c.BlockAt(i);
        if (b->begin > b->end || b->end > capacity)
            return ::testing::AssertionFailure() << "block " << i << " has begin " << b->begin << ", end " << b->end;
        if (b->begin == b->end && c.BlockCount() > 1)
            return ::testing::AssertionFailure() << "block " << i << " of " << c.BlockCount() << " is empty";
    }
    return ::testing::AssertionSuccess();
}

// The walk is in order and holds exactly the model's references.
inline ::testing::AssertionResult MatchesModel(const std::vector<void*>& walked, std::vector<void*> model,
                                               bool isDir) {
    if (walked.size() != model.size())
        return ::testing::AssertionFailure() << "walk has " << walked.size() << ", model " << model.size();
    for (size_t i = 1; i < walked.size(); ++i)
        if (Compare(walked[i - 1], walked[i], isDir) > 0)
            return ::testing::AssertionFailure() << "out of order at " << i;
    std::vector<void*> sorted = walked;
    std::sort(sorted.begin(), sorted.end());
    std::sort(model.begin(), model.end());
    if (sorted != model) return ::testing::AssertionFailure() << "different references";
    return ::testing::AssertionSuccess();
}

// Block layout as (begin, end) pairs.
template <typename Container>
std::vector<std::pair<uint32_t, uint32_t>> Layout(const Container& c) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < c.BlockCount(); ++i) out.emplace_back(c.BlockAt(i)->begin, c.BlockAt(i)->end);
    return out;
}

}  // namespace list_test
