/*
 * Reorders the folder and file results in place by one column, each vector on its own. SortVector
 * copies a vector into SortEntry items, gives each the key of the chosen column (extension text,
 * rank of the parent's path, or a value from the details reader), sorts the copy and writes the
 * record pointers back. Equal keys fall back to the name order. The vectors must not change
 * meanwhile, as the count is taken once at the start.
 */
#include "app/common/result_sort.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/name_list.h"
#include "search/result_vector.h"

namespace {

// Progress is reported after 65536, 131072 and so on detail reads, not for each record.
constexpr uint32_t kProgressStep = 65536;

// One record and the key of the chosen column.
struct SortEntry {
    void* record = nullptr;
    // Stays 0 when no value can be read, so such records come first in an ascending sort and last
    // in a descending one.
    uint64_t number = 0;   // size, time or attributes; the directory's rank
    const char16_t* text = nullptr;  // extension text
};

bool IsDetailsColumn(int column) {
    return column == kColumnSize || column == kColumnCreated || column == kColumnModified ||
           column == kColumnAccessed || column == kColumnAttributes;
}

// A field the details do not hold counts as 0, the same as a record that could not be read.
uint64_t DetailValue(const FileDetails& d, int column) {
    switch (column) {
        case kColumnSize: return d.hasSize ? d.size : 0;
        case kColumnCreated: return d.hasTimes ? d.creationTime : 0;
        case kColumnModified: return d.hasTimes ? d.lastWriteTime : 0;
        case kColumnAccessed: return d.hasTimes ? d.lastAccessTime : 0;
        case kColumnAttributes: return d.hasAttributes ? d.attributes : 0;
        default: return 0;
    }
}

// Compares unit by unit without folding case; the shorter text comes first when it begins the
// longer one. Null against a text gives 0 - 1 = -1, and two nulls give 0.
int CompareTexts(const char16_t* a, const char16_t* b) {
    if (!a || !b) return (a != nullptr) - (b != nullptr);  // no extension first
    while (*a && *a == *b) ++a, ++b;
    return (*a > *b) - (*a < *b);
}

// The rank of every distinct parent among the records, in the name order
// of the parents' full paths, so a directory sort compares two numbers per
// pair instead of two paths.
template <typename Record>
std::unordered_map<const DirRecord*, uint64_t> RankParentsByPath(const std::vector<SortEntry>& entries) {
    struct Parent {
        const DirRecord* dir;
        std::vector<uint8_t> path;  // CompactName bytes of the full path
    };
    std::unordered_map<const DirRecord*, uint64_t> ranks;
    std::vector<Parent> parents;
    std::vector<char16_t> buffer(kMaxPathUnits);
    for (const SortEntry& e : entries) {
        const DirRecord* dir = static_cast<const Record*>(e.record)->Parent();
        // Many records share a parent: only the first one met builds a path. The 0 stored here is
        // a placeholder until the ranks are assigned after the sort.
        if (!ranks.emplace(dir, 0).second) continue;
        const int units = BuildDirectoryPath(buffer.data(), kMaxPathUnits, dir);
        // Room for three bytes per unit and one more, cut in the next line to the length the
        // encoder returns.
        Parent p{dir, std::vector<uint8_t>(3 * static_cast<size_t>(units) + 1)};
        p.path.resize(EncodeCompactName(p.path.data(), buffer.data(), units));
        parents.push_back(std::move(p));
    }
    std::stable_sort(parents.begin(), parents.end(), [](const Parent& a, const Parent& b) {
        return CompareNames(a.path.data(), a.path.data() + a.path.size(), b.path.data(),
                            b.path.data() + b.path.size()) < 0;
    });
    for (size_t i = 0; i < parents.size(); ++i) ranks[parents[i].dir] = i;
    return ranks;
}

// Declared without a body, so only the two record types specialised below can be sorted.
template <typename Record>
int CompareByName(const void* a, const void* b);
template <>
int CompareByName<DirRecord>(const void* a, const void* b) {
    return CompareDirRecords(static_cast<const DirRecord*>(a), static_cast<const DirRecord*>(b));
}
template <>
int CompareByName<FileRecord>(const void* a, const void* b) {
    return CompareFileRecords(static_cast<const FileRecord*>(a), static_cast<const FileRecord*>(b));
}

template <typename Record>
void SortVector(COutVector& results, const ResultSort& sort, const SortDetailsReader& readDetails,
                const SortProgress& progress, uint32_t& done, uint32_t total) {
    const uint32_t count = results.GetCount();
    if (count == 0) return;
    constexpr bool kFolders = std::is_same_v<Record, DirRecord>;
    std::vector<SortEntry> entries(count);
    {
        // The lock covers this pass and, taken again, the path ranking; the slow detail reads and
        // the sort run without it.
        CNameListLock lock(DirList);
        for (uint32_t i = 0; i < count; ++i) {
            SortEntry& e = entries[i];
            e.record = results.GetAt(i);
            const auto* record = static_cast<const Record*>(e.record);
            if constexpr (!kFolders) {
                if (sort.column == kColumnExtension && record->ExtensionId() >= 0)
                    e.text = ExtensionTable.TextOf(record->ExtensionId());
            }
        }
    }
    if (sort.column == kColumnDirectory) {
        CNameListLock lock(DirList);
        const auto ranks = RankParentsByPath<Record>(entries);
        for (SortEntry& e : entries) e.number = ranks.at(static_cast<const Record*>(e.record)->Parent());
    }
    // Folders have no size to read, so in a size sort their keys all stay 0 and the name decides.
    if (IsDetailsColumn(sort.column) && readDetails && !(kFolders && sort.column == kColumnSize)) {
        for (uint32_t i = 0; i < count; ++i) {
            const auto* record = static_cast<const Record*>(entries[i].record);
            FileDetails details;
            const int volume = record->VolumeIndex();
            if (volume >= 0 &&
                readDetails(volume, record->RecordNumber(), sort.column == kColumnSize, details))
                entries[i].number = DetailValue(details, sort.column);
            // done is shared by both vectors, so the count for files goes on from that of the
            // folders. It rises for failed reads too.
            if (progress && (++done % kProgressStep) == 0) progress(done, total);
        }
    }

    const bool descending = sort.descending;
    const int column = sort.column;
    std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        int key = 0;
        if (column == kColumnExtension)
            key = CompareTexts(a.text, b.text);
        else if (column != kColumnName)
            key = (a.number > b.number) - (a.number < b.number);
        // For the name column key is still 0 here, so this comparison is the whole sort.
        if (key == 0) key = CompareByName<Record>(a.record, b.record);
        // Descending turns the name order round as well, among records with equal keys. Both forms
        // are strict, as std::stable_sort requires: equal records give false either way.
        return descending ? key > 0 : key < 0;
    });
    for (uint32_t i = 0; i < count; ++i) results.SetAt(i, entries[i].record);
}

}  // namespace

void SortResults(COutVector& dirs, COutVector& files, const ResultSort& sort, const SortDetailsReader& readDetails,
                 const SortProgress& progress) {
    uint32_t done = 0;
    const uint32_t total = dirs.GetCount() + files.GetCount();
    SortVector<DirRecord>(dirs, sort, readDetails, progress, done, total);
    SortVector<FileRecord>(files, sort, readDetails, progress, done, total);
    // Reports the end even for columns that read no details and so made no earlier call.
    if (progress) progress(total, total);
}
