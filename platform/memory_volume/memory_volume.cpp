/*
 * Models an NTFS volume in memory: a table of file records, the names and links between them, and
 * a change journal, answered through the same kinds of volume controls a real volume offers. Calls
 * that change files resolve a reference to a record, edit it, and log the change, which stamps the
 * record with its newest USN; enumeration, journal reads and file record reads then report from
 * that state. Entry points take mutex_ and work through helpers that expect it to be held already.
 * Blocked journal reads and deletion waits sleep on journalChanged_, which gives up the mutex
 * meanwhile. The fault object is asked first in a control call and can fail it, or gets the
 * finished reply of the calls that fill a buffer.
 */
#include "platform/memory_volume/memory_volume.h"

#include <chrono>
#include <cstring>

#include "platform/memory_volume/file_record_builder.h"
#include "platform/ntfs_layout.h"
#include "platform/usn_records.h"

namespace {

// A file reference joins a record number with a sequence number. Masking with this leaves the
// record number, which is the key for the table and for the side maps.
constexpr uint64_t kRecordMask = ntfs::kReferenceRecordMask;
// Records this far beyond the dense table go to the sparse map, so a test
// can place a record at 2^27 without 4 GB of table.
constexpr uint64_t kDenseSlack = 1 << 20;
// Counts all names of a file, the first one included, so a file holds at most 1023 entries in
// extraLinks_.
constexpr uint32_t kMaxLinks = 1024;
constexpr uint32_t kSystemHiddenAttributes = kFileAttributeHidden | kFileAttributeSystem;

// The limit of 255 units is also what lets SetName keep the length in a uint8_t. A longer name let
// through here would be cut to a wrong length there.
bool ValidName(std::u16string_view name) {
    if (name.empty() || name.size() > 255) return false;
    for (char16_t c : name)
        if (c == 0 || c == u'/' || c == u'\\') return false;
    return true;
}

// Skips 0 on wrap-around, so 0xFFFF is followed by 1. Zero is reserved: Resolve takes it as "any
// sequence", and CreateLocked takes it as a record that was never used.
uint16_t NextSequence(uint16_t s) { return s == 0xFFFF ? 1 : uint16_t(s + 1); }

}  // namespace

// System files are placed by PlaceSystem, which logs nothing, so they have no journal records even
// when the volume starts with a journal.
MemoryVolume::MemoryVolume(const MemoryVolumeOptions& options) : options_(options) {
    InstallSystemFiles();
    if (options_.withJournal)
        journal_.Create(options_.journalMaximumSize, options_.journalAllocationDelta, NextJournalId());
}

MemoryVolume::~MemoryVolume() { ReleaseWaiters(); }

uint64_t MemoryVolume::RootReference() { return ntfs::MakeReference(ntfs::kMftRecordRoot, ntfs::kMftRecordRoot); }

// Fills a record directly, without the checks and logging of CreateLocked. An empty name leaves
// the record in use but not named, which hides it from Resolve and from enumeration.
void MemoryVolume::PlaceSystem(uint64_t number, uint16_t sequence, uint64_t parent, std::u16string_view name,
                               uint32_t attributes) {
    Object& o = Slot(number);
    o.flags = kInUse;
    o.sequence = sequence;
    o.attributes = attributes;
    o.parentReference = parent;
    if (!name.empty()) {
        o.flags |= kNamed;
        SetName(o, name);
        ++namedCount_;
        // The root is its own parent and must not count itself as a child. childCount is not reset
        // in this method, because records 0 to 4 add to the root's count before the root itself is
        // placed.
        if (Object* p = Find(parent & kRecordMask); p && (parent & kRecordMask) != number) ++p->childCount;
    }
}

void MemoryVolume::InstallSystemFiles() {
    // The table must cover the root's slot before the first PlaceSystem call, since Find has to
    // return the parent for its child count.
    dense_.resize(kFirstUserRecord);
    const uint64_t root = RootReference();
    static const char16_t* const kNames[] = {u"$MFT",     u"$MFTMirr", u"$LogFile", u"$Volume",
                                             u"$AttrDef", u".",        u"$Bitmap",  u"$Boot",
                                             u"$BadClus", u"$Secure",  u"$UpCase",  u"$Extend"};
    for (uint64_t n = 0; n < 12; ++n) {
        uint32_t attributes = kSystemHiddenAttributes;
        if (n == ntfs::kMftRecordRoot || n == ntfs::kMftRecordExtend) attributes |= kFileAttributeDirectory;
        // System records carry their own number as sequence, except record 0, which gets 1 because
        // sequence 0 has a special meaning. The root therefore matches RootReference.
        PlaceSystem(n, n == 0 ? 1 : uint16_t(n), root, kNames[n], attributes);
    }
    // These four records are in use but have no name, so they can be read as file records yet
    // never show up in an enumeration.
    for (uint64_t n = 12; n < 16; ++n) PlaceSystem(n, uint16_t(n), 0, u"", 0);
    const uint64_t extend = ntfs::MakeReference(ntfs::kMftRecordExtend, ntfs::kMftRecordExtend);
    PlaceSystem(24, 1, extend, u"$Quota", kSystemHiddenAttributes | kFileAttributeArchive);
    PlaceSystem(25, 1, extend, u"$ObjId", kSystemHiddenAttributes | kFileAttributeArchive);
    PlaceSystem(26, 1, extend, u"$Reparse", kSystemHiddenAttributes | kFileAttributeArchive);
}

