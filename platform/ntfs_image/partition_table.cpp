/*
 * Locates NTFS volumes in a byte source and splits the user's text into a path and an optional
 * selector. FindNtfsVolumes reads the first 512 bytes and takes one of three routes: an NTFS boot
 * sector at offset 0 ends the search, a protective entry leads to the GPT, and otherwise the MBR
 * entries are followed. Partition starts from either table go through AddIfNtfs, so only those
 * with the NTFS signature reach the result. Parsing the text needs no image and shares no state
 * with the search.
 */
#include "platform/ntfs_image/partition_table.h"

#include <cstring>

#include "platform/ntfs_layout.h"
#include "platform/read_only_file.h"

using namespace ntfs;

namespace ntfs_image {

namespace {

constexpr uint32_t kMbrEntries = 446;
constexpr uint32_t kMbrEntrySize = 16;
constexpr uint8_t kTypeGptProtective = 0xEE;
constexpr int kMaxLogicalPartitions = 128;  // an extended chain that loops stops here
constexpr uint32_t kMaxGptEntries = 1024;

// Writes out only on success. A bare "0x" is too short for the hex branch, so it is read as
// decimal and fails on the 'x'.
bool ParseNumber(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    int base = 10;
    size_t at = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Tests before multiplying, as the product could wrap. After 1844674407370955161 a final 5
        // still fits (it gives UINT64_MAX), while a final 6 is refused.
        if (value > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) return false;
        value = value * uint64_t(base) + uint64_t(digit);
    }
    out = value;
    return true;
}

bool IsNtfsBootAt(const ByteSource& file, uint64_t offset) {
    uint8_t sector[16];
    return file.ReadAt(offset, sector, sizeof sector) == sizeof sector &&
           std::memcmp(sector + kBootOemId, kBootOemIdText, 8) == 0;
}

void AddIfNtfs(const ByteSource& file, uint64_t offset, std::vector<uint64_t>& out) {
    if (IsNtfsBootAt(file, offset)) out.push_back(offset);
}

// GPT header at LBA 1; sectorSize 512 or 4096.
bool ReadGpt(const ByteSource& file, uint32_t sectorSize, std::vector<uint64_t>& out) {
    // The result tells whether a GPT header was found at this sector size, not whether it led to a
    // volume. False is returned before anything is appended, so the caller can try another size
    // with out unchanged.
    uint8_t header[92];
    if (file.ReadAt(sectorSize, header, sizeof header) != sizeof header || std::memcmp(header, "EFI PART", 8) != 0)
        return false;
    const uint64_t entriesLba = Load64(header + 0x48);
    const uint32_t count = Load32(header + 0x50);
    const uint32_t entrySize = Load32(header + 0x54);
    if (count > kMaxGptEntries || entrySize < 128 || entrySize > 4096 || entriesLba > UINT64_MAX / sectorSize)
        return true;  // a GPT disk, but its table is unusable
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[48];
        const uint64_t at = entriesLba * sectorSize + uint64_t(i) * entrySize;
        if (file.ReadAt(at, entry, sizeof entry) != sizeof entry) break;
        static const uint8_t kUnused[16] = {};
        // An all-zero type GUID marks an unused entry. Used ones may follow it, so the scan goes
        // on.
        if (std::memcmp(entry, kUnused, 16) == 0) continue;
        const uint64_t firstLba = Load64(entry + 32);
        if (firstLba <= UINT64_MAX / sectorSize) AddIfNtfs(file, firstLba * sectorSize, out);
    }
    return true;
}

void ReadMbr(const ByteSource& file, const uint8_t* mbr, std::vector<uint64_t>& out) {
    constexpr uint64_t kSector = 512;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t* entry = mbr + kMbrEntries + i * kMbrEntrySize;
        const uint8_t type = entry[4];
        // Widened to 64 bits so that a 32-bit sector number times 512 cannot wrap.
        const uint64_t start = Load32(entry + 8);
        if (type == 0 || start == 0) continue;
        if (type == 0x05 || type == 0x0F || type == 0x85) {
            // Extended partition: a chain of boot records, each describing one
            // logical partition (relative to itself) and the next link
            // (relative to the extended partition's start).
            uint64_t link = 0;
            for (int n = 0; n < kMaxLogicalPartitions; ++n) {
                uint8_t ebr[512];
                // With the extended partition at sector 1000, the first record is at sector 1000.
                // A logical start of 63 there means sector 1063, and a next link of 500 means the
                // record at sector 1500, not 1563.
                const uint64_t ebrAt = (start + link) * kSector;
                if (file.ReadAt(ebrAt, ebr, sizeof ebr) != sizeof ebr || Load16(ebr + kBootSignature) != 0xAA55) break;
                const uint8_t* logical = ebr + kMbrEntries;
                if (logical[4] != 0 && Load32(logical + 8) != 0)
                    AddIfNtfs(file, ebrAt + uint64_t(Load32(logical + 8)) * kSector, out);
                const uint8_t* next = ebr + kMbrEntries + kMbrEntrySize;
                const uint64_t nextLink = Load32(next + 8);
                // A link to itself ends the chain here; longer loops run into the count limit.
                if (next[4] == 0 || nextLink == 0 || nextLink == link) break;
                link = nextLink;
            }
            continue;
        }
        AddIfNtfs(file, start * kSector, out);
    }
}

}  // namespace

// Splits at the last separator, so "a@b#2" is partition 2 of "a@b". Each early return leaves the
// whole text as the path.
ImageSpec ParseImageSpec(const std::string& text) {
    ImageSpec spec;
    spec.path = text;
    const size_t at = text.find_last_of("@#");
    if (at == std::string::npos || at == 0) return spec;
    uint64_t number = 0;
    if (!ParseNumber(text.substr(at + 1), number)) return spec;
    if (text[at] == '@') {
        spec.hasOffset = true;
        spec.offset = number;
    } else {
        // Zero already stands for no chosen partition, so "#0" is not taken as a suffix.
        if (number == 0 || number > 0xFFFFFFFFu) return spec;
        spec.partition = uint32_t(number);
    }
    spec.path = text.substr(0, at);
    return spec;
}

std::vector<uint64_t> FindNtfsVolumes(const ByteSource& file) {
    std::vector<uint64_t> out;
    uint8_t first[512];
    if (file.ReadAt(0, first, sizeof first) != sizeof first) return out;
    // Must come before the partition checks: a volume's boot sector also ends in 0xAA55, and its
    // boot code would be taken for partition entries.
    if (std::memcmp(first + kBootOemId, kBootOemIdText, 8) == 0) {
        out.push_back(0);
        return out;
    }
    if (Load16(first + kBootSignature) != 0xAA55) return out;
    bool protective = false;
    for (uint32_t i = 0; i < 4; ++i)
        if (first[kMbrEntries + i * kMbrEntrySize + 4] == kTypeGptProtective) protective = true;
    // Without a GPT header at either sector size, the MBR entries are used after all.
    if (protective && (ReadGpt(file, 512, out) || ReadGpt(file, 4096, out))) return out;
    ReadMbr(file, first, out);
    return out;
}

}  // namespace ntfs_image
