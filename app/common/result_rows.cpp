/*
 * Turns a row number of the result list into the texts of its cells. FillNames finds the record
 * behind the row and decodes its name, extension and directory path into a RowCache; LoadRow then
 * has the installed reader add size, times and attributes, and for a file the name as stored.
 * RowCellText reads only the cache, so a row must be loaded before its cells are asked for.
 */
#include "app/common/result_rows.h"

#include <algorithm>

#include "app/common/cell_text.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/name_list.h"
#include "platform/local_time.h"
#include "search/result_vector.h"

namespace {

// Empty until SetRowDetailsReader installs one, so LoadRow tests it before the call. No lock
// guards it.
RowDetailsReader detailsReader;

// Cuts to capacity - 1 units, terminates the text and returns the units copied: 10 units into a
// capacity of 8 copy 7. With no capacity nothing is written, not even the terminator.
int CopyText(char16_t* out, int capacity, const char16_t* text, int length) {
    if (capacity <= 0) return 0;
    const int n = std::min(length, capacity - 1);
    std::copy(text, text + n, out);
    out[n] = 0;
    return n;
}

int TextLength(const char16_t* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// Decodes at most what a name can hold, so a corrupt length can never run
// past the name buffer.
int DecodeName(char16_t* out, const uint8_t* bytes, int byteLength) {
    return DecodeCompactName(out, bytes, std::min(byteLength, kMaxCompactNameBytes));
}

// Leaves row and generation to the callers. Cutting both texts at their first unit is enough, as
// their lengths go to 0 with them.
void ClearRow(RowCache& cache) {
    cache.kind = RowKind::None;
    cache.directory = nullptr;
    cache.file = nullptr;
    cache.details = FileDetails();
    cache.hasDetails = false;
    cache.name[0] = 0;
    cache.baseNameLength = cache.nameLength = 0;
    cache.path[0] = 0;
    cache.pathLength = 0;
    cache.extensionId = -1;
    cache.extension = nullptr;
}

void FillNames(RowCache& cache, uint32_t row) {
    ClearRow(cache);
    cache.row = row;
    // A journal monitor may move a directory meanwhile: it re-points the
    // parents of records under it while it holds DirList's lock (and takes
    // FileList's inside it), so the path is read under that lock.
    CNameListLock dirs(DirList);
    // With 3 folders and 2 files, row 2 is the last folder, row 4 is file 1, and row 5 gives 5 - 3
    // = 2, past the files. The subtraction below cannot wrap, since smaller rows have returned by
    // then.
    const uint32_t folders = DirResults.GetCount();
    if (row < folders) {
        const auto* d = static_cast<const DirRecord*>(DirResults.GetAt(row));
        cache.kind = RowKind::Folder;
        cache.directory = d;
        cache.baseNameLength = cache.nameLength = DecodeName(cache.name, d->NameBytes(), d->NameLength());
        cache.pathLength = BuildDirectoryPath(cache.path, kRowPathUnits, d->Parent());
        return;
    }
    if (row - folders >= FileResults.GetCount()) return;  // past the vectors: an empty row
    const auto* f = static_cast<const FileRecord*>(FileResults.GetAt(row - folders));
    cache.kind = RowKind::File;
    cache.file = f;
    cache.baseNameLength = cache.nameLength = DecodeName(cache.name, f->NameBytes(), f->NameLength());
    cache.pathLength = BuildDirectoryPath(cache.path, kRowPathUnits, f->Parent());
    cache.extensionId = f->ExtensionId();
    if (cache.extensionId >= 0) {
        cache.extension = ExtensionTable.TextOf(cache.extensionId);
        // The units left after the dot, terminator included: a 5-unit name gives 1024 - 1 - 5 =
        // 1018, the dot takes index 5, and 1018 units remain from index 6. That is the capacity
        // CopyText expects.
        const int room = kRowNameUnits - 1 - cache.nameLength;
        if (room > 1) {
            cache.name[cache.nameLength++] = u'.';
            cache.nameLength += CopyText(cache.name + cache.nameLength, room, cache.extension,
                                         TextLength(cache.extension));
        }
        cache.name[cache.nameLength] = 0;
    }
}

// The stored name differs from the index's text in letter case alone, so it
// takes the same units.
void UseStoredName(RowCache& cache, const StoredNameLookup& name) {
    // A stored name belonging to a text of another length would not line up with baseNameLength,
    // so the index's text stays.
    if (name.indexedLength != cache.nameLength) return;
    std::copy(name.stored, name.stored + cache.nameLength, cache.name);
    cache.name[cache.nameLength] = 0;
    // From here extension points into this cache's own name array, just behind the dot. A copied
    // RowCache would still point into the one it was copied from.
    if (cache.extension && cache.nameLength > cache.baseNameLength) cache.extension = cache.name + cache.baseNameLength + 1;
}

}  // namespace

void SetRowDetailsReader(RowDetailsReader reader) { detailsReader = std::move(reader); }

uint32_t ResultRowCount() { return DirResults.GetCount() + FileResults.GetCount(); }

void LoadRowNames(RowCache& cache, uint32_t row) { FillNames(cache, row); }

void LoadRow(RowCache& cache, uint32_t row, uint32_t generation) {
    // FillNames gives up DirList's lock when it returns, so the reader below is not called under
    // it.
    FillNames(cache, row);
    cache.generation = generation;
    if (!detailsReader) return;
    if (cache.kind == RowKind::Folder) {
        cache.hasDetails = detailsReader(cache.directory->VolumeIndex(), cache.directory->RecordNumber(), false,
                                         cache.details, nullptr);
    } else if (cache.kind == RowKind::File) {
        // Without a containing directory there is no volume to read from.
        const int volume = cache.file->VolumeIndex();
        StoredNameLookup name;
        // Borrows cache.name, which therefore keeps the indexed text until the reader has
        // returned; UseStoredName overwrites it only afterwards.
        name.indexedName = cache.name;
        name.indexedLength = cache.nameLength;
        if (volume >= 0)
            cache.hasDetails = detailsReader(volume, cache.file->RecordNumber(), true, cache.details, &name);
        if (cache.hasDetails && name.found) UseStoredName(cache, name);
    }
    // A reader that fails may already have filled some fields; none of them may stay in the cache.
    if (!cache.hasDetails) cache.details = FileDetails();
}

bool RowCellText(const RowCache& cache, int column, char16_t* out, int capacity) {
    if (capacity <= 0) return false;
    out[0] = 0;
    if (cache.kind == RowKind::None) return true;
    const FileDetails& d = cache.details;
    uint64_t time = 0;
    switch (column) {
        case kColumnName:
            // Only the part before the dot: for readme.txt with extension txt this copies 6 units,
            // and the extension column shows the rest.
            CopyText(out, capacity, cache.name, cache.baseNameLength);
            return true;
        case kColumnExtension:
            if (cache.extension) CopyText(out, capacity, cache.extension, TextLength(cache.extension));
            return true;
        case kColumnDirectory:
            CopyText(out, capacity, cache.path, cache.pathLength);
            return true;
        case kColumnSize:
            // False tells the list to leave the cell alone, unlike true with an empty text, which
            // blanks it.
            if (cache.kind == RowKind::Folder) return false;
            if (cache.hasDetails && d.hasSize) FormatSizeText(out, capacity, d.size);
            return true;
        case kColumnCreated:
            time = d.creationTime;
            break;
        case kColumnModified:
            time = d.lastWriteTime;
            break;
        case kColumnAccessed:
            time = d.lastAccessTime;
            break;
        case kColumnAttributes:
            if (cache.hasDetails && d.hasAttributes)
                FormatAttributeText(out, capacity, d.attributes, cache.kind == RowKind::Folder);
            return true;
        default:
            return true;
    }
    LocalTime local;
    // Only the three time columns get here; the others have returned inside the switch.
    if (cache.hasDetails && d.hasTimes && FileTimeToLocal(time, local))
        FormatTimeText(out, capacity, CalendarTime{local.year, local.month, local.day, local.hour, local.minute});
    return true;
}
