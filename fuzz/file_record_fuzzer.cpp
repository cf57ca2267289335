// libFuzzer target: the file-record reader of the details column on
// arbitrary bytes. The input is a base record (the first 1024 bytes), an
// extension record (the next 1024) and the clusters of a non-resident
// attribute list (the rest). The volume answers the base record for its
// number and the extension record for any other, so the fuzzer reaches the
// attribute list, the extension checks and the raw cluster reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/attribute_list.h"
#include "filters/file_details.h"
#include "filters/file_record.h"
#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "tests/support/record_device.h"

namespace {

constexpr uint32_t kRecordSize = 1024;
constexpr uint32_t kClusterSize = 512;

class FuzzVolume : public test_support::RecordOnlyDevice {
public:
    FuzzVolume(const uint8_t* data, size_t size) {
        auto take = [&](std::vector<uint8_t>& out, size_t at) {
            out.assign(kRecordSize, 0);
            if (at < size) std::memcpy(out.data(), data + at, size - at < kRecordSize ? size - at : kRecordSize);
        };
        take(base_, 0);
        // Ask for the number the record claims, so that real records from
        // an image (the seeds) get past the number check.
        baseNumber_ = ntfs::Load32(base_.data() + ntfs::kRecordNumber);
        take(extension_, kRecordSize);
        if (size > 2 * kRecordSize) clusters_.assign(data + 2 * kRecordSize, data + size);
    }

    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override {
        const std::vector<uint8_t>& record = in.fileReferenceNumber == baseNumber_ ? base_ : extension_;
        return test_support::PutFileRecordReply(in.fileReferenceNumber, record.data(), uint32_t(record.size()), out,
                                                outSize, bytesReturned);
    }
    uint32_t ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) override {
        // Every read starts at the input's tail (repeated as needed), so the
        // tail is the attribute list wherever its runs point.
        uint8_t* dest = static_cast<uint8_t*>(out);
        for (uint32_t i = 0; i < size; ++i) dest[i] = clusters_.empty() ? 0 : clusters_[i % clusters_.size()];
        bytesRead = size;
        return kErrorSuccess;
    }

    uint32_t BaseNumber() const { return baseNumber_; }

private:
    std::vector<uint8_t> base_, extension_, clusters_;
    uint32_t baseNumber_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzVolume volume(data, size);
    // Exactly the reply size discovery gives the buffer, so an overrun of
    // the record shows as a heap overflow.
    std::vector<uint8_t> buffer(kRecordSize + sizeof(NtfsFileRecordOutputHeader));
    RecordSource source{&volume, buffer.data(), uint32_t(buffer.size()), kClusterSize};
    FileDetails details;
    ReadRecordDetails(source, volume.BaseNumber(), true, details);
    ReadRecordDetails(source, volume.BaseNumber(), false, details);

    // The pieces on their own, on the raw input.
    std::vector<uint8_t> copy(data, data + size);
    FileRecordHeader header;
    if (CheckFileRecord(copy.data(), uint32_t(copy.size()), volume.BaseNumber(), header) == RecordCheck::kGood) {
        AttributeWalker walker(copy.data(), header);
        AttributeView a;
        while (walker.Next(a) == AttributeStep::kAttribute) {
            ClusterRun runs[16];
            if (a.nonResident) DecodeRunlist(a.runlist, a.runlistLength, runs, 16);
        }
    }
    AttributeListEntry entry;
    FindUnnamedDataEntry(data, uint32_t(size), entry);
    return 0;
}
