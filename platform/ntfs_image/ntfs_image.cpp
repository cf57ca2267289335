/*
 * Turns raw bytes into a readable NTFS volume. Open resolves the path text and hands the file to
 * OpenBytes, which picks the volume, has ParseBootSector fill the geometry, sets up the cluster
 * view in bytes_ and then runs MapMft. That order matters: MapMft works from the geometry and the
 * cluster view, and it fills mft_ and recordCount_, through which the later record reads go.
 * LoadAttribute builds on ReadRecord to gather the pieces of one attribute, and the label, bitmap
 * and free-cluster queries start from what it returns.
 */
#include "platform/ntfs_image/ntfs_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_image/partition_table.h"
#include "platform/ntfs_layout.h"

using namespace ntfs;

namespace ntfs_image {

namespace {

constexpr uint32_t kMaxClusterSize = 2u << 20;      // 2 MiB, the largest Windows formats
// Bounds file records and index blocks alike, so a damaged boot sector cannot ask for huge record
// buffers.
constexpr uint32_t kMaxRecordSize = 64u << 10;
// MapMft ignores a non-resident list above this limit, while LoadAttribute reports it as corrupt.
// The cap also keeps the list size within the uint32_t that WalkAttributeList takes.
constexpr uint64_t kMaxAttributeListBytes = 1u << 20;  // the format's own limit is 256 KiB

// Clearing the lowest set bit leaves zero only when there was a single one; zero itself is refused
// separately because it would pass that test.
bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The boot sector's encoding of record and index-block sizes: a positive
// value counts clusters, a negative one is the log2 of the byte size.
uint32_t DecodeStructureSize(uint8_t encoded, uint32_t bytesPerCluster) {
    // The sign carries the meaning, so the byte must be reinterpreted before it is compared: 0xF6
    // is -10 and gives 1 << 10 = 1024 bytes, while 2 with 4096-byte clusters gives 8192. A return
    // of 0 means the size is unusable, and ParseBootSector tests for that.
    const int8_t value = static_cast<int8_t>(encoded);
    if (value > 0) return uint64_t(value) * bytesPerCluster <= kMaxRecordSize ? value * bytesPerCluster : 0;
    if (value < -31 || value == 0) return 0;
    const uint64_t size = uint64_t(1) << -value;
    return size <= kMaxRecordSize ? uint32_t(size) : 0;
}

// Compares UTF-16 units with an ASCII string exactly, including case. The bound is tested before
// each unit is loaded, so an unnamed entry is never read through its name pointer.
bool SameName(const uint8_t* name, uint32_t units, const char* ascii) {
    uint32_t i = 0;
    for (; ascii[i] != 0; ++i)
        if (i >= units || Load16(name + 2 * i) != uint8_t(ascii[i])) return false;
    // Without this a longer stored name that merely begins with ascii would match; it also makes
    // "" match unnamed entries only.
    return i == units;
}

}  // namespace

// Fills out only after every check has passed, so a refused sector leaves it untouched. The limits
// set here are what later offset arithmetic relies on.
bool ParseBootSector(const uint8_t* sector, NtfsGeometry& out) {
    if (std::memcmp(sector + kBootOemId, kBootOemIdText, 8) != 0) return false;
    if (Load16(sector + kBootSignature) != kBootSignatureValue) return false;
    const uint32_t bytesPerSector = Load16(sector + kBootBytesPerSector);
    if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < 256 || bytesPerSector > 4096) return false;
    const uint8_t spcCode = sector[kBootSectorsPerCluster];
    uint64_t sectorsPerCluster;
    // Codes up to 0x80 are the count itself; from 0xE0 up they are a negative power of two. For
    // example 0xF4 is 244, so 1 << (256 - 244) = 4096 sectors, which with 512-byte sectors is
    // exactly the 2 MiB limit. A code of 0 is caught by the power-of-two test below.
    if (spcCode <= 0x80) sectorsPerCluster = spcCode;
    else if (spcCode >= 0xE0) sectorsPerCluster = uint64_t(1) << (256 - spcCode);  // large clusters
    else return false;
    if (!IsPowerOfTwo(sectorsPerCluster)) return false;
    const uint64_t bytesPerCluster = sectorsPerCluster * bytesPerSector;
    // Passing this check is what makes the narrowing casts of bytesPerCluster to uint32_t
    // lossless.
    if (bytesPerCluster > kMaxClusterSize) return false;
    const uint32_t recordSize = DecodeStructureSize(sector[kBootClustersPerRecord], uint32_t(bytesPerCluster));
    // Fixups protect every 512 bytes, so a record is a power of two from 512.
    if (recordSize < 512 || !IsPowerOfTwo(recordSize)) return false;
    uint32_t indexSize = DecodeStructureSize(sector[kBootClustersPerIndex], uint32_t(bytesPerCluster));
    if (indexSize < 512 || !IsPowerOfTwo(indexSize)) indexSize = 0;  // only needed to find the journal
    const uint64_t totalSectors = Load64(sector + kBootTotalSectors);
    const uint64_t totalClusters = totalSectors / sectorsPerCluster;
    // Dividing the limit instead of multiplying the count avoids overflow in the test itself.
    // Afterwards any cluster number below totalClusters times the cluster size stays under 2^62,
    // so it fits signed and unsigned 64-bit offsets.
    if (totalClusters == 0 || totalClusters > (uint64_t(1) << 62) / bytesPerCluster) return false;
    const uint64_t mftLcn = Load64(sector + kBootMftLcn);
    const uint64_t mirrLcn = Load64(sector + kBootMftMirrLcn);
    if (mftLcn >= totalClusters || mirrLcn >= totalClusters) return false;
    out.bytesPerSector = bytesPerSector;
    out.bytesPerCluster = uint32_t(bytesPerCluster);
    out.bytesPerRecord = recordSize;
    out.bytesPerIndexRecord = indexSize;
    out.totalSectors = totalSectors;
    out.totalClusters = totalClusters;
    out.mftLcn = mftLcn;
    out.mftMirrLcn = mirrLcn;
    out.serialNumber = Load64(sector + kBootSerialNumber);
    return true;
}

