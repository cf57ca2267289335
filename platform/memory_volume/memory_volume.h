// MemoryVolume: an NTFS volume held in memory, answering the volume
// controls of VolumeDevice the way NTFS does, for journal, fault and scale
// tests. It keeps a tree of file records (number, sequence, parent, names,
// attributes, sizes and times) and a change journal, and writes journal
// records for every change as NTFS would: reasons gather per open file and
// the close record carries them all; a rename writes RENAME_OLD_NAME, then
// RENAME_NEW_NAME; a delete writes FILE_DELETE with CLOSE.
//
// Layout of a fresh volume (as mkntfs makes it): records 0-11 are the named
// system files ($MFT ... $Extend, root 5), 12-15 in use without a name,
// 16-23 free, 24-26 $Quota, $ObjId, $Reparse in $Extend, 27-63 free; new
// objects take the lowest free record from 64 on, and a reused record gets
// the next sequence number.
//
// Enumeration (FSCTL_ENUM_USN_DATA) returns, in record-number order, one
// record per in-use base record that has a name, the root excepted (the
// scan makes roots itself), with its last USN (0 when nothing was logged).
// A file with several links reports its first link still present (the
// oldest). The cursor is "the next record number to look at".
//
// Thread-safe: one lock serialises every call, and a journal read that has
// to wait (BytesToWaitFor) sleeps on a condition variable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/memory_volume/fault_plan.h"
#include "platform/memory_volume/usn_journal_model.h"
#include "platform/volume_device.h"

struct MemoryVolumeOptions {
    uint32_t bytesPerSector = 512;
    uint32_t bytesPerCluster = 4096;
    uint32_t bytesPerFileRecord = 1024;
    int64_t totalClusters = 1 << 20;  // 4 GiB
    int64_t serialNumber = 0x1CE1D00DCAFE0001;
    bool withJournal = true;  // an active journal from the start
    uint64_t journalMaximumSize = 0x2000000;
    uint64_t journalAllocationDelta = 0x400000;
    // Caps the records of one enumeration reply (0: as many as fit), to
    // exercise the cursor with small volumes.
    uint32_t maxRecordsPerEnumReply = 0;
};

struct MemoryTimes {
    int64_t creation = 0, modification = 0, change = 0, access = 0;
};

struct MemoryLink {
    uint64_t parentReference;
    std::u16string name;
};

// What the volume holds for one record, for tests.
struct MemoryObjectInfo {
    uint64_t reference = 0;
    bool inUse = false;
    bool isDirectory = false;
    uint32_t attributes = 0;
    int64_t usn = 0;
    std::vector<MemoryLink> links;  // the first is the one enumeration reports
};

class MemoryVolume final : public VolumeDevice {
public:
    explicit MemoryVolume(const MemoryVolumeOptions& options = {});
    ~MemoryVolume() override;

    static uint64_t RootReference();
    static constexpr uint64_t kFirstUserRecord = 64;

    // --- Changes, as programs make them. Each returns a Win32 error code (0
    // on success). A reference may carry its sequence number (then it must
    // match) or only the record number.
    uint32_t Create(uint64_t parent, std::u16string_view name, uint32_t attributes, uint64_t* reference,
                    bool leaveOpen = false);
    // The same with a chosen record number (tests of unusual numbers). The
    // number must be free.
    uint32_t CreateAt(uint64_t recordNumber, uint64_t parent, std::u16string_view name, uint32_t attributes,
                      uint64_t* reference);
    // Room for this many records and name units (UTF-16) made afterwards,
    // so that a volume of known size grows without copying its tables.
    void Reserve(uint64_t records, uint64_t nameUnits);
    // Convenience for tests: the new reference, or 0.
    uint64_t MakeDirectory(uint64_t parent, std::u16string_view name);
    uint64_t MakeFile(uint64_t parent, std::u16string_view name);

    uint32_t Delete(uint64_t reference);
    // Rename and move in one: the first link gets a new parent and name.
    uint32_t Rename(uint64_t reference, uint64_t newParent, std::u16string_view newName);
    uint32_t AddHardLink(uint64_t reference, uint64_t parent, std::u16string_view name);
    // Removing the last link deletes the file.
    uint32_t RemoveHardLink(uint64_t reference, uint64_t parent, std::u16string_view name);
    uint32_t SetDataSize(uint64_t reference, uint64_t size);
    uint32_t SetAttributes(uint64_t reference, uint32_t attributes);
    uint32_t SetTimes(uint64_t reference, const MemoryTimes& times);
    // The size NTFS keeps in $FILE_NAME (often 0 or stale).
    uint32_t SetFileNameDataSize(uint64_t reference, uint64_t size);
    // Moves $DATA into an extension record reached through $ATTRIBUTE_LIST.
    uint32_t MoveDataToExtensionRecord(uint64_t reference);
    // While a file is open its reasons gather; Close writes the close record.
    uint32_t Open(uint64_t reference);
    uint32_t Close(uint64_t reference);

    // --- The journal, as another program would handle it.
    void BeginJournalDeletion();   // as FSCTL_DELETE_USN_JOURNAL with the delete flag
    void FinishJournalDeletion();  // the deletion under way ends
    // true (the default): a wait for the deletion (notify flag) ends it at
    // once, as if it finished meanwhile; false: the wait lasts until
    // FinishJournalDeletion or ReleaseWaiters.
    void SetDeletionEndsOnWait(bool endsOnWait);
    // Ends every wait at once (tests tearing down).
    void ReleaseWaiters();

