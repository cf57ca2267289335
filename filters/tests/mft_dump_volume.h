// A volume for the oracle tests whose records come from sleuthkit rather
// than from our own reader: `icat IMAGE 0` writes out the $MFT stream, and
// FSCTL_GET_NTFS_FILE_RECORD is answered from those raw bytes the way the
// file system answers it (the nearest in-use record at or below the number,
// fixups not applied). Raw volume reads come from the image file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "tests/support/record_device.h"

namespace test_volumes {

class MftDumpVolume : public test_support::RecordOnlyDevice {
public:
    // partitionOffset: bytes from the start of the image file to the volume.
    bool Open(const std::string& image, uint64_t partitionOffset, const std::string& mftDump) {
        image_ = image;
        offset_ = partitionOffset;
        std::ifstream boot(image, std::ios::binary);
        uint8_t sector[512];
        boot.seekg(std::streamoff(partitionOffset));
        if (!boot.read(reinterpret_cast<char*>(sector), sizeof sector)) return false;
        const uint32_t bytesPerSector = ntfs::Load16(sector + ntfs::kBootBytesPerSector);
        const uint8_t sectorsPerCluster = sector[ntfs::kBootSectorsPerCluster];
        clusterSize_ = bytesPerSector * (sectorsPerCluster > 0x80 ? 1u << (256 - sectorsPerCluster) : sectorsPerCluster);
        const int8_t perRecord = int8_t(sector[ntfs::kBootClustersPerRecord]);
        recordSize_ = perRecord < 0 ? 1u << -perRecord : uint32_t(perRecord) * clusterSize_;
        std::ifstream dump(mftDump, std::ios::binary);
        mft_.assign(std::istreambuf_iterator<char>(dump), std::istreambuf_iterator<char>());
        return !mft_.empty() && recordSize_ >= 512 && clusterSize_ >= 512;
    }

    uint32_t ClusterSize() const { return clusterSize_; }
    uint32_t RecordSize() const { return recordSize_; }
    uint64_t RecordCount() const { return mft_.size() / recordSize_; }

    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override {
        bytesReturned = 0;
        uint64_t number = ntfs::ReferenceRecord(in.fileReferenceNumber);
        if (number >= RecordCount()) number = RecordCount() - 1;
        for (;; --number) {
            const uint8_t* r = mft_.data() + number * recordSize_;
            if (ntfs::Load32(r) == ntfs::kRecordMagic && (ntfs::Load16(r + ntfs::kRecordFlags) & ntfs::kRecordFlagInUse))
                break;
            if (number == 0) return kErrorInvalidParameter;
        }
        return test_support::PutFileRecordReply(number, mft_.data() + number * recordSize_, recordSize_, out, outSize,
                                                bytesReturned);
    }

    uint32_t ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) override {
        ++rawReads;
        bytesRead = 0;
        std::ifstream file(image_, std::ios::binary);
        file.seekg(std::streamoff(offset_ + offset));
        if (!file.read(static_cast<char*>(out), size)) return kErrorReadFault;
        bytesRead = size;
        return kErrorSuccess;
    }

    int rawReads = 0;

private:
    std::string image_;
    uint64_t offset_ = 0;
    uint32_t clusterSize_ = 0;
    uint32_t recordSize_ = 0;
    std::vector<uint8_t> mft_;
};

}  // namespace test_volumes