// Entries are variable in length and each gives the distance to the next. The name pointers in out
// point into bytes, so that buffer must stay alive and unchanged while the entries are used.
// Entries decoded before a failure stay in out, and both callers in this file go on with those.
bool WalkAttributeList(const uint8_t* bytes, uint32_t size, std::vector<AttributeListEntry>& out) {
    uint32_t at = 0;
    while (at < size) {
        if (size - at < kAlEntryMinSize) return size - at < 8 && bytes[at] == 0;  // tail padding
        const uint8_t* e = bytes + at;
        const uint32_t length = Load16(e + kAlLength);
        // The lower bound keeps the fixed fields inside the entry and guarantees that the loop
        // advances; the upper bound keeps the entry inside the list.
        if (length < kAlEntryMinSize || length > size - at) return false;
        AttributeListEntry entry;
        entry.type = Load32(e + kAlType);
        entry.nameUnits = e[kAlNameLength];
        const uint32_t nameOffset = e[kAlNameOffset];
        // The name has to end within its own entry, since SameName later reads it without knowing
        // the buffer's size.
        if (entry.nameUnits != 0 && nameOffset + 2 * entry.nameUnits > length) return false;
        entry.name = e + nameOffset;
        entry.lowestVcn = Load64(e + kAlLowestVcn);
        entry.reference = Load64(e + kAlReference);
        entry.instance = Load16(e + kAlInstance);
        out.push_back(entry);
        at += length;
    }
    return true;
}

// Words only the errors of opening the file; whatever is wrong with its contents is reported by
// OpenBytes, which gets the path as the name to show in messages.
uint32_t NtfsImage::Open(const std::string& text, std::shared_ptr<const NtfsImage>& out, std::string& message) {
    const ImageSpec spec = ParseImageSpec(text);
    auto file = std::make_unique<ReadOnlyFile>();
    const uint32_t openError = file->Open(spec.path);
    if (openError != kErrorSuccess) {
        message = openError == kErrorFileNotFound    ? "no such file: " + spec.path
                  : openError == kErrorBadFileType  ? spec.path + " is neither a regular file nor a block device"
                  : openError == kErrorAccessDenied ? "cannot read " + spec.path + ": permission denied"
                                                    : "cannot open " + spec.path + " (error " +
                                                          std::to_string(openError) + ")";
        return openError;
    }
    return OpenBytes(std::move(file), spec.path, spec.hasOffset, spec.offset, spec.partition, out, message);
}