// --- Records -----------------------------------------------------------------

MemoryVolume::Object* MemoryVolume::Find(uint64_t number) {
    // Returns the slot whether or not it is in use; callers check the flags. A pointer into dense_
    // is good only until Slot next grows the table.
    if (number < dense_.size()) return &dense_[number];
    auto it = sparse_.find(number);
    return it == sparse_.end() ? nullptr : &it->second;
}

const MemoryVolume::Object* MemoryVolume::Find(uint64_t number) const {
    return const_cast<MemoryVolume*>(this)->Find(number);
}

// Returns the slot for a number, making it if needed. The table grows only while the number lies
// below every sparse key, so each sparse key stays at or above dense_.size(). Find, AllocateNumber
// and the enumeration order depend on that. With 1000 dense records, number 5000 grows the table
// to 5001 entries, while 2^27 goes to the map. Growing can move the table and invalidate Object
// pointers held by the caller.
MemoryVolume::Object& MemoryVolume::Slot(uint64_t number) {
    if (number < dense_.size()) return dense_[number];
    const bool belowSparse = sparse_.empty() || number < sparse_.begin()->first;
    if (number < dense_.size() + kDenseSlack && belowSparse) {
        dense_.resize(number + 1);
        return dense_[number];
    }
    return sparse_[number];
}

// Turns a caller's reference into a live, named record, or null. Extension records and unnamed
// system records are in use but not named, so they are refused. A reference with an old sequence
// fails after its record was freed, while sequence 0 matches whatever is there now.
MemoryVolume::Object* MemoryVolume::Resolve(uint64_t reference) {
    Object* o = Find(reference & kRecordMask);
    if (!o || !(o->flags & kInUse) || !(o->flags & kNamed)) return nullptr;
    const uint16_t sequence = ntfs::ReferenceSequence(reference);
    if (sequence != 0 && sequence != o->sequence) return nullptr;
    return o;
}

MemoryVolume::Object* MemoryVolume::ResolveDirectory(uint64_t reference) {
    Object* o = Resolve(reference);
    return o && (o->attributes & kFileAttributeDirectory) ? o : nullptr;
}

uint64_t MemoryVolume::ReferenceOf(uint64_t number, const Object& o) const {
    return ntfs::MakeReference(number, o.sequence);
}

// Prefers a freed number, then the end of the table, then the number after the last sparse record
// once the table has grown up to the first sparse key. It reserves nothing: the number is taken
// only when the caller marks the slot as in use.
uint64_t MemoryVolume::AllocateNumber() {
    while (!freed_.empty()) {
        // Peek only: a create that fails leaves the number free.
        const uint64_t n = freed_.top();
        const Object* o = Find(n);
        if (o && !(o->flags & kInUse)) return n;
        // CreateAt can occupy a number that is still in the freed heap, and a number can be pushed
        // twice that way. Such entries are dropped here once they reach the top.
        freed_.pop();
    }
    if (!sparse_.empty() && dense_.size() >= sparse_.begin()->first) return sparse_.rbegin()->first + 1;
    return dense_.size();
}

// Names are only appended, so a rename leaves the old text in place and moves the offset.
// Appending can reallocate names_, so a view from NameOf must not be used after this call.
void MemoryVolume::SetName(Object& o, std::u16string_view name) {
    o.nameOffset = static_cast<uint32_t>(names_.size());
    o.nameUnits = static_cast<uint8_t>(name.size());
    names_.append(name);
}

// Side data is kept only for records that need it. The flag lets DetailsIfAny skip the map lookup
// for the others, so details should be added through here or with the flag set by hand.
MemoryVolume::Details& MemoryVolume::DetailsOf(uint64_t number, Object& o) {
    o.flags |= kHasDetails;
    return details_[number];
}

const MemoryVolume::Details* MemoryVolume::DetailsIfAny(uint64_t number, const Object& o) const {
    if (!(o.flags & kHasDetails)) return nullptr;
    auto it = details_.find(number);
    return it == details_.end() ? nullptr : &it->second;
}

// Raises the sequence at the time of freeing, so old references stop resolving at once and the
// next user of the number keeps the new value. The side maps must be cleared too, or the next file
// with this number would inherit links, sizes or pending reasons.
void MemoryVolume::FreeRecord(uint64_t number, Object& o) {
    o.flags = 0;
    o.childCount = 0;
    o.usn = 0;
    o.sequence = NextSequence(o.sequence);
    extraLinks_.erase(number);
    details_.erase(number);
    openReasons_.erase(number);
    if (number >= kFirstUserRecord) freed_.push(number);
}

// --- The journal as NTFS writes it ---------------------------------------------