    // --- Inspection.
    bool Describe(uint64_t recordNumber, MemoryObjectInfo& out) const;
    // In-use base records with a name, the root included.
    uint64_t NamedObjectCount() const;
    uint32_t CallCount(VolumeControl control) const;
    FaultPlan& Faults() { return faults_; }  // set up faults before the calls
    const MemoryVolumeOptions& options() const { return options_; }
    uint64_t JournalBytesHeld() const;
    // The last create request seen (maximumSize, allocationDelta).
    CreateUsnJournalData LastCreateRequest() const;
    uint32_t DeletionWaits() const;
    // Every FSCTL_DELETE_USN_JOURNAL request seen, in order.
    std::vector<DeleteUsnJournalData> DeleteRequests() const;

    // --- VolumeDevice.
    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override;
    uint32_t QueryUsnJournal(UsnJournalData& out) override;
    uint32_t CreateUsnJournal(const CreateUsnJournalData& in) override;
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) override;
    uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize, uint32_t& bytesReturned) override;
    uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                            uint32_t& bytesReturned) override;
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override;

private:
    // 32 bytes per record, so 10 million objects fit in ~320 MB plus names.
    struct Object {
        uint64_t parentReference = 0;  // of the first link
        int64_t usn = 0;
        uint32_t nameOffset = 0;  // into names_
        uint32_t attributes = 0;
        uint32_t childCount = 0;
        uint16_t sequence = 0;
        uint8_t nameUnits = 0;
        uint8_t flags = 0;
    };
    static constexpr uint8_t kInUse = 1, kNamed = 2, kExtraLinks = 4, kExtension = 8, kHasDetails = 16;

    struct Details {
        MemoryTimes times;
        uint64_t dataSize = 0;
        uint64_t fileNameDataSize = 0;
        uint64_t dataRecord = 0;  // extension record holding $DATA (a number), 0: none
        uint64_t baseRecord = 0;  // for an extension record: its base
    };

    Object* Find(uint64_t recordNumber);
    const Object* Find(uint64_t recordNumber) const;
    // The object a reference names, checking its sequence when given.
    Object* Resolve(uint64_t reference);
    Object* ResolveDirectory(uint64_t reference);
    uint64_t ReferenceOf(uint64_t recordNumber, const Object& o) const;
    uint64_t AllocateNumber();
    Object& Slot(uint64_t recordNumber);
    uint32_t CreateLocked(uint64_t number, uint64_t parent, std::u16string_view name, uint32_t attributes,
                          uint64_t* reference, bool leaveOpen);
    void InstallSystemFiles();
    void PlaceSystem(uint64_t number, uint16_t sequence, uint64_t parent, std::u16string_view name,
                     uint32_t attributes);
    void FreeRecord(uint64_t number, Object& o);
    std::u16string_view NameOf(const Object& o) const { return {names_.data() + o.nameOffset, o.nameUnits}; }
    void SetName(Object& o, std::u16string_view name);
    Details& DetailsOf(uint64_t number, Object& o);
    const Details* DetailsIfAny(uint64_t number, const Object& o) const;

    // Journal writing: add reasons to the file's open set and log a record
    // when a new reason appears; Close logs the close record.
    void Log(uint64_t number, Object& o, uint32_t reasons, uint64_t parent, std::u16string_view name);
    void Note(uint64_t number, Object& o, uint32_t reason);
    // A change made by a call of its own, as a program that opens the
    // object, changes it and closes it: logged and closed at once, unless
    // the object is held open (Open), whose Close gathers it.
    void LogChange(uint64_t number, Object& o, uint32_t reason, uint64_t parent, std::u16string_view name);
    void NoteChange(uint64_t number, Object& o, uint32_t reason);
    void CloseLocked(uint64_t number, Object& o);
    void LogOnce(uint64_t number, Object& o, uint32_t reasons, uint64_t parent, std::u16string_view name);
    int64_t NextTime() { return clock_ += 10000000; }
    uint64_t NextJournalId() { return uint64_t(NextTime()); }
    void Changed() { journalChanged_.notify_all(); }

    uint32_t EnumLocked(const MftEnumData& in, uint8_t* out, uint32_t outSize, uint32_t& bytesReturned);
    uint32_t FileRecordLocked(const NtfsFileRecordInput& in, uint8_t* out, uint32_t outSize,
                              uint32_t& bytesReturned);
    bool ReadyToReturn(const ReadUsnJournalData& in, int64_t startUsn) const;

    MemoryVolumeOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable journalChanged_;
    bool released_ = false;
    bool deletionEndsOnWait_ = true;
    uint32_t deletionWaits_ = 0;
    CreateUsnJournalData lastCreate_{};
    std::vector<DeleteUsnJournalData> deleteRequests_;

    std::vector<Object> dense_;             // record n at index n
    std::map<uint64_t, Object> sparse_;     // records far beyond the dense range
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> freed_;
    std::u16string names_;
    std::unordered_map<uint64_t, std::vector<MemoryLink>> extraLinks_;  // links after the first
    std::unordered_map<uint64_t, Details> details_;
    std::unordered_map<uint64_t, uint32_t> openReasons_;  // open files: reasons gathered so far
    uint64_t namedCount_ = 0;
    int64_t clock_ = 133500000000000000;  // a FILETIME in 2024; every change ticks a second

    UsnJournalModel journal_;
    FaultPlan faults_;
};