// Builds the image as a mutable object and publishes it through the const pointer in out only when
// everything has succeeded; on failure out is left as it was.
uint32_t NtfsImage::OpenBytes(std::unique_ptr<ByteSource> bytes, const std::string& name, bool hasOffset,
                              uint64_t offset, uint32_t partition, std::shared_ptr<const NtfsImage>& out,
                              std::string& message) {
    auto image = std::shared_ptr<NtfsImage>(new NtfsImage());
    image->file_ = std::move(bytes);
    // An explicit offset skips the partition search, and then partition has no effect.
    if (!hasOffset) {
        const std::vector<uint64_t> volumes = FindNtfsVolumes(*image->file_);
        if (volumes.empty()) {
            message = name + " holds no NTFS volume";
            return kErrorUnrecognizedVolume;
        }
        if (partition > volumes.size()) {
            message = name + " has " + std::to_string(volumes.size()) + " NTFS partition(s), not " +
                      std::to_string(partition);
            return kErrorUnrecognizedVolume;
        }
        // Partition 0 means that none was chosen, which is accepted only when there is a single
        // candidate.
        if (partition == 0 && volumes.size() > 1) {
            message = name + " has " + std::to_string(volumes.size()) + " NTFS partitions: choose one with " + name +
                      "#N";
            return kErrorUnrecognizedVolume;
        }
        // Partition numbers count from 1, so "#2" selects volumes[1].
        offset = volumes[partition == 0 ? 0 : partition - 1];
    }
    uint8_t boot[kBootSectorSize];
    // A short read fails here before the sector is parsed, because ParseBootSector expects a full
    // sector.
    if (image->file_->ReadAt(offset, boot, sizeof boot) != sizeof boot || !ParseBootSector(boot, image->geometry_)) {
        message = name + " is not an NTFS volume (no valid NTFS boot sector at byte " + std::to_string(offset) + ")";
        return kErrorUnrecognizedVolume;
    }
    // A borrowed pointer to the source that file_ owns; the two live in the same object, and
    // moving the shared pointer does not move either. MapMft reads clusters through bytes_, so
    // these fields must be set before it runs.
    image->bytes_.file = image->file_.get();
    image->bytes_.volumeOffset = offset;
    image->bytes_.bytesPerCluster = image->geometry_.bytesPerCluster;
    image->bytes_.totalClusters = image->geometry_.totalClusters;
    const uint32_t mapError = image->MapMft(message);
    if (mapError != kErrorSuccess) {
        message = name + ": " + message;
        return mapError;
    }
    out = std::move(image);
    return kErrorSuccess;
}

