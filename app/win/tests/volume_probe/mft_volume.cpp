#include "mft_volume.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr uint64_t kNumberMask = 0x0000FFFFFFFFFFFFull;

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename T>
T At(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) out += char(c);
        else if (c < 0x800) out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000) out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

// Replaces the last two bytes of every sector from the update sequence
// array; false when one does not carry the sequence value (a torn record).
bool ApplyFixups(std::vector<uint8_t>& record, uint32_t sectorSize) {
    const uint16_t offset = At<uint16_t>(record.data(), 4), count = At<uint16_t>(record.data(), 6);
    if (count == 0 || offset + size_t(count) * 2 > record.size() || (count - 1) * sectorSize > record.size())
        return false;
    const uint16_t value = At<uint16_t>(record.data(), offset);
    for (uint16_t i = 1; i < count; ++i) {
        uint8_t* end = record.data() + i * sectorSize - 2;
        if (At<uint16_t>(end, 0) != value) return false;
        std::memcpy(end, record.data() + offset + i * 2, 2);
    }
    return true;
}

struct Name {
    uint64_t parent;
    uint8_t space;  // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::u16string text;
};

struct Parsed {
    uint16_t sequence = 0;
    bool directory = false;
    uint32_t attributes = 0;
    int64_t usn = 0;
    std::vector<Name> names;
};

// Walks the resident $STANDARD_INFORMATION and $FILE_NAME attributes.
void ReadAttributes(const std::vector<uint8_t>& r, Parsed& p) {
    size_t at = At<uint16_t>(r.data(), 0x14);
    while (at + 16 <= r.size()) {
        const uint32_t type = At<uint32_t>(r.data(), at);
        const uint32_t length = At<uint32_t>(r.data(), at + 4);
        if (type == 0xFFFFFFFF || length < 16 || at + length > r.size()) break;
        const bool resident = r[at + 8] == 0;
        if (resident) {
            const uint32_t size = At<uint32_t>(r.data(), at + 0x10);
            const uint16_t offset = At<uint16_t>(r.data(), at + 0x14);
            const uint8_t* c = r.data() + at + offset;
            if (at + offset + size <= at + length) {
                if (type == 0x10 && size >= 0x24) {
                    p.attributes = At<uint32_t>(c, 0x20);
                    if (size >= 0x48) p.usn = At<int64_t>(c, 0x40);
                } else if (type == 0x30 && size >= 0x42 && 0x42 + size_t(c[0x40]) * 2 <= size) {
                    Name n;
                    n.parent = At<uint64_t>(c, 0);
                    n.space = c[0x41];
                    n.text.resize(c[0x40]);
                    std::memcpy(n.text.data(), c + 0x42, n.text.size() * 2);
                    p.names.push_back(n);
                }
            }
        }
        at += length;
    }
}

// fls -r -p: "r/r 64-128-2:\tpath" per name; deleted entries (*) and
// sleuthkit's virtual folders are not objects, and a stream line
// (name:stream) names its object.
std::map<uint64_t, std::set<std::string>> ReadFls(const std::string& path) {
    std::map<uint64_t, std::set<std::string>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(0, 3, "V/V") == 0) continue;
        const std::string head = line.substr(0, tab), name = line.substr(tab + 1);
        if (name.empty()) continue;
        // "-/r" has no metadata type: its record is not in use (ntfs-3g leaves
        // such an entry for the $MFT's extension records).
        if (head.find('*') != std::string::npos || head[0] == '-') continue;
        std::string object = name.substr(0, name.find(':'));  // a stream line names its object too
        const size_t space = head.find(' ');
        if (space == std::string::npos) continue;
        out[std::stoull(head.substr(space + 1))].insert(object);
    }
    return out;
}

}  // namespace

std::u16string StandinPath(const StandinVolume& volume, uint64_t number, char letter) {
    std::u16string path;
    for (int depth = 0; number != kStandinRootNumber; ++depth) {
        auto it = volume.objects.find(number);
        if (it == volume.objects.end() || depth > 4096) return u"";
        path = u"\\" + it->second.name + path;
        number = it->second.parentReference & kNumberMask;
    }
    return std::u16string(1, char16_t(letter)) + u":" + path;
}