void MemoryVolume::LogOnce(uint64_t number, Object& o, uint32_t reasons, uint64_t parent,
                           std::u16string_view name) {
    UsnRecordView record{};
    record.fileReferenceNumber = ReferenceOf(number, o);
    record.parentFileReferenceNumber = parent;
    record.timeStamp = NextTime();
    record.reason = reasons;
    record.fileAttributes = o.attributes;
    // A negative result means no record was written, and the file then keeps its earlier USN. On
    // success the USN is what EnumLocked later filters by.
    const int64_t usn = journal_.Append(record, name.data(), static_cast<uint32_t>(name.size()));
    if (usn >= 0) {
        o.usn = usn;
        Changed();
    }
}

// Gathers reasons for as long as the file is open, and writes a record only when a new reason bit
// appears. Extending an open file twice gives one record; truncating it afterwards gives a second
// one that carries both reasons.
void MemoryVolume::Log(uint64_t number, Object& o, uint32_t reasons, uint64_t parent, std::u16string_view name) {
    uint32_t& pending = openReasons_[number];
    if ((pending | reasons) == pending) return;  // nothing new until the close
    pending |= reasons;
    LogOnce(number, o, pending, parent, name);
}

void MemoryVolume::Note(uint64_t number, Object& o, uint32_t reason) {
    Log(number, o, reason, o.parentReference, NameOf(o));
}

void MemoryVolume::LogChange(uint64_t number, Object& o, uint32_t reason, uint64_t parent,
                             std::u16string_view name) {
    // This has to be read before Log, because Log creates the entry in openReasons_. A change to a
    // closed file acts as open, change and close and gives two records: the reason alone, then the
    // reason with the close bit.
    const bool wasOpen = openReasons_.count(number) != 0;
    Log(number, o, reason, parent, name);
    if (!wasOpen) CloseLocked(number, o);
}

void MemoryVolume::NoteChange(uint64_t number, Object& o, uint32_t reason) {
    LogChange(number, o, reason, o.parentReference, NameOf(o));
}

// Writes the gathered reasons with the close bit and forgets them. A file that was opened but not
// changed has gathered 0, so nothing is written. The record carries the file's first name, even
// when the change concerned another link.
void MemoryVolume::CloseLocked(uint64_t number, Object& o) {
    auto it = openReasons_.find(number);
    if (it == openReasons_.end()) return;
    const uint32_t reasons = it->second | kUsnReasonClose;
    openReasons_.erase(it);
    if (reasons != kUsnReasonClose) LogOnce(number, o, reasons, o.parentReference, NameOf(o));
}

// --- Changes -------------------------------------------------------------------

uint32_t MemoryVolume::CreateLocked(uint64_t number, uint64_t parent, std::u16string_view name, uint32_t attributes,
                                    uint64_t* reference, bool leaveOpen) {
    if (!ValidName(name)) return kErrorInvalidName;
    // The name and the parent are checked before Slot is called, so a failure of either kind
    // leaves the table as it was.
    Object* p = ResolveDirectory(parent);
    if (!p) return kErrorPathNotFound;
    const uint64_t parentReference = ReferenceOf(parent & kRecordMask, *p);
    Object& o = Slot(number);
    if (o.flags & kInUse) return kErrorAlreadyExists;
    p = Find(parent & kRecordMask);  // Slot may have grown the table
    o.flags = kInUse | kNamed;
    // Only a slot that was never used has sequence 0. A reused slot keeps the value FreeRecord
    // gave it.
    if (o.sequence == 0) o.sequence = 1;
    o.parentReference = parentReference;
    o.attributes = attributes;
    o.childCount = 0;
    o.usn = 0;
    SetName(o, name);
    ++p->childCount;
    ++namedCount_;
    Note(number, o, kUsnReasonFileCreate);
    if (!leaveOpen) CloseLocked(number, o);
    if (reference) *reference = ReferenceOf(number, o);
    return kErrorSuccess;
}

uint32_t MemoryVolume::Create(uint64_t parent, std::u16string_view name, uint32_t attributes, uint64_t* reference,
                              bool leaveOpen) {
    // Number choice and creation happen under one lock; otherwise two threads could be handed the
    // same number.
    std::lock_guard<std::mutex> lock(mutex_);
    return CreateLocked(AllocateNumber(), parent, name, attributes, reference, leaveOpen);
}

uint32_t MemoryVolume::CreateAt(uint64_t recordNumber, uint64_t parent, std::u16string_view name,
                                uint32_t attributes, uint64_t* reference) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (recordNumber < kFirstUserRecord || recordNumber > kRecordMask) return kErrorInvalidParameter;
    return CreateLocked(recordNumber, parent, name, attributes, reference, false);
}

// Sets aside capacity only; no record is created and no number is taken.
void MemoryVolume::Reserve(uint64_t records, uint64_t nameUnits) {
    std::lock_guard<std::mutex> lock(mutex_);
    dense_.reserve(size_t(kFirstUserRecord + records));
    names_.reserve(size_t(names_.size() + nameUnits));
}