// The $MFT describes its own location, so the map is built in steps: its first record is read at
// the boot sector's position, the runs found there are sealed, and any further runs are read from
// extension records through that partial map. Finally recordCount_ is cut down to the records that
// can really be supplied.
uint32_t NtfsImage::MapMft(std::string& message) {
    const uint32_t recordSize = geometry_.bytesPerRecord;
    const uint32_t cluster = geometry_.bytesPerCluster;
    std::vector<uint8_t> record(recordSize);
    const uint64_t mftAt = bytes_.volumeOffset + geometry_.mftLcn * cluster;
    // Reads the file directly because mft_ has no runs yet.
    if (file_->ReadAt(mftAt, record.data(), recordSize) != recordSize) {
        message = "the $MFT lies past the end of the image";
        return kErrorFileCorrupt;
    }
    if (PrepareRecord(record.data(), recordSize, kMftRecordMft) != RecordState::kInUse) {
        message = "the $MFT's own record is damaged";
        return kErrorFileCorrupt;
    }
    // The pieces of $MFT's unnamed $DATA in its own record, and whether an
    // attribute list holds more of them elsewhere.
    std::vector<AttributeListEntry> list;
    // Holds the list's bytes for the rest of the function, as the entries in list keep pointers
    // into it.
    std::vector<uint8_t> listBytes;
    bool sizesSet = false;
    // Adds one piece's runs at its own starting VCN. The sizes are taken only from the piece that
    // starts at VCN 0, which is the one that describes the whole stream.
    auto addPiece = [&](const AttributeView& a) {
        std::vector<ClusterRun> runs;
        if (!DecodeRunlist(a.runlist, a.runlistSize, a.lowestVcn, geometry_.totalClusters, runs)) return false;
        mft_.AddRuns(runs);
        if (a.lowestVcn == 0) {
            mft_.SetSizes(a.allocatedSize, a.dataSize, a.initializedSize);
            sizesSet = true;
        }
        return true;
    };
    AttributeWalker walker(record.data(), recordSize);
    AttributeView a;
    while (walker.Next(a)) {
        if (a.type == kAttrData && a.nameUnits == 0 && a.nonResident) {
            if (!addPiece(a)) {
                message = "the $MFT's runlist is damaged";
                return kErrorFileCorrupt;
            }
        } else if (a.type == kAttrAttributeList && !a.nonResident) {
            listBytes.assign(a.value, a.value + a.valueLength);
        } else if (a.type == kAttrAttributeList) {
            // A non-resident list of $MFT itself: its clusters are read
            // directly, as they need no $MFT mapping.
            std::vector<ClusterRun> runs;
            StreamMap listStream;
            if (a.dataSize <= kMaxAttributeListBytes &&
                DecodeRunlist(a.runlist, a.runlistSize, 0, geometry_.totalClusters, runs)) {
                listStream.AddRuns(runs);
                listStream.SetSizes(a.allocatedSize, a.dataSize, a.initializedSize);
                listBytes.resize(a.dataSize);
                // A list that cannot be read is dropped, not fatal: the $MFT is then mapped by the
                // runs in its own record alone.
                if (!listStream.Seal(cluster) || !listStream.Read(bytes_, 0, listBytes.data(), listBytes.size()))
                    listBytes.clear();
            }
        }
    }
    if (walker.Damaged() || !sizesSet || !mft_.Seal(cluster)) {
        message = "the $MFT's own record does not map it";
        return kErrorFileCorrupt;
    }
    if (!listBytes.empty()) WalkAttributeList(listBytes.data(), uint32_t(listBytes.size()), list);
    // Pieces in extension records, read through what is mapped so far (the
    // format keeps those records in the first part of the $MFT).
    for (const AttributeListEntry& entry : list) {
        const uint64_t where = ReferenceRecord(entry.reference);
        // Pieces held in record 0 were already added by the walk above; taking them again would
        // duplicate their runs.
        if (entry.type != kAttrData || entry.nameUnits != 0 || where == kMftRecordMft) continue;
        std::vector<uint8_t> extension(recordSize);
        // The extension record must lie wholly within the part mapped so far. An entry whose
        // record is unmapped, unreadable or not in use is skipped, and the table is mapped without
        // that piece.
        if (uint64_t(where + 1) * recordSize > mft_.MappedBytes(cluster) ||
            !mft_.Read(bytes_, where * recordSize, extension.data(), recordSize) ||
            PrepareRecord(extension.data(), recordSize, where) != RecordState::kInUse)
            continue;
        AttributeWalker ext(extension.data(), recordSize);
        // Instance and starting VCN together tie the attribute to this list entry, so other pieces
        // in the same record wait for their own entries. Excluding VCN 0 keeps the sizes that came
        // from the base record.
        while (ext.Next(a))
            if (a.type == kAttrData && a.nameUnits == 0 && a.nonResident && a.instance == entry.instance &&
                a.lowestVcn == entry.lowestVcn && a.lowestVcn != 0)
                if (!addPiece(a)) {
                    message = "the $MFT's runlist is damaged";
                    return kErrorFileCorrupt;
                }
        // Sealing after each entry makes the new runs available to the read of the next extension
        // record, which may lie in them.
        if (!mft_.Seal(cluster)) {
            message = "the $MFT's runlist pieces do not fit together";
            return kErrorFileCorrupt;
        }
    }
    const std::vector<ClusterRun>& runs = mft_.Runs();
    // Cross-checks two independent statements of where the table begins; a mismatch means that the
    // record just read does not describe the table it came from.
    if (runs.empty() || runs[0].lcn != int64_t(geometry_.mftLcn)) {
        message = "the $MFT's runlist does not start where the boot sector says";
        return kErrorFileCorrupt;
    }
    // Slots that hold records: inside the initialized size, inside the runs,
    // and inside the image (a truncated image loses its tail, no more).
    uint64_t usable = std::min(mft_.InitializedSize(), mft_.MappedBytes(cluster));
    // Counts whole clusters from the volume's start to the end of the file; the test avoids an
    // unsigned wrap when the volume starts at or past that end.
    const uint64_t imageClusters =
        file_->Size() > bytes_.volumeOffset ? (file_->Size() - bytes_.volumeOffset) / cluster : 0;
    for (const ClusterRun& run : runs) {
        // Stops at the first run that is not fully present, since records are numbered through the
        // stream and the count can only describe an unbroken prefix. With 4096-byte clusters, a
        // run at VCN 100 and LCN 1000 of length 50 in an image of 1020 clusters has 20 clusters
        // inside, so usable is at most 120 * 4096 = 491520 bytes, or 480 records of 1024 bytes. A
        // negative LCN contributes nothing.
        if (run.lcn < 0 || uint64_t(run.lcn) + run.length > imageClusters) {
            uint64_t inside = 0;
            if (run.lcn >= 0 && uint64_t(run.lcn) < imageClusters) inside = imageClusters - uint64_t(run.lcn);
            usable = std::min(usable, (run.vcn + inside) * cluster);
            break;
        }
    }
    // No real $MFT is larger than its volume; a runlist that says so loops.
    usable = std::min(usable, geometry_.totalClusters * cluster);
    recordCount_ = usable / recordSize;
    // The count must exceed the root directory's number for that record to exist.
    if (recordCount_ <= kMftRecordRoot) {
        message = "the $MFT is too short to hold the system files";
        return kErrorFileCorrupt;
    }
    return kErrorSuccess;
}

