/*
 * Walks the carved directory and file lists, reading records without changing them, and stops at
 * the first fault, so the status names that one alone.
 */
#include "index/unpaired_index_check.h"

#include "index/compact_name.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/collation.h"

namespace {

// Looks at decoded UTF-16 units rather than the stored bytes: U+001F fails, a space (U+0020)
// passes.
bool HasControlCharacter(const uint8_t* bytes, int length) {
    char16_t units[kMaxCompactNameBytes];
    const int count = DecodeCompactName(units, bytes, length);
    for (int i = 0; i < count; ++i)
        if (units[i] < 0x20) return true;
    return false;
}

// Each list in name order, compared by name alone: the extension texts that
// order equal file names are not loaded yet.
template <typename Record>
IndexImageStatus CheckList(CNameList& list, const Record* (*at)(const NameBlock*, uint32_t)) {
    // Kept across blocks, so the first record of a block is also compared with the last one of the
    // block before.
    const Record* previous = nullptr;
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        const NameBlock* block = list.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const Record* r = at(block, s);
            if (HasControlCharacter(r->NameBytes(), r->NameLength())) return IndexImageStatus::kControlCharacter;
            // Only a strict descent fails: a, b, b passes, while a, c, b stops at the last b.
            if (previous && CompareNames(previous->NameBytes(), previous->NameBytes() + previous->NameLength(),
                                         r->NameBytes(), r->NameBytes() + r->NameLength()) > 0)
                return IndexImageStatus::kNamesOutOfOrder;
            previous = r;
        }
    }
    return IndexImageStatus::kOk;
}

const DirRecord* DirInBlock(const NameBlock* block, uint32_t slot) { return DirAt(block, slot); }
const FileRecord* FileInBlock(const NameBlock* block, uint32_t slot) { return FileAt(block, slot); }

}  // namespace

IndexImageStatus CheckUnpairedLists(uint32_t savedFileCount) {
    // The count costs no walk, so it goes first; files are walked only once the directories have
    // passed.
    if (FileList.RecordCount() != savedFileCount) return IndexImageStatus::kFileCountMismatch;
    const IndexImageStatus dirs = CheckList<DirRecord>(DirList, DirInBlock);
    return dirs != IndexImageStatus::kOk ? dirs : CheckList<FileRecord>(FileList, FileInBlock);
}
