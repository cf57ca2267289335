// The index file as bytes: writing its parts (used by SaveIndex) and
// checking a whole file before anything is carved from it (used by
// LoadIndex). The layout itself is in index/index_file_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "index/index_file_format.h"
#include "index/memory_pool.h"
#include "index/records.h"
#include "platform/page_block.h"

class CWriteMgr;

struct IndexVolumeEntry {
    bool present = false;  // the volume was indexed at the save
    uint64_t journalId = 0;
    int64_t nextUsn = 0;   // where the saved index stands in the journal
};

// UTC, hour precision: what the scan reminder shows.
struct IndexSaveTime {
    uint16_t year = 0, month = 0, day = 0, hour = 0;
};

struct IndexHeaderInfo {
    IndexVolumeEntry volumes[kIndexVolumeCount];
    IndexSaveTime savedAt;
    uint32_t dirCount = 0;
    uint32_t fileCount = 0;
};

// Header with the three open words (total size, the two entry offsets) left
// 0 for CWriteMgr::Patch.
void WriteIndexHeader(CWriteMgr& out, const IndexHeaderInfo& header);
uint32_t IndexHeaderBytes(const IndexHeaderInfo& header);

// The previous name of one part of the file, for the shared prefix.
class PreviousName {
public:
    uint32_t SharedPrefix(const uint8_t* name, uint32_t length) const;
    void Remember(const uint8_t* name, uint32_t length);
    const uint8_t* Bytes() const { return bytes_; }
    uint32_t Length() const { return length_; }

private:
    uint8_t bytes_[kIndexMaxPrefixOrSuffix];
    uint32_t length_ = 0;
};

// One entry each; false for a record whose name the format cannot hold
// (more than 1023 bytes, which no NTFS name reaches).
bool WriteDirEntry(CWriteMgr& out, PreviousName& previous, const DirRecord& record, PoolHandle parent);
bool WriteFileEntry(CWriteMgr& out, PreviousName& previous, const FileRecord& record, PoolHandle parent);

// Why a file is not usable. kOk is the only good one.
enum class IndexImageStatus {
    kOk,
    kNoDirectories,        // directory count 0
    kSizeMismatch,         // offset 0 differs from the file's size
    kHeaderTooSmall,       // header size below 70
    kHandleCountMismatch,  // handles part is not directory count x 4 bytes
    kBadMagic,
    kBadVersion,
    kBadOffsets,           // parts out of order or beyond the file
    kBadVolumeEntry,       // a flag other than 0/1, or entries beyond the header
    kBadDirEntry,          // cut off, reserved bits set, prefix longer than the previous name
    kBadDirName,           // too long, a cut marker, or a wrong non-ASCII flag
    kDirCountMismatch,     // entries differ from the directory count
    kPoolFull,             // more directories than DirPool's handles can name
    kBadParent,            // a parent handle that names no directory of the file
    kParentCycle,          // a directory that is its own ancestor
    kBadDirHandle,         // a handle that names no directory, or keys not ascending
    kBadFileEntry,
    kBadFileName,
    kNotInNameOrder,       // a list's records out of name order (checked once the extension table is loaded)
    kOutOfMemory,
    // Checked only without a pair record (unpaired_index_check.h):
    kFileCountMismatch,    // file entries differ from the header's file count
    kNamesOutOfOrder,      // a list not in name order
    kControlCharacter,     // a name with a unit below U+0020
};
const char* IndexImageStatusText(IndexImageStatus status);

// A run of file entries that is checked and carved apart from the others.
// It starts at an entry that shares no bytes with the name before it, so it
// needs nothing of the entries before it but where its first record lands
// in a fresh FilePool.
struct FileEntryPiece {
    uint32_t offset = 0;      // of its first entry
    uint32_t end = 0;         // past its last entry
    uint32_t firstEntry = 0;  // the number of entries before it
    uint32_t poolChunk = 0;   // the pool place before its first record
    uint32_t poolUsed = 0;
};

// What a checked file holds, for the journal check and the carve.
struct IndexImageLayout {
    IndexHeaderInfo header;
    uint32_t headerBytes = 0;        // = offset of the directory handles
    uint32_t dirEntriesOffset = 0;
    uint32_t fileEntriesOffset = 0;
    uint32_t totalBytes = 0;
    uint32_t fileEntryCount = 0;
    int64_t largestExtensionId = -1;  // -1 when no file has an extension
    // Filled only when the file entries were checked on several threads:
    // the pieces in file order, and the chunks the files take in a fresh
    // FilePool with the bytes used in the last one.
    std::vector<FileEntryPiece> filePieces;
    uint32_t filePoolChunks = 0;
    uint32_t filePoolUsedInLast = 0;
    // The key of the directory each handle of the handles part names, in
    // that part's order (uint32_t each): the key map is built from them
    // without reading the records, which lie all over the pool in key
    // order. In pages of their own, which go back whole with the layout
    // (on the heap they would leave a hole under the index carved since).
    std::unique_ptr<PageBlock> dirKeysInMapOrder;
};

// Checks everything the loader will rely on, without carving: the header
// rules, then every entry, handle, prefix, name and parent against the
// file's size and the directories the file itself defines. Nothing is
// trusted; the work is linear in the size (plus tables of a few bytes per
// directory and per file entry).
// With threads > 1 the file entries are checked in pieces on that many
// threads; the status is the one a single walk gives.
IndexImageStatus CheckIndexImage(const uint8_t* bytes, uint64_t size, IndexImageLayout& layout, int threads = 1);
// The threads a load uses: the cores, at most eight.
int IndexLoadThreads();

// True for a well-formed CompactName of at most 255 units and 765 bytes
// whose non-ASCII flag is right.
bool IsSoundStoredName(const uint8_t* name, uint32_t length, bool nonAsciiFlag);
