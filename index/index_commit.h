// The second half of a save: the built index file and the extension file's
// bytes into the index folder as a new pair, under the folder's lock. Both
// files and the pair record go to temporary names and are flushed; the
// record's rename is the commit point; then the two files are renamed.
#pragma once

#include <cstdint>
#include <string>

class CWriteMgr;

enum class IndexSaveOutcome {
    kSaved,
    kSavedNotDurable,  // committed, but a flush of the folder failed after it
    kNotSaved,         // nothing changed on disk: the previous pair is kept
    kFolderBusy,       // another process held the folder's lock all the wait
};

// Where a save that did not commit stopped.
enum class IndexSaveStep { kFolder, kIndexFile, kExtensionFile, kPairRecord, kCommit };

struct IndexSaveResult {
    IndexSaveOutcome outcome = IndexSaveOutcome::kNotSaved;
    uint32_t error = 0;  // the system error behind anything but kSaved
    IndexSaveStep step = IndexSaveStep::kFolder;
};

// How long a save or a load waits for another process's save to end.
constexpr uint32_t kIndexLockWaitMilliseconds = 30000;

// A failure before the commit removes the temporary files it wrote.
IndexSaveResult CommitIndexFiles(const CWriteMgr& image, const std::string& extension, uint32_t lockWaitMilliseconds);

// What a save's result means to the user, in English (the Linux command).
std::string IndexSaveResultText(const IndexSaveResult& result);
