// Writes one NTFS file record (MFT record) in the published on-disk layout,
// as FSCTL_GET_NTFS_FILE_RECORD returns it: header, update-sequence array
// (fixups already applied, so every sector ends with its real bytes and the
// array repeats them), $STANDARD_INFORMATION, one $FILE_NAME per link, then
// $DATA for a file or an empty $I30 $INDEX_ROOT for a directory, and the end
// marker. A file whose $DATA was moved to an extension record gets a
// resident $ATTRIBUTE_LIST naming that record instead, and the extension
// record holds the $DATA as its first attribute.
//
// Names that do not fit in the record are left out (NTFS would move them to
// extension records; the in-memory volume does not model that).
#pragma once

#include <cstdint>
#include <vector>

struct FileRecordName {
    uint64_t parentReference;
    const char16_t* name;
    uint32_t units;
    uint8_t nameSpace;  // ntfs::kNamespace*
};

struct FileRecordContent {
    uint64_t recordNumber = 0;
    uint16_t sequence = 1;
    bool isDirectory = false;
    uint32_t attributes = 0;  // as GetFileAttributes reports them
    int64_t creationTime = 0, modificationTime = 0, changeTime = 0, accessTime = 0;
    uint64_t dataSize = 0;          // the size in $DATA
    uint64_t fileNameDataSize = 0;  // the size in $FILE_NAME (NTFS keeps it lazily)
    int64_t usn = 0;
    std::vector<FileRecordName> names;
    // Non-zero: $DATA lives in this extension record (a reference).
    uint64_t dataRecordReference = 0;
    // Non-zero: this is that extension record of the given base record; it
    // holds nothing but $DATA.
    uint64_t baseReference = 0;
};

// Writes recordSize bytes (a multiple of 512, at least 1024) at out; returns
// the bytes in use, 0 when recordSize is unusable.
uint32_t BuildFileRecord(const FileRecordContent& content, uint8_t* out, uint32_t recordSize);
