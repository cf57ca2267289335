#include "app/common/companion_export.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/common/export_database.h"
#include "app/common/export_text.h"
#include "filters/file_details.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/records.h"
#include "platform/ntfs_controls.h"
#include "platform/registry.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"

uint32_t WalkCount = 0;
uint32_t InsertedCount = 0;

namespace {

// The highest page whose counters a REG_DWORD can hold: (page + 1) * 500
// must stay within 32 bits unsigned.
constexpr int64_t kLastAnswerablePage = int64_t{UINT32_MAX} / kExportPageRows - 1;

std::u16string DecimalText(int32_t number) {
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

// The file's name with "." and its extension when it has one.
std::u16string FileNameOf(const FileRecord* file) {
    const int bytes = file->NameLength();
    std::u16string name(static_cast<size_t>(bytes) + 1, u'\0');
    name.resize(static_cast<size_t>(DecodeCompactName(name.data(), file->NameBytes(), bytes)));
    const int32_t id = file->ExtensionId();
    if (id >= 0) {
        name += u'.';
        name += ExtensionTable.TextOf(id);
    }
    return name;
}

// Result mode. The exportable files of FileResults (a containing
// directory, a name, a size above 0) are numbered in their order: page p
// holds numbers p * 500 to p * 500 + 499, and TOTAL counts them all, so
// each exportable file is on exactly one page and TOTAL names no file that
// no page holds. Knowing which files count means reading every result's
// details.
void FillResultPage(int32_t requestNumber, uint64_t pageStart, uint32_t& total, uint32_t& rows) {
    const uint32_t count = FileResults.GetCount();
    uint64_t exportable = 0;
    rows = 0;
    std::vector<char16_t> directoryPath(kMaxPathUnits);
    for (uint32_t j = 0; j < count; ++j) {
        const auto* file = static_cast<const FileRecord*>(FileResults.GetAt(j));
        const DirRecord* directory = file->Parent();
        if (!directory) continue;  // no volume to read it from, no path to give
        if (file->NameLength() == 0) continue;
        std::u16string name = FileNameOf(file);
        // The record read for the size also gives the name as stored: the
        // index folds the letter case of extensions.
        StoredNameLookup stored;
        stored.indexedName = name.data();
        stored.indexedLength = static_cast<int>(name.size());
        FileDetails details;
        if (!ReadVolumeDetailsAndName(directory->VolumeIndex(), file->RecordNumber(), true, details, &stored))
            continue;
        if (!details.hasSize || details.size == 0) continue;  // an empty file
        const uint64_t number = exportable++;
        if (number < pageStart || number >= pageStart + kExportPageRows) continue;

        if (stored.found) name.assign(stored.stored, name.size());
        const int pathUnits = BuildDirectoryPath(directoryPath.data(), kMaxPathUnits, directory);
        ExportRow row;
        row.type = requestNumber;
        row.addTime = static_cast<int64_t>(details.lastWriteTime);
        row.fileSize = static_cast<int64_t>(details.size);
        row.fileName = ExportText(name);
        // A directory path that cannot be built (a cycle of parents in a
        // damaged index) leaves the path empty, never the bare name.
        if (pathUnits > 0)
            row.filePath = ExportText(std::u16string(directoryPath.data(), static_cast<size_t>(pathUnits)) + name);
        if (InsertExportRow(row)) ++rows;
    }
    total = static_cast<uint32_t>(std::min<uint64_t>(exportable, UINT32_MAX));
}

bool AllDecimalDigits(std::u16string_view name) {
    if (name.empty()) return false;
    for (const char16_t c : name)
        if (c < u'0' || c > u'9') return false;
    return true;
}

bool OnChain(const DirectoryWalk& walk, const DirectoryIdentity& identity) {
    for (const DirectoryIdentity& d : walk.chain)
        if (d == identity) return true;
    return false;
}

// Whether the walk goes down into a subdirectory: only for request number
// 1, at depth 0 only into names of decimal digits, never through a
// junction or symbolic link, never back into a directory it is inside.
bool EntersSubdirectory(DirectoryWalk& walk, int depth, const DirectoryEntry& entry, const std::u16string& path,
                        DirectoryIdentity& identity, bool& known) {
    if (walk.requestNumber != 1) return false;
    if (depth == 0 && !AllDecimalDigits(entry.name)) return false;
    if (IsLinkOrJunction(entry)) return false;
    known = ReadDirectoryIdentity(path, identity);
    return !(known && OnChain(walk, identity));
}

void FillDirectoryPage(const ExportRequest& request, const CompanionText& text, uint64_t pageStart, uint32_t& total,
                       uint32_t& rows) {
    WalkCount = 0;
    InsertedCount = 0;
    std::u16string top = request.directory;
    if (top.back() != u'\\') top += u'\\';
    DirectoryWalk walk;
    walk.requestNumber = request.requestNumber;
    walk.text = text;
    walk.pageStart = pageStart;
    DirectoryIdentity identity;
    if (ReadDirectoryIdentity(top, identity)) walk.chain.push_back(identity);
    ExportDirectoryWalk(walk, 0, top);
    total = WalkCount;
    if (uint64_t{WalkCount} == pageStart + kExportPageRows) ++total;  // a full page: more may follow
    rows = InsertedCount;
}

}  // namespace

bool IsLinkOrJunction(const DirectoryEntry& entry) {
    if (!(entry.attributes & kFileAttributeReparsePoint)) return false;
    // Wine marks its links without a tag: a tag not given counts as a link.
    return entry.reparseTag == 0 || (entry.reparseTag & kReparseTagNameSurrogate) != 0;
}

void ExportDirectoryWalk(DirectoryWalk& walk, int depth, const std::u16string& directory) {
    DirectoryListing listing;
    DirectoryEntry entry;
    if (!listing.Start(directory, entry)) return;
    do {
        if (entry.name.empty() || entry.name[0] == u'.') continue;
        if (entry.attributes & kFileAttributeDirectory) {
            const std::u16string path = directory + entry.name + u'\\';
            DirectoryIdentity identity;
            bool known = false;
            if (!EntersSubdirectory(walk, depth, entry, path, identity, known)) continue;
            if (known) walk.chain.push_back(identity);
            ExportDirectoryWalk(walk, depth + 1, path);
            if (known) walk.chain.pop_back();
            continue;
        }
        if (!DirectoryModeMatches(entry.name, walk.text)) continue;
        const bool earlierPage = WalkCount < walk.pageStart;
        ++WalkCount;
        if (earlierPage) continue;
        ExportRow row;
        row.type = walk.requestNumber;
        row.addTime = static_cast<int64_t>(entry.lastWriteTime);
        row.fileSize = static_cast<int64_t>((uint64_t{entry.sizeHigh} << 32) | entry.sizeLow);
        row.fileName = ExportText(entry.name);
        row.filePath = ExportText(directory + entry.name);
        if (InsertExportRow(row)) ++InsertedCount;
    } while (InsertedCount < kExportPageRows && listing.Next(entry));
}

ExportOutcome RunCompanionExport(const ExportRequest& request, const std::string& databasePath) {
    ExportOutcome outcome;
    // page * 500 and the counters are 32-bit values for the companion; a
    // page they cannot state (or a negative one) has no answer.
    if (request.pageNumber < 0 || request.pageNumber > kLastAnswerablePage) {
        outcome.pageRefused = true;
        return outcome;
    }
    const uint64_t pageStart = uint64_t(request.pageNumber) * kExportPageRows;
    const bool directoryMode = !request.directory.empty();
    const CompanionText text = ParseCompanionText(request.searchText);
    if (!directoryMode) RunSearchFor(ParseExtensionQuery(ResultModeQuery(text)), SearchScope{}, DirResults, FileResults);

    RegistryKey search = nullptr;
    if (OpenRegistryKey(nullptr, kSearchKeyPath, search) != 0) {
        // The companion's own key must be there; only "Search" below it
        // is made here.
        RegistryKey companion = nullptr;
        if (OpenRegistryKey(nullptr, kCompanionKeyPath, companion) == 0) {
            CreateRegistryKey(companion, kSearchSubkeyName, search);
            CloseRegistryKey(companion);
        }
    }
    if (!search) return outcome;
    const std::u16string requestName = DecimalText(request.requestNumber);
    RegistryKey requestKey = nullptr;
    if (CreateRegistryKey(search, requestName.c_str(), requestKey) != 0 &&
        OpenRegistryKey(search, requestName.c_str(), requestKey) != 0) {
        CloseRegistryKey(search);
        return outcome;
    }

    if (OpenExportDatabase(databasePath)) {
        if (BeginExportTransaction()) {
            uint32_t total = 0, rows = 0;
            // Without a table that takes rows every insert would fail:
            // the page has no rows whatever it would hold.
            if (PrepareExportInsert()) {
                if (directoryMode)
                    FillDirectoryPage(request, text, pageStart, total, rows);
                else
                    FillResultPage(request.requestNumber, pageStart, total, rows);
            }
            if (!CommitExportTransaction()) {
                RollBackExportTransaction();  // the rows are gone: say so
                rows = 0;
            }
            if (rows == 0) total = static_cast<uint32_t>(pageStart);
            uint64_t lastCount = pageStart + rows;
            if (lastCount > total) lastCount = total;
            SetRegistryDword(requestKey, kTotalValueName, total);
            SetRegistryDword(requestKey, kLastCountValueName, static_cast<uint32_t>(lastCount));
            outcome.countersWritten = true;
            outcome.total = total;
            outcome.lastCount = static_cast<uint32_t>(lastCount);
            outcome.rows = rows;
        }
        CloseExportDatabase();
    }
    CloseRegistryKey(requestKey);
    CloseRegistryKey(search);
    return outcome;
}
