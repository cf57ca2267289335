// A stand-in of one NTFS volume as Windows' documented volume interface
// answers for it: the file-system controls the index uses and raw reads of
// the volume. Its replies are built from mingw-w64's own <winioctl.h>
// structures (and the documented USN_RECORD_V3 size, which mingw lacks),
// never from the project's definitions, so a layout fault on either side
// shows. Every request that breaks the documented contract (input sizes,
// alignment, unaligned raw reads, a cursor it never gave) is counted as a
// departure, which fails the scenario.
//
// Changes (create, rename, delete, write) update the objects and append
// the journal records Windows writes for them.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct StandinObject {
    uint16_t sequence = 1;
    uint64_t parentReference = 0;  // with the parent's sequence in the top 16 bits
    std::u16string name;
    uint32_t attributes = 0;       // as GetFileAttributes reports them
    int64_t usn = 0;               // the last USN of the file, 0 when none was logged
};

// What the documentation leaves open, chosen per scenario.
struct StandinChoices {
    bool enumeratesRoot = true;           // whether record 5 is among the enumerated records
    DWORD staleJournalIdError = ERROR_INVALID_PARAMETER;  // a read with an old journal id
    uint32_t maxRecordsPerEnumReply = 0;  // 0: as many as fit
};

constexpr uint64_t kStandinRootNumber = 5;

class StandinVolume {
public:
    NTFS_VOLUME_DATA_BUFFER volumeData{};
    std::map<uint64_t, StandinObject> objects;  // by record number, in-use base records
    StandinChoices choices;
    std::vector<uint8_t> rawBytes;  // the volume's bytes from offset 0, for raw reads (may be empty)
    // In-use file records (base and extension), fixups applied, by number.
    std::map<uint64_t, std::vector<uint8_t>> fileRecords;

    // The journal's state.
    bool journalActive = true;
    bool journalDeleting = false;
    DWORDLONG journalId = 0x01D7A5C0FFEE0001ull;
    USN firstUsn = 0;
    USN nextUsn = 0;
    DWORDLONG maximumSize = 0x2000000, allocationDelta = 0x400000;
    DWORDLONG lastCreateMaximumSize = 0, lastCreateAllocationDelta = 0;

    // Runs once after the first enumeration reply (a change made during the scan).
    std::function<void(StandinVolume&)> afterFirstEnumReply;

    std::vector<std::string> departures;
    uint32_t enumReplies = 0;
    uint32_t largestEnumReply = 0;  // bytes
    uint32_t readReplies = 0;
    uint32_t rawReads = 0;

    uint64_t ReferenceOf(uint64_t number) const;
    // Changes as a program makes them; each writes Windows' journal records.
    uint64_t Create(uint64_t parentNumber, const std::u16string& name, bool directory);
    void Rename(uint64_t number, uint64_t newParentNumber, const std::u16string& newName);
    void Delete(uint64_t number);
    void Write(uint64_t number);  // data changed: DATA_EXTEND, then its close
    // Drops every record below usn (rounded down to a 4 KiB block).
    void Trim(USN usn);
    void DeleteJournal();     // begun by another program: deleting
    void FinishDeletion();    // no journal, every file's USN is 0
    void CreateJournalAnew(); // a new id, USNs from 0

    // The controls and the raw reads: Win32 result and last error.
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL Read(uint64_t offset, void* out, DWORD size, DWORD* read);

private:
    struct JournalRecord {
        USN usn;
        DWORD reason;
        std::vector<uint8_t> bytes;  // USN_RECORD (V2), usn filled in
    };
    std::vector<JournalRecord> journal_;
    std::vector<uint64_t> enumCursors_;  // every cursor an enumeration reply gave

    void Log(uint64_t number, DWORD reason);
    void Depart(const std::string& what) { departures.push_back(what); }
    bool CheckInput(const char* control, const void* in, DWORD inSize, std::initializer_list<DWORD> sizes);
    BOOL Fail(DWORD error);
    BOOL EnumUsnData(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL ReadJournal(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL QueryJournal(void* out, DWORD outSize, DWORD* returned);
    BOOL FileRecord(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
};

// The documented sizes of the version 1 input blocks (mingw has only V0).
constexpr DWORD kMftEnumDataV1Size = 32;         // V0 + MinMajorVersion, MaxMajorVersion, padding
constexpr DWORD kReadUsnJournalDataV1Size = 48;  // V0 + MinMajorVersion, MaxMajorVersion, padding
