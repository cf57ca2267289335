/*
 * Models one NTFS volume in memory and answers file-system controls and raw reads from it. Create,
 * Rename, Delete and Write go through Log, which gives each change a USN and stores a finished V2
 * record in the journal. Control dispatches the requests: EnumUsnData builds its records from the
 * current objects, while ReadJournal copies the stored ones, so the first shows the present state
 * and the second the history. A request that breaks the contract is noted in departures, sometimes
 * while still being answered; failures set the last error through Fail.
 */
#include "standin_volume.h"

#include <cstddef>
#include <cstring>

namespace {

// A file reference holds the record number in its low 48 bits and the sequence number in the top
// 16.
constexpr uint64_t kNumberMask = 0x0000FFFFFFFFFFFFull;
// The offset of the name, not sizeof the structure, is the header's length, because sizeof also
// counts the first name unit and padding.
constexpr DWORD kV2NameOffset = offsetof(USN_RECORD, FileName);

// Rounds up to a multiple of 8: 70 becomes 72, and 72 stays 72.
DWORD Align8(DWORD n) { return (n + 7) & ~7u; }

bool Aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

}  // namespace

// Record 64 with sequence 1 gives 0x0001000000000040. A number with no object gets sequence 0
// instead of an error.
uint64_t StandinVolume::ReferenceOf(uint64_t number) const {
    auto it = objects.find(number);
    const uint64_t sequence = it == objects.end() ? 0 : it->second.sequence;
    return (sequence << 48) | (number & kNumberMask);
}

// The record describes the object as it is at the time of the call, so callers must order Log and
// their own changes with care. A number that isn't in objects makes at() throw.
void StandinVolume::Log(uint64_t number, DWORD reason) {
    StandinObject& o = objects.at(number);
    const DWORD nameBytes = DWORD(o.name.size() * 2);
    JournalRecord r;
    r.usn = nextUsn;
    r.reason = reason;
    r.bytes.assign(Align8(kV2NameOffset + nameBytes), 0);
    USN_RECORD header{};
    header.RecordLength = DWORD(r.bytes.size());
    header.MajorVersion = 2;
    header.MinorVersion = 0;
    header.FileReferenceNumber = ReferenceOf(number);
    header.ParentFileReferenceNumber = o.parentReference;
    header.Usn = r.usn;
    header.TimeStamp.QuadPart = 0x01DB000000000000ll + r.usn;
    header.Reason = reason;
    header.FileAttributes = o.attributes;
    header.FileNameLength = WORD(nameBytes);
    header.FileNameOffset = WORD(kV2NameOffset);
    std::memcpy(r.bytes.data(), &header, kV2NameOffset);
    std::memcpy(r.bytes.data() + kV2NameOffset, o.name.data(), nameBytes);
    // A USN is a byte offset into the journal, so it grows by the padded record length. A
    // five-unit name needs 60 + 10 = 70 bytes, padded to 72: if its record starts at 0, the next
    // one starts at 72.
    nextUsn += USN(r.bytes.size());
    o.usn = r.usn;
    if (journalActive) journal_.push_back(std::move(r));
}

uint64_t StandinVolume::Create(uint64_t parentNumber, const std::u16string& name, bool directory) {
    // The lowest free number from 64 up is taken: with 64 and 65 in use, the new object gets 66.
    uint64_t number = 64;
    while (objects.count(number)) ++number;
    StandinObject o;
    o.sequence = 1;
    o.parentReference = ReferenceOf(parentNumber);
    o.name = name;
    o.attributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    objects[number] = o;
    Log(number, USN_REASON_FILE_CREATE);
    // A change is logged once as it happens and once more with the close flag. A reader that asks
    // for closes alone sees just this second record.
    Log(number, USN_REASON_FILE_CREATE | USN_REASON_CLOSE);
    return number;
}

void StandinVolume::Rename(uint64_t number, uint64_t newParentNumber, const std::u16string& newName) {
    // Has to come before the object changes, because Log takes the name and parent from it;
    // afterwards the old name would be lost.
    Log(number, USN_REASON_RENAME_OLD_NAME);
    StandinObject& o = objects.at(number);
    o.parentReference = ReferenceOf(newParentNumber);
    o.name = newName;
    Log(number, USN_REASON_RENAME_NEW_NAME);
    Log(number, USN_REASON_RENAME_NEW_NAME | USN_REASON_CLOSE);
}