// Returns 0 on failure. That cannot be mistaken for a created directory, because a created record
// has a sequence of at least 1.
uint64_t MemoryVolume::MakeDirectory(uint64_t parent, std::u16string_view name) {
    uint64_t reference = 0;
    return Create(parent, name, kFileAttributeDirectory, &reference) == 0 ? reference : 0;
}

uint64_t MemoryVolume::MakeFile(uint64_t parent, std::u16string_view name) {
    uint64_t reference = 0;
    return Create(parent, name, kFileAttributeArchive, &reference) == 0 ? reference : 0;
}

uint32_t MemoryVolume::Delete(uint64_t reference) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    if (number < kFirstUserRecord) return kErrorAccessDenied;
    // childCount covers first names and extra hard links alike, which is why AddHardLink, Rename
    // and RemoveHardLink have to keep it exact.
    if (o->childCount != 0) return kErrorDirNotEmpty;
    // NTFS deletes at the final close: one record with everything gathered.
    uint32_t reasons = kUsnReasonFileDelete | kUsnReasonClose;
    if (auto it = openReasons_.find(number); it != openReasons_.end()) reasons |= it->second;
    LogOnce(number, *o, reasons, o->parentReference, NameOf(*o));
    // Each name counted in some directory, so the first parent and the parent of every extra link
    // lose one child. This must come before FreeRecord, which drops the link list.
    if (Object* p = Find(o->parentReference & kRecordMask)) --p->childCount;
    if (auto it = extraLinks_.find(number); it != extraLinks_.end())
        for (const MemoryLink& link : it->second)
            if (Object* p = Find(link.parentReference & kRecordMask)) --p->childCount;
    // The extension record has no name and cannot be deleted through a reference, so it is
    // released together with its base file. It was never counted in namedCount_.
    if (const Details* d = DetailsIfAny(number, *o); d && d->dataRecord)
        if (Object* e = Find(d->dataRecord)) FreeRecord(d->dataRecord, *e);
    FreeRecord(number, *o);
    --namedCount_;
    return kErrorSuccess;
}

uint32_t MemoryVolume::Rename(uint64_t reference, uint64_t newParent, std::u16string_view newName) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    if (number < kFirstUserRecord) return kErrorAccessDenied;
    if (!ValidName(newName)) return kErrorInvalidName;
    Object* p = ResolveDirectory(newParent);
    if (!p) return kErrorPathNotFound;
    // A directory cannot move below itself.
    for (uint64_t up = newParent & kRecordMask, steps = 0; steps < dense_.size() + sparse_.size(); ++steps) {
        if (up == number) return kErrorInvalidParameter;
        const Object* u = Find(up);
        if (!u || up == ntfs::kMftRecordRoot) break;
        up = u->parentReference & kRecordMask;
    }
    const bool wasOpen = openReasons_.count(number) != 0;
    // The old name's record is always written: it is the only trace of it.
    const uint32_t pending = wasOpen ? openReasons_[number] : 0;
    // Goes straight to LogOnce, since Log would drop a repeated reason on a second rename while
    // the file is open. The old-name bit is not gathered. A closed file gets three records: old
    // name, new name, and new name with close.
    LogOnce(number, *o, pending | kUsnReasonRenameOldName, o->parentReference, NameOf(*o));
    // The two steps cancel out when the file stays in the same directory.
    if (Object* old = Find(o->parentReference & kRecordMask)) --old->childCount;
    ++p->childCount;
    o->parentReference = ReferenceOf(newParent & kRecordMask, *p);
    SetName(*o, newName);
    uint32_t& gathered = openReasons_[number];
    gathered |= kUsnReasonRenameNewName;
    LogOnce(number, *o, gathered, o->parentReference, NameOf(*o));
    if (!wasOpen) CloseLocked(number, *o);
    return kErrorSuccess;
}

uint32_t MemoryVolume::AddHardLink(uint64_t reference, uint64_t parent, std::u16string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    if (number < kFirstUserRecord || (o->attributes & kFileAttributeDirectory)) return kErrorAccessDenied;
    if (!ValidName(name)) return kErrorInvalidName;
    Object* p = ResolveDirectory(parent);
    if (!p) return kErrorPathNotFound;
    std::vector<MemoryLink>& links = extraLinks_[number];
    // With 1022 extra links the sum is 1023 and one more is allowed, giving 1024 names with the
    // first. With 1023 extra links the call is refused.
    if (links.size() + 1 >= kMaxLinks) return kErrorInvalidParameter;
    const uint64_t parentReference = ReferenceOf(parent & kRecordMask, *p);
    links.push_back({parentReference, std::u16string(name)});
    o->flags |= kExtraLinks;
    ++p->childCount;
    LogChange(number, *o, kUsnReasonHardLinkChange, parentReference, name);
    return kErrorSuccess;
}

