#include "index/records.h"

#include <algorithm>

#include "index/index_globals.h"

// Width code 3 stands for four bytes, the other codes for their own number. The id follows the
// name at whatever address that ends on, hence the copies. No id reads as -1.
int32_t ReadExtensionId(const uint8_t* afterName, int widthCode) {
    switch (widthCode) {
        case 1:
            return afterName[0];
        case 2: {
            uint16_t id;
            std::memcpy(&id, afterName, 2);
            return id;
        }
        case 3: {
            uint32_t id;
            std::memcpy(&id, afterName, 4);
            return static_cast<int32_t>(id);
        }
        default:
            return -1;
    }
}

// Must agree with what WriteFile lays down and with RecordSize. A short name of 10 bytes with a
// one-byte built-in id takes 8 + 1 + 10 + 1 + 4 = 24 bytes.
uint32_t FileRecordSize(int nameBytes, int extensionWidth, int32_t extensionId) {
    uint32_t size = 8u + (nameBytes > kShortNameMaxBytes ? 2u : 1u) + static_cast<uint32_t>(nameBytes) +
                    static_cast<uint32_t>(extensionWidth);
    if (extensionWidth > 0 && extensionId >= 0 && extensionId < BuiltInExtensionCount) size += 4;
    return size;
}

int32_t FileRecord::ExtensionId() const { return ReadExtensionId(NameEnd(), ExtensionWidthCode()); }

int32_t FileRecord::IconSlot() const {
    // Without the flag, the bytes behind the id already belong to the next record or to nothing.
    if (!HasIconSlot()) return -1;
    int32_t slot;
    std::memcpy(&slot, NameEnd() + ExtensionIdBytes(ExtensionWidthCode()), 4);
    return slot;
}

void FileRecord::SetIconSlot(int32_t slot) {
    if (!HasIconSlot()) return;
    std::memcpy(const_cast<uint8_t*>(NameEnd()) + ExtensionIdBytes(ExtensionWidthCode()), &slot, 4);
}

// Works from the stored flags alone, so a walk over a chunk can step from one record to the next.
uint32_t FileRecord::RecordSize() const {
    return 8u + (IsLongName() ? 2u : 1u) + static_cast<uint32_t>(NameLength()) +
           static_cast<uint32_t>(ExtensionIdBytes(ExtensionWidthCode())) + (HasIconSlot() ? 4u : 0u);
}

// Resolve does not check what it is given: a parent field still holding a record key from the scan
// would lead to a wrong address. The no-handle value gives null, which ends a walk upwards.
DirRecord* DirRecord::Parent() const { return reinterpret_cast<DirRecord*>(DirPool.Resolve(parent)); }
DirRecord* FileRecord::Parent() const { return reinterpret_cast<DirRecord*>(DirPool.Resolve(parent)); }

// A file record does not store its volume, so it is taken from the parent's key; -1 without a
// parent.
int FileRecord::VolumeIndex() const {
    const DirRecord* p = Parent();
    return p ? p->VolumeIndex() : -1;
}

// A null parent becomes kNoPoolHandle, the mark of a root.
uint32_t ParentHandleOf(const DirRecord* parent) { return DirPool.HandleOf(parent); }

namespace {

// Returns false when the number needs more than 27 bits.
bool FitsRecordNumber(uint32_t recordNumber) { return recordNumber <= kRecordNumberMask; }

void WriteDir(DirRecord* r, int volumeIndex, uint32_t recordNumber, const uint8_t* name, int nameBytes,
              bool nonAscii) {
    // The parent field is left alone here; each caller decides what goes there.
    r->key = MakeRecordKey(volumeIndex, recordNumber);
    r->nameInfo = static_cast<uint16_t>((nameBytes & DR_LENGTH_MASK) | (nonAscii ? DR_NONASCII : 0));
    if (nameBytes > 0) std::memcpy(r->name, name, static_cast<size_t>(nameBytes));
}

// Writes everything but `parent`; returns the address just behind the id.
uint8_t* WriteFile(FileRecord* r, uint32_t recordNumber, const uint8_t* name, int nameBytes, bool nonAscii,
                   int extensionWidth, int32_t extensionId) {
    uint32_t flags = recordNumber & FR_NUMBER_MASK;
    if (nonAscii) flags |= FR_NONASCII;
    const bool longName = nameBytes > kShortNameMaxBytes;
    if (longName) flags |= FR_LONGNAME;
    // Four bytes are stored as code 3, matching ReadExtensionId.
    const uint32_t widthCode = extensionWidth == 4 ? 3u : static_cast<uint32_t>(extensionWidth);
    flags |= widthCode << FR_EXTWIDTH_SHIFT;
    // The same condition as in FileRecordSize. If the two differed, the icon slot would be written
    // outside the space allocated for the record.
    if (extensionWidth > 0 && extensionId >= 0 && extensionId < BuiltInExtensionCount) flags |= FR_ICONSLOT;
    r->numberAndFlags = flags;
    uint8_t* p = r->tail;
    if (longName) {
        const uint16_t length = static_cast<uint16_t>(nameBytes);
        std::memcpy(p, &length, 2);
        p += 2;
    } else {
        *p++ = static_cast<uint8_t>(nameBytes);
    }
    if (nameBytes > 0) std::memcpy(p, name, static_cast<size_t>(nameBytes));
    p += nameBytes;
    const uint32_t id = static_cast<uint32_t>(extensionId);
    // Copies the low bytes of the id: 0x0123 with width 2 is stored as 23 01. Width 0 copies
    // nothing.
    std::memcpy(p, &id, static_cast<size_t>(extensionWidth));  // little-endian targets only
    return p + extensionWidth;
}

void WriteNoIconYet(FileRecord* r, uint8_t* slot) {
    if (r->HasIconSlot()) {
        const int32_t none = -1;
        std::memcpy(slot, &none, 4);
    }
}

}  // namespace