void StandinVolume::Delete(uint64_t number) {
    // Logged before the erase, since Log needs the object for the name, parent and sequence.
    Log(number, USN_REASON_FILE_DELETE | USN_REASON_CLOSE);
    objects.erase(number);
}

void StandinVolume::Write(uint64_t number) {
    Log(number, USN_REASON_DATA_EXTEND);
    Log(number, USN_REASON_DATA_EXTEND | USN_REASON_CLOSE);
}

void StandinVolume::Trim(USN usn) {
    // Clearing the low 12 bits turns 5000 into 4096, so records that start below 4096 go and one
    // starting at 4104 stays. firstUsn then becomes 4104, or nextUsn if no record is left.
    const USN block = usn & ~USN(0xFFF);
    size_t keep = 0;
    while (keep < journal_.size() && journal_[keep].usn < block) ++keep;
    journal_.erase(journal_.begin(), journal_.begin() + ptrdiff_t(keep));
    firstUsn = journal_.empty() ? nextUsn : journal_.front().usn;
}

// Sets the state and nothing more. Until FinishDeletion runs, queries, journal reads and creation
// fail with ERROR_JOURNAL_DELETE_IN_PROGRESS, while enumeration still works.
void StandinVolume::DeleteJournal() { journalDeleting = true; }

void StandinVolume::FinishDeletion() {
    journalDeleting = false;
    journalActive = false;
    journal_.clear();
    // The old USNs refer to a journal that is gone. With 0, the files still turn up in an
    // enumeration whose LowUsn is 0.
    for (auto& [number, o] : objects) o.usn = 0;
}

void StandinVolume::CreateJournalAnew() {
    journalActive = true;
    // The new id makes reads that carry the old one fail, so a caller can't mistake the restarted
    // USNs for a continuation.
    journalId += 0x10000;
    firstUsn = nextUsn = 0;
    journal_.clear();
}

BOOL StandinVolume::Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A wrong size or a null block makes this return false, and the callers then fail the request.
// Misalignment is just noted: a block of the right size at an odd address leaves a departure and
// is still answered.
bool StandinVolume::CheckInput(const char* control, const void* in, DWORD inSize,
                               std::initializer_list<DWORD> sizes) {
    bool sizeOk = false;
    for (DWORD s : sizes) sizeOk = sizeOk || inSize == s;
    if (!sizeOk) Depart(std::string(control) + ": input of " + std::to_string(inSize) + " bytes");
    if (in == nullptr) Depart(std::string(control) + ": no input block");
    else if (!Aligned8(in)) Depart(std::string(control) + ": input not 8-byte aligned");
    return sizeOk && in != nullptr;
}