bool LoadMftVolume(const std::string& bootPath, const std::string& mftPath, const std::string& flsPath,
                   StandinVolume& volume, std::string& error) {
    const std::vector<uint8_t> boot = ReadWhole(bootPath), mft = ReadWhole(mftPath);
    if (boot.size() < 512 || std::memcmp(boot.data() + 3, "NTFS    ", 8) != 0) {
        error = "no NTFS boot sector in " + bootPath;
        return false;
    }
    const uint32_t sector = At<uint16_t>(boot.data(), 0x0B), cluster = sector * boot[0x0D];
    const int8_t perRecord = int8_t(boot[0x40]);
    const uint32_t recordSize = perRecord < 0 ? 1u << -perRecord : uint32_t(perRecord) * cluster;
    if (sector == 0 || cluster == 0 || recordSize < 256 || mft.size() < recordSize * 16) {
        error = "boot sector or $MFT of an unusable size";
        return false;
    }
    NTFS_VOLUME_DATA_BUFFER& v = volume.volumeData;
    v = NTFS_VOLUME_DATA_BUFFER{};
    v.VolumeSerialNumber.QuadPart = At<int64_t>(boot.data(), 0x48);
    v.NumberSectors.QuadPart = At<int64_t>(boot.data(), 0x28);
    v.TotalClusters.QuadPart = v.NumberSectors.QuadPart / boot[0x0D];
    v.FreeClusters.QuadPart = v.TotalClusters.QuadPart / 2;
    v.BytesPerSector = sector;
    v.BytesPerCluster = cluster;
    v.BytesPerFileRecordSegment = recordSize;
    v.ClustersPerFileRecordSegment = recordSize / cluster;
    v.MftValidDataLength.QuadPart = LONGLONG(mft.size());
    v.MftStartLcn.QuadPart = At<int64_t>(boot.data(), 0x30);
    v.Mft2StartLcn.QuadPart = At<int64_t>(boot.data(), 0x38);
    v.MftZoneStart.QuadPart = v.MftStartLcn.QuadPart;
    v.MftZoneEnd.QuadPart = v.MftStartLcn.QuadPart + 0x10000;

    std::map<uint64_t, Parsed> parsed;
    for (uint64_t n = 0; (n + 1) * recordSize <= mft.size(); ++n) {
        std::vector<uint8_t> r(mft.begin() + ptrdiff_t(n * recordSize), mft.begin() + ptrdiff_t((n + 1) * recordSize));
        if (std::memcmp(r.data(), "FILE", 4) != 0 || !ApplyFixups(r, sector)) continue;
        const uint16_t flags = At<uint16_t>(r.data(), 0x16);
        if (!(flags & 1)) continue;
        volume.fileRecords[n] = r;
        // A base record has a zero base reference; an extension record of
        // record 0 names 0 with a sequence number.
        const uint64_t baseReference = At<uint64_t>(r.data(), 0x20);
        const bool isBase = baseReference == 0;
        Parsed& p = parsed[isBase ? n : baseReference & kNumberMask];
        if (isBase) {
            p.sequence = At<uint16_t>(r.data(), 0x10);
            p.directory = (flags & 2) != 0;
        }
        ReadAttributes(r, p);  // an extension record adds its names to its base
    }
    volume.objects.clear();
    int64_t lastUsn = 0;
    for (auto& [n, p] : parsed) {
        // The long name: Win32 or POSIX before DOS; the first of them.
        const Name* chosen = nullptr;
        for (const Name& name : p.names)
            if (name.space != 2 && !chosen) chosen = &name;
        if (!chosen || p.sequence == 0) continue;
        StandinObject o;
        o.sequence = p.sequence;
        o.parentReference = chosen->parent;
        o.name = chosen->text;
        o.attributes = (p.attributes & ~uint32_t(FILE_ATTRIBUTE_DIRECTORY)) | (p.directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
        o.usn = p.usn;
        if (p.usn > lastUsn) lastUsn = p.usn;
        volume.objects[n] = o;
    }
    // The journal goes on after the last USN the files carry.
    volume.firstUsn = volume.nextUsn = (lastUsn + 0x1000) & ~int64_t(0xFFF);

    // sleuthkit's listing must name the same objects under the same paths.
    const auto fls = ReadFls(flsPath);
    if (fls.empty()) {
        error = "no entries in " + flsPath;
        return false;
    }
    for (const auto& [n, paths] : fls) {
        if (!volume.objects.count(n)) {
            error = "fls lists record " + std::to_string(n) + " that the $MFT does not hold in use";
            return false;
        }
        const std::string mine = Utf8(StandinPath(volume, n, 'C')).substr(3);  // without "C:\"
        std::string theirs = *paths.begin();
        for (char& c : theirs)
            if (c == '/') c = '\\';
        if (!paths.empty() && paths.size() == 1 && mine != theirs) {
            error = "record " + std::to_string(n) + ": \"" + mine + "\" here, \"" + theirs + "\" in fls";
            return false;
        }
    }
    for (const auto& [n, o] : volume.objects)
        if (n != kStandinRootNumber && n >= 16 && !fls.count(n)) {
            error = "record " + std::to_string(n) + " is not in fls's listing";
            return false;
        }
    return true;
}

void MakeGeneratedVolume(StandinVolume& volume, uint32_t files) {
    NTFS_VOLUME_DATA_BUFFER& v = volume.volumeData;
    v = NTFS_VOLUME_DATA_BUFFER{};
    v.VolumeSerialNumber.QuadPart = 0x5A5A123412341234ll;
    v.BytesPerSector = 512;
    v.BytesPerCluster = 4096;
    v.BytesPerFileRecordSegment = 1024;
    v.NumberSectors.QuadPart = 1 << 24;
    v.TotalClusters.QuadPart = v.NumberSectors.QuadPart / 8;
    v.MftValidDataLength.QuadPart = LONGLONG(files + 64) * 1024;
    v.MftStartLcn.QuadPart = 0xC0000;
    v.Mft2StartLcn.QuadPart = 2;
    volume.objects.clear();
    StandinObject root;
    root.sequence = 5;
    root.parentReference = (uint64_t(5) << 48) | kStandinRootNumber;
    root.name = u".";
    root.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    volume.objects[kStandinRootNumber] = root;
    for (uint32_t i = 0; i < files; ++i) {
        StandinObject o;
        o.sequence = uint16_t(2 + i % 300);
        o.parentReference = root.parentReference;
        const std::string digits = std::to_string(i);
        o.name = u"generated-file-with-a-longer-name-";
        for (char c : digits) o.name += char16_t(c);
        o.name += u".dat";
        o.attributes = FILE_ATTRIBUTE_ARCHIVE;
        o.usn = 0x1000 + int64_t(i) * 8;
        volume.objects[64 + i] = o;
    }
    volume.firstUsn = volume.nextUsn = 0x1000 + int64_t(files) * 8 + 0x1000;
}
