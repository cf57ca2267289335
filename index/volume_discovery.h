// Volume discovery and journal set-up: every fixed drive whose file system
// is NTFS gets a row in the directory scope list, is opened as a volume
// device, measured, and given an active change journal, whose state goes
// into its VolumeSlot. Runs once, first thing on the start-up worker.
//
// The program never deletes a change journal: the only deletion request it
// sends carries the notify flag alone and waits for a deletion something
// else started. An existing journal is never resized or re-created.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ntfs_controls.h"

class VolumeDevice;

// Journal sizes for a volume without an active journal, and after waiting
// out a deletion that was under way.
constexpr uint64_t kNewJournalMaximumSize = 0x800000;          // 8 MiB
constexpr uint64_t kNewJournalAllocationDelta = 0x100000;      // 1 MiB
constexpr uint64_t kRecreatedJournalMaximumSize = 0x2000000;   // 32 MiB
constexpr uint64_t kRecreatedJournalAllocationDelta = 0x400000;  // 4 MiB

// Room for 26 entries of 4 units and the final zero.
constexpr uint32_t kLogicalDriveStringUnits = 105;
// NTFS labels hold up to 32 characters: room for them and the zero.
constexpr uint32_t kVolumeLabelUnits = 33;
constexpr uint32_t kFileSystemNameUnits = 8;

void DiscoverVolumes();
// The same, but a volume refused for want of rights (ERROR_ACCESS_DENIED)
// gets no error box of its own: its letter is added to deniedLetters, for
// the caller to tell the user once. Other failures are shown as always.
void DiscoverVolumes(std::string& deniedLetters);

// FSCTL_QUERY_USN_JOURNAL and FSCTL_CREATE_USN_JOURNAL. Both return the
// system error code, 0 on success (the caller needs the code to choose the
// repair step, so the result is more than "did it work").
uint32_t QueryJournal(VolumeDevice& volume, UsnJournalData& result);
uint32_t CreateJournal(VolumeDevice& volume, uint64_t maximumSize, uint64_t allocationDelta);
// The repair of a journal that is being deleted: wait for the deletion to
// end (notify flag only, with the given journal id: 0 at discovery, the
// slot's journalId in the journal monitor), create 32 MiB / 4 MiB, query
// again. Returns the result of the query.
uint32_t RecreateDeletedJournal(VolumeDevice& volume, UsnJournalData& result, uint64_t journalId = 0);

// The volume's scope-list row text: "%s (%c:)" of label and letter.
std::u16string VolumeRowText(const char16_t* label, char letter);

// Where discovery puts each volume's row: at position index (0, 1, 2, ...,
// in drive-letter order), marked as a volume row, with its second column
// set to "是". The window installs a sink that adds the row to the
// directory scope list; without one the rows go nowhere (command-line
// modes have no list).
using ScopeRowSink = std::function<void(int index, const std::u16string& text)>;
void SetScopeRowSink(ScopeRowSink sink);
