// The pair record: which index file and which extension file belong
// together. A save writes both files and the record under temporary names,
// flushes them, renames the record into place (the commit point) and then
// the two files. The loader settles whatever a crash left: a file that does
// not match the record is replaced by its temporary file when that one
// matches (the save got past its commit point), and otherwise the pair is
// not used. Files without a record (written by a program that keeps none)
// are used as they are.
#pragma once

#include <cstdint>
#include <string>

struct IndexPairRecord {
    uint64_t indexBytes = 0;
    uint64_t indexHash = 0;
    uint64_t extensionBytes = 0;
    uint64_t extensionHash = 0;
};

enum class PairFileState { kAbsent, kValid, kDamaged };

// Writes the record to path and flushes it; 0 or the system error code.
uint32_t WritePairFile(const std::string& path, const IndexPairRecord& record);
PairFileState ReadPairFile(const std::string& path, IndexPairRecord& record);

// The file at path, or else its temporary file renamed over it, has the
// size and hash given. False when neither has (or the rename fails).
bool SettleFile(const std::string& path, uint64_t bytes, uint64_t hash);