uint32_t MemoryVolume::RemoveHardLink(uint64_t reference, uint64_t parent, std::u16string_view name) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    auto it = extraLinks_.find(number);
    const uint64_t parentNumber = parent & kRecordMask;
    const bool isFirst = (o->parentReference & kRecordMask) == parentNumber && NameOf(*o) == name;
    if (it == extraLinks_.end() || it->second.empty()) {
        if (!isFirst) return kErrorFileNotFound;
        // Removing the only name deletes the file. Delete takes mutex_ itself, so the lock must be
        // released first or this thread would block on itself.
        lock.unlock();
        return Delete(reference);
    }
    std::vector<MemoryLink>& links = it->second;
    MemoryLink removed;
    // The first name lives in the record and not in extraLinks_, so the oldest extra link moves up
    // to replace it. The removed name is copied beforehand, because SetName may reallocate names_
    // and the journal record below still needs the text.
    if (isFirst) {
        removed = {o->parentReference, std::u16string(NameOf(*o))};
        o->parentReference = links.front().parentReference;
        SetName(*o, links.front().name);
        links.erase(links.begin());
    } else {
        auto link = links.begin();
        while (link != links.end() && !((link->parentReference & kRecordMask) == parentNumber && link->name == name))
            ++link;
        if (link == links.end()) return kErrorFileNotFound;
        removed = *link;
        links.erase(link);
    }
    if (links.empty()) {
        extraLinks_.erase(it);
        o->flags &= ~kExtraLinks;
    }
    if (Object* p = Find(parentNumber)) --p->childCount;
    LogChange(number, *o, kUsnReasonHardLinkChange, removed.parentReference, removed.name);
    return kErrorSuccess;
}

uint32_t MemoryVolume::SetDataSize(uint64_t reference, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    if (o->attributes & kFileAttributeDirectory) return kErrorAccessDenied;
    Details& d = DetailsOf(number, *o);
    // Going from 300 to 500 bytes logs an extend, from 500 to 300 a truncation, and setting 500
    // again an overwrite.
    const uint32_t reason = size > d.dataSize   ? kUsnReasonDataExtend
                            : size < d.dataSize ? kUsnReasonDataTruncation
                                                : kUsnReasonDataOverwrite;
    d.dataSize = size;
    NoteChange(number, *o, reason);
    return kErrorSuccess;
}

uint32_t MemoryVolume::SetAttributes(uint64_t reference, uint32_t attributes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    // The directory bit stays with the record whatever the caller passes, because child counting
    // and parent lookups rely on it.
    o->attributes = (attributes & ~kFileAttributeDirectory) | (o->attributes & kFileAttributeDirectory);
    NoteChange(number, *o, kUsnReasonBasicInfoChange);
    return kErrorSuccess;
}

uint32_t MemoryVolume::SetTimes(uint64_t reference, const MemoryTimes& times) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    DetailsOf(number, *o).times = times;
    NoteChange(number, *o, kUsnReasonBasicInfoChange);
    return kErrorSuccess;
}

// Changes only the size reported with the file name, and logs nothing, so the record's USN stays
// the same.
uint32_t MemoryVolume::SetFileNameDataSize(uint64_t reference, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    DetailsOf(reference & kRecordMask, *o).fileNameDataSize = size;
    return kErrorSuccess;
}

uint32_t MemoryVolume::MoveDataToExtensionRecord(uint64_t reference) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t number = reference & kRecordMask;
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    if (o->attributes & kFileAttributeDirectory) return kErrorAccessDenied;
    // A second call changes nothing, so a file has at most one extension record.
    if (const Details* d = DetailsIfAny(number, *o); d && d->dataRecord) return kErrorSuccess;
    const uint64_t extension = AllocateNumber();
    Object& e = Slot(extension);
    o = Find(number);  // Slot may have grown the table
    e.flags = kInUse | kExtension | kHasDetails;
    if (e.sequence == 0) e.sequence = 1;
    e.nameUnits = 0;
    // The two records point at each other: the extension finds its base for the reply in
    // FileRecordLocked, and the base finds the extension when the file is deleted.
    details_[extension].baseRecord = number;
    DetailsOf(number, *o).dataRecord = extension;
    return kErrorSuccess;
}

uint32_t MemoryVolume::Open(uint64_t reference) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Resolve(reference)) return kErrorFileNotFound;
    // An entry with no reasons marks the file as open. emplace leaves an existing entry alone, so
    // opening twice keeps the gathered reasons. Opens are not counted, and a single Close ends
    // them.
    openReasons_.emplace(reference & kRecordMask, 0);
    return kErrorSuccess;
}

uint32_t MemoryVolume::Close(uint64_t reference) {
    std::lock_guard<std::mutex> lock(mutex_);
    Object* o = Resolve(reference);
    if (!o) return kErrorFileNotFound;
    CloseLocked(reference & kRecordMask, *o);
    return kErrorSuccess;
}

// --- Journal control from outside ------------------------------------------------

void MemoryVolume::BeginJournalDeletion() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (journal_.state() != UsnJournalModel::State::kActive) return;
    journal_.BeginDeletion();
    // Deleting a journal resets the USN of every file.
    for (Object& o : dense_) o.usn = 0;
    for (auto& entry : sparse_) entry.second.usn = 0;
    Changed();
}

void MemoryVolume::FinishJournalDeletion() {
    std::lock_guard<std::mutex> lock(mutex_);
    // DeleteUsnJournal's wait ends once the journal has left the deleting state.
    journal_.FinishDeletion();
    Changed();
}