bool NtfsImage::ReadRawRecords(uint64_t first, uint64_t count, uint8_t* buffer) const {
    // Written as a subtraction, which cannot wrap because first is already known to be below
    // recordCount_; first + count could.
    if (first >= recordCount_ || count > recordCount_ - first) return false;
    return mft_.Read(bytes_, first * geometry_.bytesPerRecord, buffer, count * geometry_.bytesPerRecord);
}

// An out-of-range number and a failed read both come back as kUnreadable; otherwise the state is
// whatever PrepareRecord finds in the buffer.
RecordState NtfsImage::ReadRecord(uint64_t number, uint8_t* buffer) const {
    if (!ReadRawRecords(number, 1, buffer)) return RecordState::kUnreadable;
    return PrepareRecord(buffer, geometry_.bytesPerRecord, number);
}

// Works in two passes: the first looks for an attribute list in the base record, the second
// collects the matching pieces, from the base record alone or from wherever the list points.
// Success with out.found false means that the file lacks the attribute, so callers have to test
// both.
uint32_t NtfsImage::LoadAttribute(uint64_t number, uint32_t type, const char* name, LoadedAttribute& out) const {
    out = LoadedAttribute();
    const uint32_t recordSize = geometry_.bytesPerRecord;
    std::vector<uint8_t> base(recordSize);
    if (ReadRecord(number, base.data()) != RecordState::kInUse) return kErrorFileCorrupt;
    // A non-zero base reference marks an extension record, which holds only part of another file's
    // attributes.
    if (ReadRecordHeader(base.data()).baseReference != 0) return kErrorFileCorrupt;

    // Pieces to combine: (record bytes, instance) pairs. Without a list all
    // matching attributes of the base record; with one, what it names.
    std::vector<uint8_t> listBytes;
    bool hasList = false;
    {
        AttributeWalker walker(base.data(), recordSize);
        AttributeView a;
        while (walker.Next(a)) {
            if (a.type != kAttrAttributeList) continue;
            hasList = true;
            if (type == kAttrAttributeList) break;  // the list never lists itself: take it below
            // A temporary attribute lets ReadAttributeBytes fetch a non-resident list with the
            // same size limit and error handling as any other attribute.
            LoadedAttribute list;
            list.found = true;
            list.nonResident = a.nonResident;
            if (!a.nonResident) {
                listBytes.assign(a.value, a.value + a.valueLength);
            } else {
                std::vector<ClusterRun> runs;
                if (!DecodeRunlist(a.runlist, a.runlistSize, 0, geometry_.totalClusters, runs))
                    return kErrorFileCorrupt;
                list.stream.AddRuns(runs);
                list.stream.SetSizes(a.allocatedSize, a.dataSize, a.initializedSize);
                if (!list.stream.Seal(geometry_.bytesPerCluster)) return kErrorFileCorrupt;
                if (ReadAttributeBytes(list, kMaxAttributeListBytes, listBytes) != kErrorSuccess)
                    return kErrorFileCorrupt;
            }
            break;
        }
        if (walker.Damaged()) return kErrorFileCorrupt;
    }

    bool sizesSet = false;
    // The first piece decides whether the result is resident and supplies the flags. After that
    // only non-resident pieces add anything, and only to a non-resident result. Values are copied
    // and runs decoded at once, so nothing in out refers to the record buffer.
    auto take = [&](const AttributeView& a) -> bool {
        if (!out.found) {
            out.found = true;
            out.nonResident = a.nonResident;
            out.flags = a.flags;
            if (!a.nonResident) out.value.assign(a.value, a.value + a.valueLength);
        }
        if (!a.nonResident || !out.nonResident) return true;  // a resident value has one piece
        std::vector<ClusterRun> runs;
        if (!DecodeRunlist(a.runlist, a.runlistSize, a.lowestVcn, geometry_.totalClusters, runs)) return false;
        out.stream.AddRuns(runs);
        if (a.lowestVcn == 0) {
            out.stream.SetSizes(a.allocatedSize, a.dataSize, a.initializedSize);
            sizesSet = true;
        }
        return true;
    };

    if (!hasList || type == kAttrAttributeList) {
        AttributeWalker walker(base.data(), recordSize);
        AttributeView a;
        while (walker.Next(a))
            if (a.type == type && AttributeNameIs(a, name) && !take(a)) return kErrorFileCorrupt;
    } else {
        std::vector<AttributeListEntry> entries;
        WalkAttributeList(listBytes.data(), uint32_t(listBytes.size()), entries);
        // One buffer serves all extension records in turn, which works because take keeps no
        // pointers into it.
        std::vector<uint8_t> extension(recordSize);
        for (const AttributeListEntry& entry : entries) {
            if (entry.type != type || !SameName(entry.name, entry.nameUnits, name)) continue;
            const uint64_t where = ReferenceRecord(entry.reference);
            const uint8_t* holder = base.data();
            // The base record is already in memory with its fixups applied, so its own pieces are
            // taken from there without another read.
            if (where != number) {
                // The extension record must name this file as its base; a slot since reused by
                // another file would otherwise mix foreign runs or values into the result.
                if (ReadRecord(where, extension.data()) != RecordState::kInUse ||
                    ReferenceRecord(ReadRecordHeader(extension.data()).baseReference) != number)
                    continue;  // a stale entry: the piece is not where the list says
                holder = extension.data();
            }
            AttributeWalker walker(holder, recordSize);
            AttributeView a;
            while (walker.Next(a))
                if (a.type == type && a.instance == entry.instance && AttributeNameIs(a, name)) {
                    if (!take(a)) return kErrorFileCorrupt;
                    break;
                }
        }
    }
    // A non-resident attribute without its VCN 0 piece has no sizes and cannot be read, so it
    // counts as corrupt. Resident values need neither sizes nor sealing.
    if (out.found && out.nonResident && (!sizesSet || !out.stream.Seal(geometry_.bytesPerCluster)))
        return kErrorFileCorrupt;
    return kErrorSuccess;
}

