/*
 * Turns packed mapping pairs into cluster runs and reads a stream's bytes through them.
 * DecodeRunlist checks each run against the volume; the runs of all pieces are then collected in a
 * StreamMap, given their sizes and sealed. Seal sorts them and verifies that they are contiguous
 * from VCN 0, which the lookups and Read depend on, so it must succeed before they are used.
 */
#include "platform/ntfs_image/runlist.h"

#include <algorithm>
#include <cstring>

#include "platform/read_only_file.h"

namespace ntfs_image {

namespace {

// Volumes stop far below this; it keeps every product below in 64 bits.
constexpr uint64_t kMaxClusters = uint64_t(1) << 48;

}  // namespace

// Runs decoded before a failure stay in the vector, so a caller must not use it after false.
bool DecodeRunlist(const uint8_t* bytes, uint32_t size, uint64_t firstVcn, uint64_t totalClusters,
                   std::vector<ClusterRun>& runs) {
    uint64_t vcn = firstVcn;
    int64_t lcn = 0;
    uint32_t at = 0;
    while (at < size && bytes[at] != 0) {
        // The bytes 21 18 34 56 00 mean one length byte and two offset bytes: 0x18 = 24 clusters
        // at LCN 0x5634, then the end.
        const uint32_t lengthBytes = bytes[at] & 0x0F;
        const uint32_t offsetBytes = bytes[at] >> 4;
        ++at;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) return false;
        if (size - at < lengthBytes + offsetBytes) return false;
        uint64_t length = 0;
        for (uint32_t i = 0; i < lengthBytes; ++i) length |= uint64_t(bytes[at + i]) << (8 * i);
        at += lengthBytes;
        // A run length is unsigned in practice; a set top bit is garbage.
        if (length == 0 || length > kMaxClusters || vcn > kMaxClusters - length) return false;
        ClusterRun run{vcn, length, -1};
        // A hole has no offset bytes and leaves lcn alone, so the next delta counts from the last
        // stored run.
        if (offsetBytes > 0) {
            uint64_t delta = 0;
            for (uint32_t i = 0; i < offsetBytes; ++i) delta |= uint64_t(bytes[at + i]) << (8 * i);
            // Extends the sign: a one-byte 0xF0 becomes -16. Eight bytes already fill the value,
            // and a shift by 64 would be undefined.
            if (offsetBytes < 8 && (delta >> (8 * offsetBytes - 1)) & 1) delta |= ~uint64_t(0) << (8 * offsetBytes);
            at += offsetBytes;
            const int64_t signedDelta = static_cast<int64_t>(delta);
            if (signedDelta > 0 && lcn > INT64_MAX - signedDelta) return false;
            if (signedDelta < 0 && lcn < INT64_MIN - signedDelta) return false;
            lcn += signedDelta;
            // The running LCN is checked, not the delta, which may be negative. In a volume of 100
            // clusters, a run at 90 may have 10 clusters but not 11.
            if (lcn < 0 || uint64_t(lcn) > totalClusters || length > totalClusters - uint64_t(lcn)) return false;
            run.lcn = lcn;
        }
        runs.push_back(run);
        vcn += length;
    }
    return true;
}

void StreamMap::SetSizes(uint64_t allocated, uint64_t data, uint64_t initialized) {
    (void)allocated;
    dataSize_ = data;
    // Capped so that the initialized part never extends past the data size.
    initializedSize_ = std::min(initialized, data);
}

bool StreamMap::Seal(uint32_t bytesPerCluster) {
    std::sort(runs_.begin(), runs_.end(), [](const ClusterRun& a, const ClusterRun& b) { return a.vcn < b.vcn; });
    uint64_t next = 0;
    for (const ClusterRun& run : runs_) {
        if (run.vcn != next) return false;  // a gap or an overlap between pieces
        next = run.vcn + run.length;
    }
    // Keeps every byte offset of the stream well inside 64 bits.
    return bytesPerCluster != 0 && next <= (uint64_t(1) << 62) / bytesPerCluster;
}

// The last run is the highest only once Seal has sorted them.
uint64_t StreamMap::MappedBytes(uint32_t bytesPerCluster) const {
    if (runs_.empty()) return 0;
    const uint64_t clusters = runs_.back().vcn + runs_.back().length;
    return clusters * bytesPerCluster;  // at most 2^48 clusters of at most 2^21 bytes
}

uint64_t StreamMap::FirstStoredByte(uint32_t bytesPerCluster) const {
    // Runs can start past the data size, hence the minimum. After a hole of 16 clusters of 4096
    // bytes the answer is 65536, or the data size if smaller.
    for (const ClusterRun& run : runs_)
        if (run.lcn >= 0) return std::min(run.vcn * bytesPerCluster, dataSize_);
    return dataSize_;
}

bool StreamMap::Read(const VolumeBytes& volume, uint64_t offset, void* out, uint64_t length) const {
    uint8_t* to = static_cast<uint8_t*>(out);
    // Compares with what remains, since offset + length could wrap.
    if (offset > dataSize_ || length > dataSize_ - offset) return false;
    const uint64_t cluster = volume.bytesPerCluster;
    // The run holding `offset`: the last whose start is at or before it.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), offset / cluster,
                               [](uint64_t vcn, const ClusterRun& run) { return vcn < run.vcn; });
    if (it == runs_.begin()) return false;
    --it;
    while (length > 0) {
        if (it == runs_.end()) return false;
        const uint64_t runStart = it->vcn * cluster;
        const uint64_t runEnd = runStart + it->length * cluster;
        // Catches an offset past the last run, for which the search still lands on that run.
        if (offset < runStart || offset >= runEnd) return false;
        const uint64_t piece = std::min(length, runEnd - offset);
        // Bytes past the initialized size are zeros whatever the clusters hold.
        const uint64_t stored = offset >= initializedSize_ ? 0 : std::min(piece, initializedSize_ - offset);
        // With 5000 bytes initialized, a piece of 4096 bytes at offset 4096 takes 904 from the
        // image and zeros the other 3192. Holes never touch the image.
        if (it->lcn < 0 || stored == 0) {
            std::memset(to, 0, piece);
        } else {
            const uint64_t at = volume.volumeOffset + uint64_t(it->lcn) * cluster + (offset - runStart);
            if (volume.file->ReadAt(at, to, stored) != stored) return false;
            std::memset(to + stored, 0, piece - stored);
        }
        to += piece;
        offset += piece;
        length -= piece;
        // Sealed runs are contiguous, so the next one begins exactly at the new offset.
        ++it;
    }
    return true;
}

}  // namespace ntfs_image
