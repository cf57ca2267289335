#include "index/volume_discovery.h"

#include "index/volume_slots.h"
#include "platform/heap.h"
#include "platform/messages.h"
#include "platform/volume_device.h"

namespace {

ScopeRowSink rowSink;

// File record segments are 1 KiB or 4 KiB on every NTFS; anything outside
// 256..64 KiB (or not a power of two) is a device answering nonsense, and we
// rather give no file details than a buffer of a made-up size.
bool UsableRecordSize(uint32_t bytes) { return bytes >= 256 && bytes <= 65536 && (bytes & (bytes - 1)) == 0; }

bool IsNtfs(const char16_t* name) { return name[0] == u'N' && name[1] == u'T' && name[2] == u'F' && name[3] == u'S'; }

void MeasureVolume(VolumeSlot& slot) {
    NtfsVolumeData data{};
    if (slot.volumeHandle->GetNtfsVolumeData(data) != kErrorSuccess) return;  // no details; still indexed
    slot.bytesPerCluster = data.bytesPerCluster;
    if (!UsableRecordSize(data.bytesPerFileRecordSegment)) return;
    slot.fileRecordBufferSize = data.bytesPerFileRecordSegment + 15;
    slot.fileRecordBuffer = static_cast<uint8_t*>(PrivateHeap.Alloc(slot.fileRecordBufferSize));
    if (!slot.fileRecordBuffer) slot.fileRecordBufferSize = 0;
}

void SetUpJournal(VolumeSlot& slot) {
    VolumeDevice& volume = *slot.volumeHandle;
    UsnJournalData journal{};
    uint32_t error = QueryJournal(volume, journal);
    if (error == kErrorJournalDeleteInProgress) {
        error = RecreateDeletedJournal(volume, journal);
    } else if (error == kErrorJournalNotActive) {
        CreateJournal(volume, kNewJournalMaximumSize, kNewJournalAllocationDelta);
        error = QueryJournal(volume, journal);
    }
    if (error != kErrorSuccess) journal = UsnJournalData{};  // journalId 0: no journal
    slot.journalId = journal.usnJournalId;
    slot.firstUsn = journal.firstUsn;
    slot.nextUsn = journal.nextUsn;
}

// Opens every volume; with deniedLetters, the ones refused for want of
// rights are collected there instead of shown one box each.
void DiscoverInto(std::string* deniedLetters);

}  // namespace

uint32_t QueryJournal(VolumeDevice& volume, UsnJournalData& result) { return volume.QueryUsnJournal(result); }

uint32_t CreateJournal(VolumeDevice& volume, uint64_t maximumSize, uint64_t allocationDelta) {
    return volume.CreateUsnJournal(CreateUsnJournalData{maximumSize, allocationDelta});
}

uint32_t RecreateDeletedJournal(VolumeDevice& volume, UsnJournalData& result, uint64_t journalId) {
    // Waits; starts no deletion. Its result, like the creation's, tells
    // nothing the query after them does not.
    volume.DeleteUsnJournal(DeleteUsnJournalData{journalId, kUsnDeleteFlagNotify, 0});
    CreateJournal(volume, kRecreatedJournalMaximumSize, kRecreatedJournalAllocationDelta);
    return QueryJournal(volume, result);
}

std::u16string VolumeRowText(const char16_t* label, char letter) {
    std::u16string text(label);
    text += u" (";
    text += char16_t(letter);
    text += u":)";
    return text;
}

void SetScopeRowSink(ScopeRowSink sink) { rowSink = std::move(sink); }

void DiscoverVolumes() { DiscoverInto(nullptr); }

void DiscoverVolumes(std::string& deniedLetters) { DiscoverInto(&deniedLetters); }

namespace {

void DiscoverInto(std::string* deniedLetters) {
    DriveSource& drives = Drives();
    char16_t strings[kLogicalDriveStringUnits] = {};
    const uint32_t units = drives.LogicalDriveStrings(strings, kLogicalDriveStringUnits);
    if (units == 0 || units >= kLogicalDriveStringUnits) return;  // none, or would not fit
    int row = 0;
    for (uint32_t at = 0; at + 4 <= units && strings[at] != 0; at += 4) {
        char16_t letter = strings[at];
        if (letter >= 0x61) letter = char16_t(letter - 0x20);
        if (letter < u'A' || letter > u'Z') continue;  // not a drive letter: no slot to put it in
        VolumeSlot& slot = VolumeSlots[letter - u'A'];
        if (slot.volumeHandle) continue;  // listed twice
        const char16_t root[4] = {letter, u':', u'\\', 0};
        if (drives.DriveType(root) != kDriveFixed) continue;
        char16_t label[kVolumeLabelUnits] = {};
        char16_t fileSystem[kFileSystemNameUnits] = {};
        if (!drives.VolumeInformation(root, label, kVolumeLabelUnits, fileSystem, kFileSystemNameUnits)) continue;
        label[kVolumeLabelUnits - 1] = 0;
        fileSystem[kFileSystemNameUnits - 1] = 0;
        if (!IsNtfs(fileSystem)) continue;

        // The row comes first and stays even when the volume cannot be opened.
        if (rowSink) rowSink(row, VolumeRowText(label, char(letter)));
        ++row;

        uint32_t error = 0;
        std::unique_ptr<VolumeDevice> device = drives.OpenVolume(char(letter), error);
        if (!device) {
            if (deniedLetters && error == kErrorAccessDenied) *deniedLetters += char(letter);
            else ShowErrorBox("创建卷%c失败 代码%d", char(letter), int(error));
            continue;
        }
        slot.volumeHandle = std::move(device);
        MeasureVolume(slot);
        SetUpJournal(slot);
    }
}

}  // namespace
