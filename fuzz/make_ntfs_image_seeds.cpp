// Writes seeds for ntfs_image_fuzzer from a real NTFS image: its boot
// sector, records 0-15 and a run of later records, packed as the fuzzer
// reads them, with the first cluster of the first non-resident attribute
// list among them as the extra bytes.
//   make_ntfs_image_seeds IMAGE[@OFFSET] FIRST COUNT OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ntfs_image/ntfs_image.h"
#include "platform/ntfs_layout.h"

using namespace ntfs_image;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_ntfs_image_seeds IMAGE[@OFFSET] FIRST COUNT OUT\n");
        return 2;
    }
    std::shared_ptr<const NtfsImage> image;
    std::string message;
    if (NtfsImage::Open(argv[1], image, message) != 0) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const uint32_t first = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const uint16_t count = uint16_t(std::strtoul(argv[3], nullptr, 10));
    const uint32_t size = image->Geometry().bytesPerRecord;
    // The header has no field for the record size, so other sizes are refused.
    if (size != 1024) {
        std::fprintf(stderr, "only 1 KiB records can be packed\n");
        return 1;
    }
    std::vector<uint8_t> out(512);
    image->Bytes().file->ReadAt(image->VolumeOffset(), out.data(), 512);
    std::vector<uint8_t> header(16);
    // Header layout: byte 0 is the number of leading records and must match the loop from 0 to 15
    // below, bytes 2-5 hold first, 6-7 count and 8-15 the extra offset. Byte 1 stays zero.
    header[0] = 16;
    std::memcpy(header.data() + 2, &first, 4);
    std::memcpy(header.data() + 6, &count, 2);
    std::vector<uint8_t> records;
    std::vector<uint8_t> extra;
    uint64_t extraOffset = 0;
    auto add = [&](uint64_t n) {
        std::vector<uint8_t> raw(size);
        image->ReadRawRecords(n, 1, raw.data());
        records.insert(records.end(), raw.begin(), raw.end());
        LoadedAttribute list;
        // Once extra is filled, later records skip the search, so the first match wins. A negative
        // lcn marks a run with no clusters on disk, which leaves nothing to read.
        if (extra.empty() && image->LoadAttribute(n, ntfs::kAttrAttributeList, "", list) == 0 && list.found &&
            list.nonResident && !list.stream.Runs().empty() && list.stream.Runs()[0].lcn >= 0) {
            const uint32_t cluster = image->Geometry().bytesPerCluster;
            // The offset is kept relative to the volume; the volume's own place in the image is
            // added just for the read.
            extraOffset = uint64_t(list.stream.Runs()[0].lcn) * cluster;
            // With 64 KiB clusters this takes the first 4096 bytes.
            extra.resize(std::min<uint64_t>(cluster, 4096));
            image->Bytes().file->ReadAt(image->VolumeOffset() + extraOffset, extra.data(), extra.size());
        }
    };
    for (uint64_t n = 0; n < 16; ++n) add(n);
    for (uint64_t n = first; n < first + count; ++n) add(n);
    // Copied after both loops because add sets it; it stays 0 when no such list was found.
    std::memcpy(header.data() + 8, &extraOffset, 8);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), extra.begin(), extra.end());
    FILE* f = std::fopen(argv[4], "wb");
    // fclose is checked as well, since buffered bytes may fail to be written only then.
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
