// Size, times and attribute flags of one indexed object, read on demand
// from its file record through FSCTL_GET_NTFS_FILE_RECORD.
//
// The values are the ones Explorer shows: the times and attribute flags of
// $STANDARD_INFORMATION and the size of the unnamed $DATA stream, followed
// through the attribute list when the stream lives in an extension record.
// $FILE_NAME is only a fallback for what those lack: Windows rewrites its
// copy of the times, size and flags only when the name changes, so on a
// live volume it is stale (a file that grew keeps its old size there).
//
// A record that does not hold together, is not in use, or is not the one
// asked for (the control answers with the nearest in-use record below a free
// one) gives no details at all, never another object's.
#pragma once

#include <cstdint>

class VolumeDevice;

struct FileDetails {
    uint64_t creationTime = 0;    // FILETIME (100 ns since 1601), UTC
    uint64_t lastWriteTime = 0;   // the "modified" time
    uint64_t lastAccessTime = 0;
    uint64_t size = 0;            // bytes of the unnamed data stream
    uint32_t attributes = 0;      // FILE_ATTRIBUTE_* as GetFileAttributes reports them
    bool hasTimes = false;
    bool hasAttributes = false;
    bool hasSize = false;
};

// Where one volume's records come from: its device, the per-volume reply
// buffer (12 header bytes plus a record; reused by every call) and the
// cluster size, for the raw read of a non-resident attribute list.
struct RecordSource {
    VolumeDevice* device = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    uint32_t bytesPerCluster = 0;
};

// An object's name as its $FILE_NAME stores it. The index folds the letter
// case of extensions (WINWORD.exe for WINWORD.EXE); a reader that fetches
// the record anyway gives the name back as stored. Of the record's names
// (hard links, a DOS partner) the one taken is a long or POSIX name of the
// same units as the index's text, A..Z and a..z aside.
constexpr int kMaxStoredNameUnits = 255;
struct StoredNameLookup {
    const char16_t* indexedName = nullptr;  // the index's text of the name
    int indexedLength = 0;
    char16_t stored[kMaxStoredNameUnits] = {};  // the same length, as stored
    bool found = false;
};

// Reads the details of record `recordNumber`. The size is only looked for
// when wanted (directories are asked without one). Returns false, with `out`
// untouched, when the record gives no details. With a lookup, its `found`
// says whether the record holds the name (only when details are returned).
bool ReadRecordDetails(const RecordSource& source, uint32_t recordNumber, bool wantSize, FileDetails& out,
                       StoredNameLookup* name = nullptr);

// The details of an object of an indexed volume: volume index (0 = A) and
// record number, through the volume's slot (its device, record buffer and
// cluster size). False for a volume without a slot or buffer, and for a
// record that gives nothing.
//
// No lock: each volume's buffer is shared by every call for that volume, so
// calls come from one thread at a time (the window thread; the worker in
// the companion mode).
bool ReadVolumeDetails(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out);
// The same, and the name as stored (see StoredNameLookup).
bool ReadVolumeDetailsAndName(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out,
                              StoredNameLookup* name);

// The same with one optional output per value (null: not wanted), each left
// as the caller set it when it is not found. A size is looked for only when
// `size` is given (directories are asked without one). Returns whether the
// record gave details.
bool ReadFileDetails(int volumeIndex, uint32_t recordNumber, uint64_t* creationTime, uint64_t* lastAccessTime,
                     uint64_t* modifiedTime, uint64_t* size, uint32_t* attributes);

// The largest attribute list read from disk. Lists are sorted by type and
// the first piece of the unnamed $DATA comes early, so a longer one is read
// only this far.
constexpr uint32_t kMaxAttributeListBytes = 256 * 1024;