// An attribute that was not found gives kErrorFileNotFound, which lets MftBitmap and Label turn
// absence and damage into the same empty result with one test.
uint32_t NtfsImage::ReadAttributeBytes(const LoadedAttribute& attribute, uint64_t maxBytes,
                                       std::vector<uint8_t>& out) const {
    if (!attribute.found) return kErrorFileNotFound;
    if (!attribute.nonResident) {
        if (attribute.value.size() > maxBytes) return kErrorFileCorrupt;
        out = attribute.value;
        return kErrorSuccess;
    }
    const uint64_t size = attribute.stream.DataSize();
    // Checked before the resize, so a damaged size field cannot trigger an enormous allocation.
    if (size > maxBytes) return kErrorFileCorrupt;
    out.resize(size);
    return attribute.stream.Read(bytes_, 0, out.data(), size) ? kErrorSuccess : kErrorReadFault;
}

std::vector<uint8_t> NtfsImage::MftBitmap() const {
    LoadedAttribute bitmap;
    std::vector<uint8_t> bytes;
    // The bitmap grows in steps of 8 bytes ahead of the records; a size far
    // beyond the table is damage, not a bitmap.
    const uint64_t most = recordCount_ / 8 + 65536;
    // For 80000 records the limit is 10000 + 65536 = 75536 bytes.
    if (LoadAttribute(kMftRecordMft, kAttrBitmap, "", bitmap) != kErrorSuccess ||
        ReadAttributeBytes(bitmap, most, bytes) != kErrorSuccess)
        return {};
    return bytes;
}

