// The two records of the index and their key. Both are packed byte by byte
// (no alignment) inside CMemoryPool chunks and never move, so everything
// refers to them by address.
//
// DirRecord:  key 32 | parent 32 | nameInfo 16 | name bytes
// FileRecord: numberAndFlags 32 | parent 32 | nameLength 8 (16 with
//             FR_LONGNAME) | name bytes | extensionId 0/1/2/4 | iconSlot 32
//             (only with FR_ICONSLOT)
//
// `parent` is 32 bits on every target. During a scan it holds the parent's
// RecordKey; in every later state it is the PoolHandle of the parent
// DirRecord in DirPool (kNoParent for none). A 64-bit pointer would add four
// bytes to every record; a handle resolves with one table lookup. The index
// file stores directory handles as well, so a loaded record is already in
// its final state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/compact_name.h"
#include "index/memory_pool.h"

using RecordKey = uint32_t;  // (volume index << 27) | record number

constexpr int kVolumeShift = 27;
constexpr uint32_t kRecordNumberMask = 0x07FFFFFF;
constexpr uint32_t kRootRecordNumber = 5;
constexpr uint32_t kNoParent = kNoPoolHandle;

inline RecordKey MakeRecordKey(int volumeIndex, uint32_t recordNumber) {
    return (static_cast<uint32_t>(volumeIndex) << kVolumeShift) | (recordNumber & kRecordNumberMask);
}
inline RecordKey RootKeyOf(int volumeIndex) { return MakeRecordKey(volumeIndex, kRootRecordNumber); }

constexpr uint16_t DR_NONASCII = 0x8000;
constexpr uint16_t DR_LENGTH_MASK = 0x7FFF;

constexpr uint32_t FR_NUMBER_MASK = 0x07FFFFFF;
constexpr uint32_t FR_NONASCII = 0x80000000;
constexpr uint32_t FR_LONGNAME = 0x40000000;
constexpr uint32_t FR_EXTWIDTH = 0x30000000;
constexpr int FR_EXTWIDTH_SHIFT = 28;
constexpr uint32_t FR_ICONSLOT = 0x08000000;

constexpr int BuiltInExtensionCount = 4;  // "cur", "exe", "ico", "lnk"
constexpr int kShortNameMaxBytes = 255;  // longer encoded base names take FR_LONGNAME

#pragma pack(push, 1)

struct DirRecord {
    RecordKey key;
    uint32_t parent;
    uint16_t nameInfo;
    uint8_t name[];  // nameInfo & DR_LENGTH_MASK bytes

    bool IsNonAscii() const { return (nameInfo & DR_NONASCII) != 0; }
    int NameLength() const { return nameInfo & DR_LENGTH_MASK; }
    const uint8_t* NameBytes() const { return name; }
    uint32_t RecordSize() const { return 10u + NameLength(); }
    int VolumeIndex() const { return static_cast<int>(key >> kVolumeShift); }
    uint32_t RecordNumber() const { return key & kRecordNumberMask; }
    // The parent DirRecord once linked (null for a root or a lost parent).
    DirRecord* Parent() const;
};

struct FileRecord {
    uint32_t numberAndFlags;
    uint32_t parent;
    uint8_t tail[];  // nameLength, name, extensionId, iconSlot

    bool IsNonAscii() const { return (numberAndFlags & FR_NONASCII) != 0; }
    bool IsLongName() const { return (numberAndFlags & FR_LONGNAME) != 0; }
    int NameLength() const {
        if (IsLongName()) {
            uint16_t length;
            std::memcpy(&length, tail, 2);
            return length;
        }
        return tail[0];
    }
    const uint8_t* NameBytes() const { return tail + (IsLongName() ? 2 : 1); }
    const uint8_t* NameEnd() const { return NameBytes() + NameLength(); }
    // 0 = none, 1, 2 or 3 (for 1, 2 or 4 bytes).
    int ExtensionWidthCode() const { return static_cast<int>((numberAndFlags & FR_EXTWIDTH) >> FR_EXTWIDTH_SHIFT); }
    // The extension id, -1 when the file has none.
    int32_t ExtensionId() const;
    bool HasIconSlot() const { return (numberAndFlags & FR_ICONSLOT) != 0; }
    int32_t IconSlot() const;
    void SetIconSlot(int32_t slot);
    uint32_t RecordSize() const;
    uint32_t RecordNumber() const { return numberAndFlags & FR_NUMBER_MASK; }
    DirRecord* Parent() const;
    // The volume comes from the parent's key; -1 without a parent.
    int VolumeIndex() const;
};

