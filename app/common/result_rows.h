// The rows of the result list: row r below |DirResults| is that folder,
// any other row a file of FileResults. The list asks for cell texts one at
// a time; the first column of a row loads the row into a RowCache (its
// record, its details from the file record, its name, directory path and
// extension) and the other columns read from it.
//
// Rows are read on the window thread between searches (the search runs
// there in the window's mode), so the vectors do not change under a row;
// the names and paths are read under DirList's lock, as journal monitors
// re-point parents when a directory moves.
// A row past the vectors, a file without a parent and a record whose
// details cannot be read all give empty cells, never another row's.
#pragma once

#include <cstdint>
#include <functional>

#include "app/common/cell_text.h"
#include "filters/file_details.h"
#include "index/records.h"

// A name of 255 units decodes to at most 765 + 1 units; with "." and an
// extension of up to 255 units it stays below this.
constexpr int kRowNameUnits = 1024;
// Paths are built whole (NTFS allows 32k units), never cut inside a name.
constexpr int kRowPathUnits = kMaxPathUnits;

enum class RowKind { None, Folder, File };

enum ResultColumn {
    kColumnName = 0,
    kColumnExtension,
    kColumnDirectory,
    kColumnSize,
    kColumnCreated,
    kColumnModified,
    kColumnAccessed,
    kColumnAttributes,
    kResultColumnCount,
};

struct RowCache {
    uint32_t row = 0xFFFFFFFF;
    uint32_t generation = 0;  // of the search the row came from
    RowKind kind = RowKind::None;
    const DirRecord* directory = nullptr;  // folder rows
    const FileRecord* file = nullptr;      // file rows
    FileDetails details;
    bool hasDetails = false;
    char16_t name[kRowNameUnits] = {};  // with "." and the extension for a file that has one
    int baseNameLength = 0;             // units before the "."
    int nameLength = 0;
    char16_t path[kRowPathUnits] = {};  // containing directory, ending in "\"
    int pathLength = 0;
    int32_t extensionId = -1;
    const char16_t* extension = nullptr;  // ExtensionTable text, the stored one in name, or null
};

// Reads the details of one object: volume index (0 = A), record number,
// whether a size is wanted, and (for a file, else null) the name to give
// back as stored. False when the record gives nothing.
using RowDetailsReader = std::function<bool(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out,
                                            StoredNameLookup* name)>;
// The window installs the reader of its volumes; without one rows show no
// details.
void SetRowDetailsReader(RowDetailsReader reader);

// Total rows: |DirResults| + |FileResults|.
uint32_t ResultRowCount();

// Loads the row into the cache, details included. A row past the vectors
// gives kind None and empty texts. generation is stored as given. The file
// record read for the details also gives a file's name as stored: the name
// and extension then keep their letter case (WINWORD.EXE), which the index
// folds in extensions (WINWORD.exe) and LoadRowNames shows.
void LoadRow(RowCache& cache, uint32_t row, uint32_t generation);
// The same without reading details (for the shell actions).
void LoadRowNames(RowCache& cache, uint32_t row);

// The text of a column for the cached row, zero-terminated, cut to
// capacity - 1 units. Returns false when the cell stays as it is (a
// folder's size). Empty text for a row without details. Times are local
// by the rules in force on each date (platform/local_time.h), as the
// filter panel's bounds are: a summer time shows its summer offset in
// winter too. A time the system cannot convert leaves its cell empty.
bool RowCellText(const RowCache& cache, int column, char16_t* out, int capacity);