BOOL StandinVolume::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (returned == nullptr) {
        Depart("DeviceIoControl without lpBytesReturned on a synchronous handle");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *returned = 0;
    switch (code) {
        case FSCTL_GET_NTFS_VOLUME_DATA:
            if (outSize < sizeof volumeData) return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(out, &volumeData, sizeof volumeData);
            *returned = sizeof volumeData;
            return TRUE;
        case FSCTL_QUERY_USN_JOURNAL: return QueryJournal(out, outSize, returned);
        case FSCTL_CREATE_USN_JOURNAL: {
            if (!CheckInput("FSCTL_CREATE_USN_JOURNAL", in, inSize, {sizeof(CREATE_USN_JOURNAL_DATA)}))
                return Fail(ERROR_INVALID_PARAMETER);
            if (journalDeleting) return Fail(ERROR_JOURNAL_DELETE_IN_PROGRESS);
            CREATE_USN_JOURNAL_DATA request;
            std::memcpy(&request, in, sizeof request);
            lastCreateMaximumSize = request.MaximumSize;
            lastCreateAllocationDelta = request.AllocationDelta;
            // An active journal is left as it is, with its own sizes. The requested sizes are kept
            // in the lastCreate fields either way, so a scenario can inspect them.
            if (!journalActive) {
                CreateJournalAnew();
                maximumSize = request.MaximumSize;
                allocationDelta = request.AllocationDelta;
            }
            return TRUE;
        }
        case FSCTL_DELETE_USN_JOURNAL: {
            if (!CheckInput("FSCTL_DELETE_USN_JOURNAL", in, inSize, {sizeof(DELETE_USN_JOURNAL_DATA)}))
                return Fail(ERROR_INVALID_PARAMETER);
            DELETE_USN_JOURNAL_DATA request;
            std::memcpy(&request, in, sizeof request);
            // The flag leaves a departure and the call carries on; it doesn't start a deletion.
            if (request.DeleteFlags & USN_DELETE_FLAG_DELETE) Depart("the program asks to delete a journal");
            if (request.DeleteFlags & ~DWORD(USN_DELETE_VALID_FLAGS)) return Fail(ERROR_INVALID_PARAMETER);
            // The notify flag waits for a deletion under way; it has ended by
            // the time the call returns.
            if (journalDeleting) FinishDeletion();
            return TRUE;
        }
        case FSCTL_ENUM_USN_DATA: return EnumUsnData(in, inSize, out, outSize, returned);
        case FSCTL_READ_USN_JOURNAL: return ReadJournal(in, inSize, out, outSize, returned);
        case FSCTL_GET_NTFS_FILE_RECORD: return FileRecord(in, inSize, out, outSize, returned);
        default:
            Depart("unknown control code " + std::to_string(code));
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

BOOL StandinVolume::QueryJournal(void* out, DWORD outSize, DWORD* returned) {
    // DeleteJournal leaves journalActive set, so without this test a journal being deleted would
    // still answer.
    if (journalDeleting) return Fail(ERROR_JOURNAL_DELETE_IN_PROGRESS);
    if (!journalActive) return Fail(ERROR_JOURNAL_NOT_ACTIVE);
    if (outSize < sizeof(USN_JOURNAL_DATA)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    USN_JOURNAL_DATA data{};
    data.UsnJournalID = journalId;
    data.FirstUsn = firstUsn;
    data.NextUsn = nextUsn;
    data.LowestValidUsn = firstUsn;
    data.MaxUsn = 0x7FFFFFFFFFFF0000ll;
    data.MaximumSize = maximumSize;
    data.AllocationDelta = allocationDelta;
    std::memcpy(out, &data, sizeof data);
    *returned = sizeof data;
    return TRUE;
}

// A reply is an 8-byte cursor followed by V2 records in order of record number. The caller passes
// the cursor back as the next start until the call fails with ERROR_HANDLE_EOF.
BOOL StandinVolume::EnumUsnData(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (!CheckInput("FSCTL_ENUM_USN_DATA", in, inSize, {sizeof(MFT_ENUM_DATA), kMftEnumDataV1Size}))
        return Fail(ERROR_INVALID_PARAMETER);
    MFT_ENUM_DATA request;
    std::memcpy(&request, in, sizeof request);
    if (inSize == kMftEnumDataV1Size) {
        WORD versions[2];
        std::memcpy(versions, static_cast<const uint8_t*>(in) + sizeof request, sizeof versions);
        // The two words are the lowest and highest version the caller accepts. The ranges 2 to 2
        // and 2 to 3 include V2 and pass; 3 to 3 is noted.
        if (versions[0] > 2 || versions[1] < 2) Depart("FSCTL_ENUM_USN_DATA: asks for records other than V2");
    }
    if (request.LowUsn > request.HighUsn) return Fail(ERROR_INVALID_PARAMETER);
    // The smallest useful reply is the cursor and a record with a one-unit name: 8 + Align8(60 +
    // 2) = 72 bytes.
    if (outSize < 8 + Align8(kV2NameOffset + 2)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    uint8_t* reply = static_cast<uint8_t*>(out);
    DWORD at = 8;
    uint32_t count = 0;
    uint64_t cursor = request.StartFileReferenceNumber & kNumberMask;
    // The first call passes 0; every later one the cursor of a reply.
    if (request.StartFileReferenceNumber != 0 &&
        std::find(enumCursors_.begin(), enumCursors_.end(), request.StartFileReferenceNumber) == enumCursors_.end())
        Depart("FSCTL_ENUM_USN_DATA: a start no reply gave: " + std::to_string(request.StartFileReferenceNumber));
    // The number in the cursor need not exist: if 71 is free, the scan goes on at the next number
    // in use.
    auto it = objects.lower_bound(cursor);
    bool any = false;
    for (; it != objects.end(); ++it) {
        const auto& [number, o] = *it;
        if (number == kStandinRootNumber && !choices.enumeratesRoot) continue;
        // With HighUsn 100, a file whose last USN is 100 is listed and one at 144 is not; such a
        // later change has to come from the journal.
        if (o.name.empty() || o.usn < request.LowUsn || o.usn > request.HighUsn) continue;  // inclusive bounds
        if (choices.maxRecordsPerEnumReply && count == choices.maxRecordsPerEnumReply) break;
        const DWORD nameBytes = DWORD(o.name.size() * 2);
        const DWORD length = Align8(kV2NameOffset + nameBytes);
        // The record that doesn't fit isn't counted, and cursor still points just past the last
        // one copied, so the next call starts with it.
        if (at + length > outSize) break;
        USN_RECORD header{};
        header.RecordLength = length;
        header.MajorVersion = 2;
        header.FileReferenceNumber = ReferenceOf(number);
        header.ParentFileReferenceNumber = o.parentReference;
        header.Usn = o.usn;
        header.FileAttributes = o.attributes;
        header.FileNameLength = WORD(nameBytes);
        header.FileNameOffset = WORD(kV2NameOffset);
        std::memset(reply + at, 0, length);
        std::memcpy(reply + at, &header, kV2NameOffset);
        std::memcpy(reply + at + kV2NameOffset, o.name.data(), nameBytes);
        at += length;
        ++count;
        any = true;
        cursor = number + 1;
    }
    if (!any) {
        // No record was copied and the scan reached the end, so the enumeration is over. The reply
        // with the last records succeeds as usual; this error comes on the call after it.
        if (it == objects.end()) return Fail(ERROR_HANDLE_EOF);
        return Fail(ERROR_INSUFFICIENT_BUFFER);  // not even one record fits
    }
    DWORDLONG next = cursor;
    std::memcpy(reply, &next, 8);
    enumCursors_.push_back(next);
    *returned = at;
    ++enumReplies;
    if (at > largestEnumReply) largestEnumReply = at;
    if (afterFirstEnumReply) {
        // Moved out and cleared before it runs, so it fires once and may itself install another
        // hook. The reply is already complete, so the change can affect later replies but not this
        // one.
        auto change = std::move(afterFirstEnumReply);
        afterFirstEnumReply = nullptr;
        change(*this);
    }
    return TRUE;
}

// A reply is the next USN to read from, then the stored records that pass the request's filters,
// in journal order.
BOOL StandinVolume::ReadJournal(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (!CheckInput("FSCTL_READ_USN_JOURNAL", in, inSize, {sizeof(READ_USN_JOURNAL_DATA), kReadUsnJournalDataV1Size}))
        return Fail(ERROR_INVALID_PARAMETER);
    READ_USN_JOURNAL_DATA request;
    std::memcpy(&request, in, sizeof request);
    if (inSize == kReadUsnJournalDataV1Size) {
        WORD versions[2];
        std::memcpy(versions, static_cast<const uint8_t*>(in) + sizeof request, sizeof versions);
        if (versions[0] > 2 || versions[1] < 2) Depart("FSCTL_READ_USN_JOURNAL: asks for records other than V2");
    }
    if (journalDeleting) return Fail(ERROR_JOURNAL_DELETE_IN_PROGRESS);
    if (!journalActive) return Fail(ERROR_JOURNAL_NOT_ACTIVE);
    if (request.UsnJournalID != journalId) return Fail(choices.staleJournalIdError);
    if (request.BytesToWaitFor != 0) Depart("FSCTL_READ_USN_JOURNAL: waits for bytes (the stand-in never blocks)");
    USN start = request.StartUsn;
    // Zero asks for the oldest record still held. If Trim has moved firstUsn to 4104, a start of 0
    // reads from there, while 4032 fails as deleted.
    if (start == 0) start = firstUsn;
    else if (start < firstUsn) return Fail(ERROR_JOURNAL_ENTRY_DELETED);
    if (start > nextUsn) {
        Depart("FSCTL_READ_USN_JOURNAL: a start past the journal's end");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (outSize < 8) return Fail(ERROR_INSUFFICIENT_BUFFER);
    size_t i = 0;
    while (i < journal_.size() && journal_[i].usn < start) ++i;
    // With records at 0, 72 and 144, a start of 72 is fine; 100 is noted and answered from 144.
    if (i < journal_.size() && journal_[i].usn != start && start != firstUsn)
        Depart("FSCTL_READ_USN_JOURNAL: a start inside a record");
    uint8_t* reply = static_cast<uint8_t*>(out);
    DWORD at = 8;
    // Stands if the loop reaches the end, even if every record was filtered out; the caller then
    // gets 8 bytes and doesn't scan the same records again.
    USN cursor = nextUsn;
    for (; i < journal_.size(); ++i) {
        const JournalRecord& r = journal_[i];
        const bool wanted = (r.reason & request.ReasonMask) != 0 &&
                            (request.ReturnOnlyOnClose == 0 || (r.reason & USN_REASON_CLOSE) != 0);
        if (!wanted) continue;  // passed over: the cursor moves past it
        if (at + r.bytes.size() > outSize) {
            // The record that didn't fit becomes the next start, so it is neither lost nor
            // returned twice.
            cursor = r.usn;
            break;
        }
        std::memcpy(reply + at, r.bytes.data(), r.bytes.size());
        at += DWORD(r.bytes.size());
    }
    std::memcpy(reply, &cursor, 8);
    *returned = at;
    ++readReplies;
    return TRUE;
}

BOOL StandinVolume::FileRecord(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (!CheckInput("FSCTL_GET_NTFS_FILE_RECORD", in, inSize, {sizeof(NTFS_FILE_RECORD_INPUT_BUFFER)}))
        return Fail(ERROR_INVALID_PARAMETER);
    NTFS_FILE_RECORD_INPUT_BUFFER request;
    std::memcpy(&request, in, sizeof request);
    // Taken by offset because sizeof would also count the structure's placeholder for the record
    // bytes and its padding.
    const DWORD headerSize = offsetof(NTFS_FILE_RECORD_OUTPUT_BUFFER, FileRecordBuffer);
    if (outSize < headerSize + volumeData.BytesPerFileRecordSegment) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The nearest in-use record at or below the number.
    auto it = fileRecords.upper_bound(uint64_t(request.FileReferenceNumber.QuadPart) & kNumberMask);
    // upper_bound finds the first record above the number, so the one before it is the nearest at
    // or below. With records 5 and 9, a request for 8 returns 5, and the caller has to compare the
    // number in the reply. If the first record is already above, there is nothing to return.
    if (it != fileRecords.begin()) {
        --it;
        NTFS_FILE_RECORD_OUTPUT_BUFFER header{};
        header.FileReferenceNumber.QuadPart = LONGLONG(it->first);
        header.FileRecordLength = DWORD(it->second.size());
        uint8_t* reply = static_cast<uint8_t*>(out);
        std::memcpy(reply, &header, headerSize);
        // The length copied is the stored record's own, while the room was checked against
        // BytesPerFileRecordSegment, so a scenario's records must not be longer than that.
        std::memcpy(reply + headerSize, it->second.data(), it->second.size());
        *returned = headerSize + header.FileRecordLength;
        return TRUE;
    }
    return Fail(ERROR_INVALID_PARAMETER);
}

BOOL StandinVolume::Read(uint64_t offset, void* out, DWORD size, DWORD* read) {
    if (read) *read = 0;
    const DWORD sector = volumeData.BytesPerSector ? volumeData.BytesPerSector : 512;
    // Both offset and size must be whole sectors. With 512-byte sectors, 4096 bytes at 1024 pass,
    // while 100 bytes at 1024 are refused and noted.
    if (offset % sector != 0 || size % sector != 0) {
        Depart("raw read not sector-aligned: offset " + std::to_string(offset) + ", " + std::to_string(size) +
               " bytes");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (rawBytes.empty()) return Fail(ERROR_INVALID_FUNCTION);
    if (offset >= rawBytes.size()) return TRUE;  // at the end: nothing read
    // A read across the end is cut short: with 10240 bytes held, 4096 asked at 8192 give 2048. The
    // minimum is taken in 64 bits and can't exceed size, so the cast loses nothing.
    const DWORD n = DWORD(std::min<uint64_t>(size, rawBytes.size() - offset));
    std::memcpy(out, rawBytes.data() + offset, n);
    if (read) *read = n;
    ++rawReads;
    return TRUE;
}
