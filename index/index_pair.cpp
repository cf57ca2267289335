/*
 * Stores the pair record as a fixed little-endian layout with a hash of its leading bytes at
 * offset 40, and checks files on disk against a recorded size and hash. The fields ReadPairFile
 * yields are what SettleFile takes, one file per call. No state is kept between calls.
 */
#include "index/index_pair.h"

#include <vector>

#include "index/content_hash.h"
#include "index/index_file_format.h"
#include "index/index_paths.h"
#include "platform/durable_file.h"
#include "platform/file_io.h"
#include "platform/little_endian.h"

namespace {

using little_endian::Load32;
using little_endian::Load64;
using little_endian::Store32;
using little_endian::Store64;

// A file of another size fails without being read whole.
bool Matches(const std::string& path, uint64_t bytes, uint64_t hash) {
    std::vector<uint8_t> content;
    if (ReadWholeFile(path, static_cast<size_t>(bytes), content) != 0) return false;
    return content.size() == bytes && HashBytes64(content.data(), content.size()) == hash;
}

}  // namespace

uint32_t WritePairFile(const std::string& path, const IndexPairRecord& record) {
    uint8_t bytes[kPairFileBytes];
    Store32(bytes, kPairMagic);
    Store32(bytes + 4, kPairVersion);
    Store64(bytes + 8, record.indexBytes);
    Store64(bytes + 16, record.indexHash);
    Store64(bytes + 24, record.extensionBytes);
    Store64(bytes + 32, record.extensionHash);
    // Stored last because it covers the fields above; changing one of them afterwards would make
    // the record read back as kDamaged.
    Store64(bytes + 40, HashBytes64(bytes, kPairCheckedBytes));
    FileHandle file;
    uint32_t error = CreateFileForWrite(path, file);
    if (error) return error;
    error = WriteFileBytes(file, bytes, kPairFileBytes);
    if (!error) error = FlushFile(file);
    CloseFile(file);
    return error;
}

PairFileState ReadPairFile(const std::string& path, IndexPairRecord& record) {
    std::vector<uint8_t> content;
    const uint32_t error = ReadWholeFile(path, kPairFileBytes, content);  // a longer file is damaged too
    // A file that exists but cannot be read is kDamaged, so it is not mistaken for an index saved
    // without a record.
    if (error) return IsFileNotFoundError(error) ? PairFileState::kAbsent : PairFileState::kDamaged;
    const uint8_t* bytes = content.data();
    // The size test comes first so that the loads cannot run past the end of a shorter file.
    if (content.size() != kPairFileBytes || Load32(bytes) != kPairMagic || Load32(bytes + 4) != kPairVersion ||
        Load64(bytes + 40) != HashBytes64(bytes, kPairCheckedBytes))
        return PairFileState::kDamaged;
    // Reached only when the checks pass: otherwise the caller's record stays unchanged.
    record.indexBytes = Load64(bytes + 8);
    record.indexHash = Load64(bytes + 16);
    record.extensionBytes = Load64(bytes + 24);
    record.extensionHash = Load64(bytes + 32);
    return PairFileState::kValid;
}

bool SettleFile(const std::string& path, uint64_t bytes, uint64_t hash) {
    if (Matches(path, bytes, hash)) return true;
    const std::string temporary = TemporaryPathOf(path);
    // Checked before the rename, so a partly written temporary file does not replace the one at
    // path.
    if (!Matches(temporary, bytes, hash)) return false;
    return ReplaceFileWith(temporary, path) == 0;
}
