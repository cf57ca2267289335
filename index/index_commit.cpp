#include "index/index_commit.h"

#include "index/content_hash.h"
#include "index/index_pair.h"
#include "index/index_paths.h"
#include "index/write_mgr.h"
#include "platform/durable_file.h"
#include "platform/folder_lock.h"

namespace {

struct PairPaths {
    std::string index = IndexFilePath();
    std::string extension = ExtensionFilePath();
    std::string pair = PairFilePath();
};

uint32_t WriteExtensionFile(const std::string& path, const std::string& bytes) {
    FileHandle file;
    uint32_t error = CreateFileForWrite(path, file);
    if (error) return error;
    error = WriteFileBytes(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!error) error = FlushFile(file);
    const uint32_t closed = CloseFile(file);
    return error ? error : closed;
}

// Nothing of a save that did not commit is left behind: a later load would
// remove them too, but a full disk would stay full until then.
IndexSaveResult NotSaved(const PairPaths& paths, IndexSaveStep step, uint32_t error) {
    for (const std::string* path : {&paths.index, &paths.extension, &paths.pair})
        RemoveFileIfPresent(TemporaryPathOf(*path));
    return {IndexSaveOutcome::kNotSaved, error, step};
}

}  // namespace

IndexSaveResult CommitIndexFiles(const CWriteMgr& image, const std::string& extension,
                                 uint32_t lockWaitMilliseconds) {
    FolderLock lock;
    if (const uint32_t error = lock.Acquire(IndexFolder(), lockWaitMilliseconds))
        return {error == kErrorTimeout ? IndexSaveOutcome::kFolderBusy : IndexSaveOutcome::kNotSaved, error,
                IndexSaveStep::kFolder};
    const PairPaths paths;

    // 1. Everything new under temporary names, flushed. A failure here
    // leaves the old pair untouched.
    uint32_t error = 0;
    if (!image.WriteToFile(TemporaryPathOf(paths.index), error))
        return NotSaved(paths, IndexSaveStep::kIndexFile, error);
    if ((error = WriteExtensionFile(TemporaryPathOf(paths.extension), extension)))
        return NotSaved(paths, IndexSaveStep::kExtensionFile, error);
    IndexPairRecord pair;
    pair.indexBytes = image.Total();
    pair.indexHash = image.ContentHash();
    pair.extensionBytes = extension.size();
    pair.extensionHash = HashBytes64(extension.data(), extension.size());
    if ((error = WritePairFile(TemporaryPathOf(paths.pair), pair)))
        return NotSaved(paths, IndexSaveStep::kPairRecord, error);

    // 2. The commit point: from the rename on, the new pair is the saved
    // index, whatever fails after it.
    if ((error = RenameFileOver(TemporaryPathOf(paths.pair), paths.pair)))
        return NotSaved(paths, IndexSaveStep::kCommit, error);
    IndexSaveResult result{IndexSaveOutcome::kSaved, 0, IndexSaveStep::kCommit};
    const auto noteFlush = [&result](uint32_t flushError) {
        if (flushError && result.outcome == IndexSaveOutcome::kSaved)
            result = {IndexSaveOutcome::kSavedNotDurable, flushError, IndexSaveStep::kCommit};
    };
    noteFlush(FlushFolderOf(paths.pair));

    // 3. The files into place. Should a rename fail, the next load finds the
    // committed file under its temporary name and finishes the job.
    for (const std::string* path : {&paths.extension, &paths.index})
        if (RenameFileOver(TemporaryPathOf(*path), *path) == 0) noteFlush(FlushFolderOf(*path));
    return result;
}

std::string IndexSaveResultText(const IndexSaveResult& result) {
    const std::string code = " (error " + std::to_string(result.error) + ")";
    switch (result.outcome) {
        case IndexSaveOutcome::kSaved: return "saved";
        case IndexSaveOutcome::kSavedNotDurable:
            return "saved; it may not survive a power loss: flushing the folder failed" + code;
        case IndexSaveOutcome::kNotSaved: return "not saved; the previous index, if any, is kept" + code;
        case IndexSaveOutcome::kFolderBusy:
            return "not saved: another process was saving an index into the same folder all the time waited";
    }
    return "?";
}