void MemoryVolume::SetDeletionEndsOnWait(bool endsOnWait) {
    std::lock_guard<std::mutex> lock(mutex_);
    deletionEndsOnWait_ = endsOnWait;
}

// Ends the deletion wait and the read loop. While released_ is set, later calls do not block
// either: a read returns what it has at once.
void MemoryVolume::ReleaseWaiters() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    Changed();
}

// --- Inspection ------------------------------------------------------------------

bool MemoryVolume::Describe(uint64_t recordNumber, MemoryObjectInfo& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    out = MemoryObjectInfo{};
    const Object* o = Find(recordNumber);
    if (!o) return false;
    out.reference = ReferenceOf(recordNumber, *o);
    out.inUse = (o->flags & kInUse) != 0;
    out.isDirectory = (o->attributes & kFileAttributeDirectory) != 0;
    out.attributes = o->attributes;
    out.usn = o->usn;
    if (o->flags & kNamed) {
        out.links.push_back({o->parentReference, std::u16string(NameOf(*o))});
        if (auto it = extraLinks_.find(recordNumber); it != extraLinks_.end())
            out.links.insert(out.links.end(), it->second.begin(), it->second.end());
    }
    return true;
}

uint64_t MemoryVolume::NamedObjectCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return namedCount_;
}

uint32_t MemoryVolume::CallCount(VolumeControl control) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.Calls(control);
}

uint64_t MemoryVolume::JournalBytesHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return journal_.BytesHeld();
}

CreateUsnJournalData MemoryVolume::LastCreateRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastCreate_;
}

std::vector<DeleteUsnJournalData> MemoryVolume::DeleteRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleteRequests_;
}

uint32_t MemoryVolume::DeletionWaits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deletionWaits_;
}

// --- The controls ---------------------------------------------------------------------

uint32_t MemoryVolume::GetNtfsVolumeData(NtfsVolumeData& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uint32_t error = faults_.BeginCall(VolumeControl::kVolumeData)) return error;
    out = NtfsVolumeData{};
    out.volumeSerialNumber = options_.serialNumber;
    out.bytesPerSector = options_.bytesPerSector;
    out.bytesPerCluster = options_.bytesPerCluster;
    out.totalClusters = options_.totalClusters;
    // With 4096-byte clusters and 512-byte sectors this is eight sectors per cluster.
    // bytesPerSector must not be zero.
    out.numberSectors = options_.totalClusters * (options_.bytesPerCluster / options_.bytesPerSector);
    out.freeClusters = options_.totalClusters / 2;
    out.bytesPerFileRecordSegment = options_.bytesPerFileRecord;
    // Zero stands for a record smaller than a cluster: 1024-byte records in 4096-byte clusters
    // give 0, and 4096-byte records give 1.
    out.clustersPerFileRecordSegment =
        options_.bytesPerFileRecord >= options_.bytesPerCluster ? options_.bytesPerFileRecord / options_.bytesPerCluster
                                                                : 0;
    // The length covers the highest record number, gaps included. One sparse record at 2^27 makes
    // the table appear to hold 2^27 + 1 records.
    const uint64_t records = sparse_.empty() ? dense_.size() : sparse_.rbegin()->first + 1;
    out.mftValidDataLength = int64_t(records * options_.bytesPerFileRecord);
    out.mftStartLcn = 0xC0000;
    out.mft2StartLcn = 2;
    out.mftZoneStart = 0xC0000;
    out.mftZoneEnd = 0xCC820;
    return kErrorSuccess;
}

uint32_t MemoryVolume::QueryUsnJournal(UsnJournalData& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uint32_t error = faults_.BeginCall(VolumeControl::kQueryJournal)) return error;
    return journal_.Query(out);
}

uint32_t MemoryVolume::CreateUsnJournal(const CreateUsnJournalData& in) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uint32_t error = faults_.BeginCall(VolumeControl::kCreateJournal)) return error;
    // Kept only if no fault ended the call, unlike delete requests, which are noted before the
    // fault check.
    lastCreate_ = in;
    const uint32_t error = journal_.Create(in.maximumSize, in.allocationDelta, NextJournalId());
    Changed();
    return error;
}