bool InitDirFromScan(DirRecord* r, int volumeIndex, uint32_t recordNumber, uint32_t parentNumber,
                     const uint8_t* name, int nameBytes, bool nonAscii) {
    WriteDir(r, volumeIndex, recordNumber, name, nameBytes, nonAscii);
    // The parent may not have been read yet, so its key is kept until it can be exchanged for a
    // handle. Until then Parent must not be called.
    r->parent = MakeRecordKey(volumeIndex, parentNumber);
    // The record is written in either case; false tells the caller that the number does not fit
    // the key.
    return FitsRecordNumber(recordNumber);
}

void InitDirWithParent(DirRecord* r, int volumeIndex, uint32_t recordNumber, const DirRecord* parent,
                       const uint8_t* name, int nameBytes, bool nonAscii) {
    WriteDir(r, volumeIndex, recordNumber, name, nameBytes, nonAscii);
    r->parent = ParentHandleOf(parent);
}

void InitDirProbe(DirRecord* r, int volumeIndex, uint32_t recordNumber, const uint8_t* name, int nameBytes,
                  bool nonAscii) {
    // Name and key are enough to compare and to match the first word. The parent stays unset, so a
    // probe must not be asked for it.
    WriteDir(r, volumeIndex, recordNumber, name, nameBytes, nonAscii);
}

bool InitFileFromScan(FileRecord* r, int volumeIndex, uint32_t recordNumber, uint32_t parentNumber,
                      const uint8_t* name, int nameBytes, bool nonAscii, int extensionWidth, int32_t extensionId) {
    // The address returned is where the icon slot starts, if the record has one.
    uint8_t* slot = WriteFile(r, recordNumber, name, nameBytes, nonAscii, extensionWidth, extensionId);
    WriteNoIconYet(r, slot);
    r->parent = MakeRecordKey(volumeIndex, parentNumber);
    return FitsRecordNumber(recordNumber);
}

void InitFileWithParent(FileRecord* r, uint32_t recordNumber, const DirRecord* parent, const uint8_t* name,
                        int nameBytes, bool nonAscii, int extensionWidth, int32_t extensionId) {
    InitFileUnderHandle(r, recordNumber, ParentHandleOf(parent), name, nameBytes, nonAscii, extensionWidth,
                        extensionId);
}

void InitFileUnderHandle(FileRecord* r, uint32_t recordNumber, uint32_t parentHandle, const uint8_t* name,
                         int nameBytes, bool nonAscii, int extensionWidth, int32_t extensionId) {
    uint8_t* slot = WriteFile(r, recordNumber, name, nameBytes, nonAscii, extensionWidth, extensionId);
    WriteNoIconYet(r, slot);
    r->parent = parentHandle;
}

void InitFileProbe(FileRecord* r, uint32_t recordNumber, const uint8_t* name, int nameBytes, bool nonAscii,
                   int extensionWidth, int32_t extensionId) {
    // The icon slot and the parent are not written, though the flags may announce a slot. The
    // flags must still be complete, because a look-up compares the whole first word.
    WriteFile(r, recordNumber, name, nameBytes, nonAscii, extensionWidth, extensionId);
}

// The path ends in a backslash. For Users below a root named C:, the walk collects \sresU\:C,
// which reversed reads C:\Users\.
int BuildDirectoryPath(char16_t* buffer, int bufferUnits, const DirRecord* directory) {
    if (bufferUnits <= 0) return 0;
    buffer[0] = 0;
    if (!directory) return 0;
    // Collect reversed names, then reverse the whole run: the root ends first.
    char16_t scratch[kMaxCompactNameBytes + 1];
    int length = 0;
    for (const DirRecord* d = directory; d; d = d->Parent()) {
        // Keeps the decoded name within scratch.
        const int nameBytes = std::min(d->NameLength(), kMaxCompactNameBytes);
        const int units = DecodeCompactName(scratch, d->NameBytes(), nameBytes);
        // Counts the backslash, the name and the closing zero before writing. A path that does not
        // fit gives an empty string and 0, not a shortened path.
        if (length + 1 + units + 1 > bufferUnits) {
            buffer[0] = 0;
            return 0;
        }
        buffer[length++] = u'\\';
        // Units go in backwards, so the final reversal also restores the order of surrogate pairs.
        for (int i = units; i-- > 0;) buffer[length++] = scratch[i];
    }
    std::reverse(buffer, buffer + length);
    buffer[length] = 0;
    return length;
}
