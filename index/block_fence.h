// CFileBlockFence: the sort key (index/sort_key.h) of the last record of
// every FileList block, side by side. Choosing the block a probe belongs in
// then compares 16-byte keys in one small array (about 16 bytes per 4096
// files) instead of reading a block and a record scattered over the pools at
// every step; at 10M files that step of a look-up is a dozen cache misses.
//
// A fence describes the list as it was when it was built: it is for a list
// that does not change meanwhile, as FileList while its edits are held back
// (journal/file_list_edits.h), and is built again after the list changed.
#pragma once

#include <cstdint>
#include <vector>

#include "index/name_list.h"
#include "index/sort_key.h"

class CFileBlockFence {
public:
    CFileBlockFence() = default;
    ~CFileBlockFence() { Clear(); }
    CFileBlockFence(const CFileBlockFence&) = delete;
    CFileBlockFence& operator=(const CFileBlockFence&) = delete;

    // The fence of the list as it stands. False when memory ran short: the
    // fence is then empty and Choose leaves the choice to the list.
    bool Build(const CNameList& files);
    void Clear();
    bool Built() const { return tables_ != nullptr; }

    // The block ChooseBlock gives for the probe in the list the fence was
    // built from (-1: the probe orders after every record), or
    // CNameList::kChooseBlock when the fence cannot tell: none is built, or
    // the probe's extension came after it (its key would not hold its rank).
    int32_t Choose(const CNameList& files, const FileRecord* probe) const;

private:
    SortKeyTables* tables_ = nullptr;
    std::vector<SortKey> lastKeys_;  // by block
};