uint32_t MemoryVolume::DeleteUsnJournal(const DeleteUsnJournalData& in) {
    std::unique_lock<std::mutex> lock(mutex_);
    deleteRequests_.push_back(in);
    if (uint32_t error = faults_.BeginCall(VolumeControl::kDeleteJournal)) return error;
    if ((in.deleteFlags & (kUsnDeleteFlagDelete | kUsnDeleteFlagNotify)) == 0) return kErrorInvalidParameter;
    if (in.deleteFlags & kUsnDeleteFlagDelete) {
        if (journal_.state() == UsnJournalModel::State::kNone) return kErrorJournalNotActive;
        if (journal_.state() == UsnJournalModel::State::kActive) {
            if (in.usnJournalId != journal_.journalId()) return kErrorInvalidParameter;
            // BeginJournalDeletion locks mutex_ itself. Other threads may run in between, so the
            // state is read again below.
            lock.unlock();
            BeginJournalDeletion();
            lock.lock();
        }
    }
    if (in.deleteFlags & kUsnDeleteFlagNotify) {
        // A request that only waits needs a journal. If this same call also asked for deletion,
        // finding none here means the deletion has already finished, which is success.
        if (journal_.state() == UsnJournalModel::State::kNone && !(in.deleteFlags & kUsnDeleteFlagDelete))
            return kErrorJournalNotActive;
        if (journal_.state() == UsnJournalModel::State::kDeleting) {
            ++deletionWaits_;
            // Finishing before the wait makes its condition true at once, so a single-threaded
            // caller does not block.
            if (deletionEndsOnWait_) {
                journal_.FinishDeletion();
                Changed();
            }
            journalChanged_.wait(lock, [&] {
                return released_ || journal_.state() != UsnJournalModel::State::kDeleting;
            });
        }
    }
    return kErrorSuccess;
}

uint32_t MemoryVolume::EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize, uint32_t& bytesReturned) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesReturned = 0;
    if (uint32_t error = faults_.BeginCall(VolumeControl::kEnumUsnData)) return error;
    uint8_t* reply = static_cast<uint8_t*>(out);
    const uint32_t error = EnumLocked(in, reply, outSize, bytesReturned);
    if (error == kErrorSuccess) faults_.ApplyToReply(VolumeControl::kEnumUsnData, reply, bytesReturned, outSize);
    return error;
}

uint32_t MemoryVolume::EnumLocked(const MftEnumData& in, uint8_t* out, uint32_t outSize, uint32_t& bytesReturned) {
    if (outSize < 8) return kErrorInsufficientBuffer;
    if (in.lowUsn > in.highUsn) return kErrorInvalidParameter;
    uint64_t number = in.startFileReferenceNumber & kRecordMask;
    // The first 8 bytes of the reply are kept for the record number at which the next call should
    // start.
    uint32_t written = 8;
    uint32_t records = 0;
    bool full = false;
    // Returns false only when the reply is full. Records that are skipped return true, so the scan
    // goes on past them. Files with USN 0 are reported only if the range includes 0.
    auto emit = [&](uint64_t n, const Object& o) {
        if ((o.flags & (kInUse | kNamed)) != (kInUse | kNamed) || n == ntfs::kMftRecordRoot) return true;
        if (o.usn < in.lowUsn || o.usn > in.highUsn) return true;
        const uint32_t size = UsnRecordSize(o.nameUnits);
        if (written + size > outSize ||
            (options_.maxRecordsPerEnumReply && records == options_.maxRecordsPerEnumReply)) {
            full = true;
            return false;
        }
        UsnRecordView record{};
        record.fileReferenceNumber = ReferenceOf(n, o);
        record.parentFileReferenceNumber = o.parentReference;
        record.usn = o.usn;
        record.fileAttributes = o.attributes;
        WriteUsnRecord(out + written, record, names_.data() + o.nameOffset, o.nameUnits);
        written += size;
        ++records;
        return true;
    };
    // The table comes first and the map second, which gives ascending numbers because sparse keys
    // are never below the table's end. On a full reply, number stays at the record that did not
    // fit, so the next call begins with it.
    for (; number < dense_.size(); ++number)
        if (!emit(number, dense_[number])) break;
    if (!full)
        for (auto it = sparse_.lower_bound(number); it != sparse_.end(); ++it) {
            number = it->first;
            if (!emit(number, it->second)) break;
            ++number;
        }
    // No records and a full reply means even the first match did not fit. No records otherwise
    // means the end was reached, which is how a caller's loop stops.
    if (records == 0) return full ? kErrorInsufficientBuffer : kErrorHandleEof;
    std::memcpy(out, &number, 8);
    bytesReturned = written;
    return kErrorSuccess;
}

// Measures journal bytes from the start position to the end, whether or not the records there
// match the caller's reason mask.
bool MemoryVolume::ReadyToReturn(const ReadUsnJournalData& in, int64_t startUsn) const {
    return uint64_t(journal_.nextUsn() - journal_.EffectiveStart(startUsn)) >= in.bytesToWaitFor;
}

uint32_t MemoryVolume::ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                                      uint32_t& bytesReturned) {
    std::unique_lock<std::mutex> lock(mutex_);
    bytesReturned = 0;
    if (uint32_t error = faults_.BeginCall(VolumeControl::kReadJournal)) return error;
    uint8_t* reply = static_cast<uint8_t*>(out);
    // A private copy, because startUsn moves forward while waiting and the caller's input is
    // const.
    ReadUsnJournalData request = in;
    for (;;) {
        const uint32_t error = journal_.Read(request, reply, outSize, bytesReturned);
        if (error != kErrorSuccess) return error;
        // BytesToWaitFor 0: at once. Otherwise wait for that many bytes of
        // journal (any reason) after StartUsn; with a Timeout, keep waiting
        // in Timeout slices until a matching record arrives.
        bool done = in.bytesToWaitFor == 0 || released_;
        if (!done && ReadyToReturn(request, request.startUsn)) {
            // More than 8 bytes means at least one record follows the leading next USN. For
            // example, with a wait for 1 byte and a timeout, a record of an unwanted reason leaves
            // 8 bytes, so the start moves past it and the wait goes on. With no timeout, those 8
            // bytes are returned.
            if (in.timeout == 0 || bytesReturned > 8) done = true;
            else std::memcpy(&request.startUsn, reply, 8);  // go on from what was looked at
        }
        if (done) break;
        // Both waits release the mutex, so other threads can change files. After any wake-up,
        // timed out or not, the journal is read again, and an error from that read ends the call.
        if (in.timeout == 0)
            journalChanged_.wait(lock);
        else
            journalChanged_.wait_for(lock, std::chrono::seconds(in.timeout));
    }
    faults_.ApplyToReply(VolumeControl::kReadJournal, reply, bytesReturned, outSize);
    return kErrorSuccess;
}

