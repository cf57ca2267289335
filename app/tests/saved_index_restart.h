// The next start of the program in the same test process, for the suites
// that follow a journal across a save.
#pragma once

#include <memory>

#include "app/common/index_volumes.h"
#include "journal/tests/journal_fixture.h"

namespace journal_test {

// The next start of the program: a new process, discovery's view of the
// volume, and the index saved before loaded back. Gives LoadSavedIndex's
// result; the catch-up is the caller's.
inline int RestartFromSavedIndex(char letter, const std::shared_ptr<MemoryVolume>& volume) {
    CloseVolumes();
    DropLoadedRecords();
    ForgetPendingDirRenames();
    ExtensionTable.Clear();
    IndexReady = 0;
    Mount(letter, volume);
    return LoadSavedIndex();
}

}  // namespace journal_test
