// Runlists (an attribute's mapping pairs) and the streams they describe.
// A stream is the bytes of one non-resident attribute: a list of runs from
// virtual cluster numbers to volume clusters, plus its sizes. Everything
// here comes from disk, so every run is checked against the volume before
// any byte is read through it.
#pragma once

#include <cstdint>
#include <vector>

class ByteSource;

namespace ntfs_image {

// One run: `length` clusters starting at virtual cluster `vcn`, stored from
// volume cluster `lcn`, or a hole (sparse, reads as zeros) when lcn < 0.
struct ClusterRun {
    uint64_t vcn;
    uint64_t length;
    int64_t lcn;
};

// Decodes the mapping pairs at bytes[0..size) of a piece whose first
// virtual cluster is firstVcn, appending its runs. Fails (false) on a
// truncated pair, a zero length, a run outside totalClusters or a VCN that
// overflows; the list ends at a zero header byte or the end of the buffer.
bool DecodeRunlist(const uint8_t* bytes, uint32_t size, uint64_t firstVcn, uint64_t totalClusters,
                   std::vector<ClusterRun>& runs);

// Where a volume's clusters are: the image file, the volume's byte offset in
// it (a partition of a disk image) and the cluster size.
struct VolumeBytes {
    const ByteSource* file = nullptr;
    uint64_t volumeOffset = 0;
    uint32_t bytesPerCluster = 0;
    uint64_t totalClusters = 0;
};

class StreamMap {
public:
    // Adds the runs of one piece. Pieces may arrive in any order; Seal()
    // sorts them and checks that they follow each other from VCN 0.
    void AddRuns(const std::vector<ClusterRun>& runs) { runs_.insert(runs_.end(), runs.begin(), runs.end()); }
    void SetSizes(uint64_t allocated, uint64_t data, uint64_t initialized);
    bool Seal(uint32_t bytesPerCluster);

    uint64_t DataSize() const { return dataSize_; }
    uint64_t InitializedSize() const { return initializedSize_; }
    // Bytes of the stream that runs cover (holes included).
    uint64_t MappedBytes(uint32_t bytesPerCluster) const;
    const std::vector<ClusterRun>& Runs() const { return runs_; }

    // Reads [offset, offset + length) of the stream into out. Holes and the
    // part past the initialized size read as zeros. Fails when a byte lies
    // past the data size or past the runs, or the image cannot supply it.
    bool Read(const VolumeBytes& volume, uint64_t offset, void* out, uint64_t length) const;

    // The first byte of the stream that is not in a hole (the data size if
    // all of it is one).
    uint64_t FirstStoredByte(uint32_t bytesPerCluster) const;

private:
    std::vector<ClusterRun> runs_;
    uint64_t dataSize_ = 0;
    uint64_t initializedSize_ = 0;
};

}  // namespace ntfs_image