uint32_t MemoryVolume::GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                                         uint32_t& bytesReturned) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesReturned = 0;
    if (uint32_t error = faults_.BeginCall(VolumeControl::kFileRecord)) return error;
    uint8_t* reply = static_cast<uint8_t*>(out);
    const uint32_t error = FileRecordLocked(in, reply, outSize, bytesReturned);
    if (error == kErrorSuccess) faults_.ApplyToReply(VolumeControl::kFileRecord, reply, bytesReturned, outSize);
    return error;
}

uint32_t MemoryVolume::FileRecordLocked(const NtfsFileRecordInput& in, uint8_t* out, uint32_t outSize,
                                        uint32_t& bytesReturned) {
    const uint32_t recordSize = options_.bytesPerFileRecord;
    if (outSize < sizeof(NtfsFileRecordOutputHeader) + recordSize) return kErrorInsufficientBuffer;
    // The nearest in-use record at or below the number (record 0 always is).
    uint64_t number = in.fileReferenceNumber & kRecordMask;
    const Object* o = nullptr;
    if (number >= dense_.size()) {
        // upper_bound gives the first key above the number, so stepping back reaches the nearest
        // key at or below it. Freed sparse records are passed over, and if none is in use the
        // search continues from the end of the table.
        auto it = sparse_.upper_bound(number);
        while (it != sparse_.begin()) {
            --it;
            if (it->second.flags & kInUse) {
                number = it->first;
                o = &it->second;
                break;
            }
        }
        if (!o) number = dense_.size() - 1;
    }
    if (!o) {
        while (!(dense_[number].flags & kInUse)) --number;
        o = &dense_[number];
    }

    FileRecordContent content;
    content.recordNumber = number;
    content.sequence = o->sequence;
    content.isDirectory = (o->attributes & kFileAttributeDirectory) != 0;
    content.attributes = o->attributes;
    content.usn = o->usn;
    const int64_t defaultTime = 133500000000000000;
    // Records without details report this one time in all four fields.
    content.creationTime = content.modificationTime = content.changeTime = content.accessTime = defaultTime;
    const Details* d = DetailsIfAny(number, *o);
    if (o->flags & kExtension) {
        // An extension record has no names of its own here. It reports its base record's reference
        // and data size, so a reader can tie the two together.
        const Object* base = d ? Find(d->baseRecord) : nullptr;
        const Details* bd = base ? DetailsIfAny(d->baseRecord, *base) : nullptr;
        content.baseReference = base ? ReferenceOf(d->baseRecord, *base) : 0;
        content.dataSize = bd ? bd->dataSize : 0;
    } else {
        if (d) {
            content.creationTime = d->times.creation;
            content.modificationTime = d->times.modification;
            content.changeTime = d->times.change;
            content.accessTime = d->times.access;
            content.dataSize = d->dataSize;
            content.fileNameDataSize = d->fileNameDataSize;
            if (d->dataRecord)
                if (const Object* e = Find(d->dataRecord)) content.dataRecordReference = ReferenceOf(d->dataRecord, *e);
        }
        const uint8_t nameSpace = number < kFirstUserRecord ? ntfs::kNamespaceWin32AndDos : ntfs::kNamespacePosix;
        if (o->flags & kNamed) {
            // The name pointers refer directly to names_ and to the link strings. They stay valid
            // because the lock is held and nothing is renamed before BuildFileRecord has used
            // them.
            content.names.push_back({o->parentReference, names_.data() + o->nameOffset, o->nameUnits, nameSpace});
            if (auto it = extraLinks_.find(number); it != extraLinks_.end())
                for (const MemoryLink& link : it->second)
                    content.names.push_back({link.parentReference, link.name.data(),
                                             uint32_t(link.name.size()), nameSpace});
        }
    }
    // The header gives the reference of the record found, which may be lower than the one asked
    // for. A caller going down through the records can continue from it.
    NtfsFileRecordOutputHeader header{ReferenceOf(number, *o), recordSize};
    std::memcpy(out, &header, sizeof header);
    BuildFileRecord(content, out + sizeof header, recordSize);
    bytesReturned = uint32_t(sizeof header) + recordSize;
    return kErrorSuccess;
}
