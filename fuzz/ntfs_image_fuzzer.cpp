// libFuzzer target: the NTFS image reader (boot sector, $MFT mapping, file
// records, attribute lists, the $Extend lookup and the stored journal) and
// the controls answered from it, on arbitrary bytes.
//
// The input packs a sparse volume, so that a few KiB reach deep records:
//   boot sector (512) | u16 lowCount | u32 highFirst | u16 highCount |
//   u64 extraOffset | records 0..lowCount-1, then highFirst.. (1024 bytes
//   each) | extra bytes
// The volume is the boot sector at 0, the records where the boot sector's
// $MFT cluster puts them, the extra bytes at extraOffset (an attribute list,
// an index block, journal blocks) and zeros everywhere else. Seeds come from
// real images (make_ntfs_image_seeds).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/ntfs_layout.h"
#include "platform/read_only_file.h"

namespace {

constexpr uint32_t kSlot = 1024;
constexpr uint32_t kHeader = 512 + 2 + 4 + 2 + 8;

class PackedVolume final : public ByteSource {
public:
    PackedVolume(const uint8_t* data, size_t size) : data_(data, data + size) {
        if (size < kHeader) return;
        const uint8_t* h = data + 512;
        lowCount_ = ntfs::Load16(h);
        highFirst_ = ntfs::Load32(h + 2);
        highCount_ = ntfs::Load16(h + 6);
        extraOffset_ = ntfs::Load64(h + 8) & ((uint64_t(1) << 40) - 1);
        const uint64_t records = std::min<uint64_t>(uint64_t(lowCount_) + highCount_, (size - kHeader) / kSlot);
        recordsEnd_ = kHeader + records * kSlot;
        // Where the $MFT starts, by the boot sector's own geometry.
        const uint64_t cluster = uint64_t(ntfs::Load16(data + ntfs::kBootBytesPerSector)) *
                                 std::max<uint8_t>(1, data[ntfs::kBootSectorsPerCluster] & 0x7F);
        mftStart_ = (ntfs::Load64(data + ntfs::kBootMftLcn) & 0xFFFFFFFF) * cluster;
        size_ = std::max<uint64_t>({mftStart_ + (uint64_t(highFirst_) + highCount_ + 1) * kSlot,
                                    extraOffset_ + (size - recordsEnd_), 1u << 20});
    }

    uint64_t Size() const override { return size_; }

    uint64_t ReadAt(uint64_t offset, void* out, uint64_t length) const override {
        if (offset >= size_) return 0;
        length = std::min(length, size_ - offset);
        uint8_t* to = static_cast<uint8_t*>(out);
        std::memset(to, 0, length);
        // Overlay the three regions that hold bytes: boot sector, records, extra.
        Overlay(to, offset, length, 0, data_.data(), std::min<uint64_t>(512, data_.size()));
        for (uint64_t packed = 0; kHeader + (packed + 1) * kSlot <= recordsEnd_; ++packed) {
            const uint64_t slot = packed < lowCount_ ? packed : highFirst_ + (packed - lowCount_);
            Overlay(to, offset, length, mftStart_ + slot * kSlot, data_.data() + kHeader + packed * kSlot, kSlot);
        }
        if (recordsEnd_ < data_.size())
            Overlay(to, offset, length, extraOffset_, data_.data() + recordsEnd_, data_.size() - recordsEnd_);
        return length;
    }

private:
    // Copies the part of [at, at + size) that falls in [offset, offset + length).
    static void Overlay(uint8_t* to, uint64_t offset, uint64_t length, uint64_t at, const uint8_t* from, uint64_t size) {
        const uint64_t start = std::max(offset, at);
        const uint64_t end = std::min(offset + length, at + size);
        if (start < end) std::memcpy(to + (start - offset), from + (start - at), end - start);
    }

    std::vector<uint8_t> data_;
    uint32_t lowCount_ = 0, highFirst_ = 0, highCount_ = 0;
    uint64_t extraOffset_ = 0, recordsEnd_ = 0, mftStart_ = 0, size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader || size > (1u << 20)) return 0;
    std::shared_ptr<const ntfs_image::NtfsImage> image;
    std::string message;
    if (ntfs_image::NtfsImage::OpenBytes(std::make_unique<PackedVolume>(data, size), "fuzz", true, 0, 0, image,
                                         message) != kErrorSuccess)
        return 0;
    image->Label();
    std::shared_ptr<ImageVolumeState> state;
    ImageVolumeState::FromImage(image, state);
    NtfsImageVolume volume(state);

    NtfsVolumeData volumeData{};
    volume.GetNtfsVolumeData(volumeData);
    std::vector<uint8_t> reply(16384);
    MftEnumData request{0, 0, INT64_MAX};
    for (int calls = 0; calls < 100000; ++calls) {
        uint32_t returned = 0;
        if (volume.EnumUsnData(request, reply.data(), uint32_t(reply.size()), returned) != kErrorSuccess) break;
        uint64_t next;
        std::memcpy(&next, reply.data(), 8);
        if (next <= request.startFileReferenceNumber) __builtin_trap();  // the cursor must move on
        request.startFileReferenceNumber = next;
    }
    std::vector<uint8_t> record(12 + image->Geometry().bytesPerRecord);
    for (uint64_t n : {0ull, 5ull, 11ull, 24ull, 70ull, 1000000ull}) {
        uint32_t returned = 0;
        volume.GetNtfsFileRecord({n}, record.data(), uint32_t(record.size()), returned);
    }
    UsnJournalData journal{};
    if (volume.QueryUsnJournal(journal) == kErrorSuccess) {
        ReadUsnJournalData read{0, ~0u, 0, 0, 0, journal.usnJournalId};
        for (int calls = 0; calls < 1000; ++calls) {
            uint32_t returned = 0;
            if (volume.ReadUsnJournal(read, reply.data(), uint32_t(reply.size()), returned) != kErrorSuccess) break;
            int64_t next;
            std::memcpy(&next, reply.data(), 8);
            if (next == read.startUsn) break;
            if (next < read.startUsn) __builtin_trap();
            read.startUsn = next;
        }
    }
    return 0;
}
