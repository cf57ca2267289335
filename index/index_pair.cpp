#include "index/index_pair.h"

#include <cstring>
#include <vector>

#include "index/content_hash.h"
#include "index/index_file_format.h"
#include "index/index_paths.h"
#include "platform/durable_file.h"
#include "platform/file_io.h"

namespace {

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A file of another size fails without being read whole.
bool Matches(const std::string& path, uint64_t bytes, uint64_t hash) {
    std::vector<uint8_t> content;
    if (ReadWholeFile(path, static_cast<size_t>(bytes), content) != 0) return false;
    return content.size() == bytes && HashBytes64(content.data(), content.size()) == hash;
}

}  // namespace

uint32_t WritePairFile(const std::string& path, const IndexPairRecord& record) {
    uint8_t bytes[kPairFileBytes];
    Put32(bytes, kPairMagic);
    Put32(bytes + 4, kPairVersion);
    Put64(bytes + 8, record.indexBytes);
    Put64(bytes + 16, record.indexHash);
    Put64(bytes + 24, record.extensionBytes);
    Put64(bytes + 32, record.extensionHash);
    Put64(bytes + 40, HashBytes64(bytes, kPairCheckedBytes));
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
    if (error) return IsFileNotFoundError(error) ? PairFileState::kAbsent : PairFileState::kDamaged;
    const uint8_t* bytes = content.data();
    if (content.size() != kPairFileBytes || Get32(bytes) != kPairMagic || Get32(bytes + 4) != kPairVersion ||
        Get64(bytes + 40) != HashBytes64(bytes, kPairCheckedBytes))
        return PairFileState::kDamaged;
    record.indexBytes = Get64(bytes + 8);
    record.indexHash = Get64(bytes + 16);
    record.extensionBytes = Get64(bytes + 24);
    record.extensionHash = Get64(bytes + 32);
    return PairFileState::kValid;
}

bool SettleFile(const std::string& path, uint64_t bytes, uint64_t hash) {
    if (Matches(path, bytes, hash)) return true;
    const std::string temporary = TemporaryPathOf(path);
    if (!Matches(temporary, bytes, hash)) return false;
    return ReplaceFileWith(temporary, path) == 0;
}