#pragma pack(pop)

// Bytes of every record that stand before its name (the shortest header: a
// FileRecord's number, parent and one length byte), so that a reader of a
// record's name may load a window that starts up to this far before it.
constexpr int kNameHeadBytes = 9;
static_assert(offsetof(DirRecord, name) >= kNameHeadBytes && offsetof(FileRecord, tail) + 1 >= kNameHeadBytes);

// Bytes in an extension id of the given width code (0, 1, 2, 4).
inline int ExtensionIdBytes(int widthCode) { return widthCode == 3 ? 4 : widthCode; }
// The smallest width in bytes (1, 2 or 4) that holds the id.
inline int ExtensionIdWidthFor(uint32_t id) { return id < 256 ? 1 : id < 65536 ? 2 : 4; }
// Reads the id behind the name in the width code's size; -1 for code 0.
int32_t ReadExtensionId(const uint8_t* afterName, int widthCode);

inline uint32_t DirRecordSize(int nameBytes) { return 10u + static_cast<uint32_t>(nameBytes); }
// extensionWidth in bytes: 0 (no extension), 1, 2 or 4.
uint32_t FileRecordSize(int nameBytes, int extensionWidth, int32_t extensionId);

// Initialisers. Each fills a record carved beforehand with the size above.
// The scan variants take the parent's raw reference and store
// (volume << 27) | its low 32 bits; they return false when the record
// number does not fit in 27 bits (the record is still written, masked).
bool InitDirFromScan(DirRecord* r, int volumeIndex, uint32_t recordNumber, uint32_t parentNumber,
                     const uint8_t* name, int nameBytes, bool nonAscii);
void InitDirWithParent(DirRecord* r, int volumeIndex, uint32_t recordNumber, const DirRecord* parent,
                       const uint8_t* name, int nameBytes, bool nonAscii);
void InitDirProbe(DirRecord* r, int volumeIndex, uint32_t recordNumber, const uint8_t* name, int nameBytes,
                  bool nonAscii);

bool InitFileFromScan(FileRecord* r, int volumeIndex, uint32_t recordNumber, uint32_t parentNumber,
                      const uint8_t* name, int nameBytes, bool nonAscii, int extensionWidth, int32_t extensionId);
void InitFileWithParent(FileRecord* r, uint32_t recordNumber, const DirRecord* parent, const uint8_t* name,
                        int nameBytes, bool nonAscii, int extensionWidth, int32_t extensionId);
// The same with the parent's handle (ParentHandleOf), for a caller that has it.
void InitFileUnderHandle(FileRecord* r, uint32_t recordNumber, uint32_t parentHandle, const uint8_t* name,
                         int nameBytes, bool nonAscii, int extensionWidth, int32_t extensionId);
void InitFileProbe(FileRecord* r, uint32_t recordNumber, const uint8_t* name, int nameBytes, bool nonAscii,
                   int extensionWidth, int32_t extensionId);

// The handle stored in `parent` for a DirRecord (kNoParent for null).
uint32_t ParentHandleOf(const DirRecord* parent);

// Longest path BuildDirectoryPath can produce, in units with the zero: every
// directory level is a name of at most 255 units and a backslash.
constexpr int kMaxPathUnits = 32768;

// Writes the directory's full path ("C:\Windows\") with a terminating zero
// and returns its length in units. Writes at most bufferUnits units
// (including the zero); a path that does not fit gives an empty text and 0.
// No directory gives "" and 0. A cycle of parents (corrupt data) is cut
// after kMaxPathUnits units and also gives 0.
int BuildDirectoryPath(char16_t* buffer, int bufferUnits, const DirRecord* directory);