std::u16string NtfsImage::Label() const {
    LoadedAttribute name;
    std::vector<uint8_t> bytes;
    if (LoadAttribute(kMftRecordVolume, kAttrVolumeName, "", name) != kErrorSuccess ||
        ReadAttributeBytes(name, 256, bytes) != kErrorSuccess)
        return {};
    std::u16string label;
    // Testing i + 1 drops an odd last byte and also copes with an empty value, where size() - 1
    // would wrap: 7 bytes give 3 units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) label.push_back(char16_t(Load16(bytes.data() + i)));
    return label;
}

// Counts the set bits, which mark used clusters, and subtracts them from the total. The bitmap is
// read in 1 MiB chunks so that memory use does not grow with the volume; one failed chunk makes
// the whole result -1 instead of a partial count.
int64_t NtfsImage::CountFreeClusters() const {
    LoadedAttribute bitmap;
    if (LoadAttribute(kMftRecordBitmap, kAttrData, "", bitmap) != kErrorSuccess || !bitmap.found) return -1;
    const uint64_t clusters = geometry_.totalClusters;
    const uint64_t needed = (clusters + 7) / 8;
    // The bitmap is stored in the volume: a boot sector that claims more
    // clusters than the image could map is not counted (and not looped over).
    if (needed > file_->Size()) return -1;
    std::vector<uint8_t> chunk(1u << 20);
    uint64_t used = 0;
    for (uint64_t at = 0; at < needed; at += chunk.size()) {
        const uint64_t length = std::min<uint64_t>(chunk.size(), needed - at);
        if (bitmap.nonResident) {
            if (!bitmap.stream.Read(bytes_, at, chunk.data(), length)) return -1;
        } else {
            // A resident bitmap shorter than the volume needs is refused before the copy reads
            // past its end.
            if (at + length > bitmap.value.size()) return -1;
            std::memcpy(chunk.data(), bitmap.value.data() + at, length);
        }
        for (uint64_t i = 0; i < length; ++i) {
            uint8_t byte = chunk[i];
            const uint64_t firstCluster = (at + i) * 8;
            // Bits past the last cluster stand for no cluster and must not count as used. With 13
            // clusters the second byte starts at cluster 8, leaving 5, so the mask is (1 << 5) - 1
            // = 0x1F. This also keeps used from exceeding clusters in the subtraction below.
            if (clusters - firstCluster < 8) byte &= uint8_t((1u << (clusters - firstCluster)) - 1);
            used += std::popcount(byte);
        }
    }
    return int64_t(clusters - used);
}

}  // namespace ntfs_image
