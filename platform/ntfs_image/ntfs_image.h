// An NTFS volume read from raw bytes: an image file, a partition of a disk
// image, or a block device. Parses the boot sector, maps the $MFT (its
// runlist, fragmented or spread over extension records) and reads file
// records with their fixups, and attributes whether they sit in the base
// record or, through $ATTRIBUTE_LIST, in extension records.
//
// Opened once, then read-only: every method is const and may be called from
// several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ntfs_image/file_record.h"
#include "platform/ntfs_image/runlist.h"
#include "platform/read_only_file.h"

namespace ntfs_image {

struct NtfsGeometry {
    uint32_t bytesPerSector = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t bytesPerRecord = 0;
    uint32_t bytesPerIndexRecord = 0;
    uint64_t totalSectors = 0;
    uint64_t totalClusters = 0;
    uint64_t mftLcn = 0;
    uint64_t mftMirrLcn = 0;
    uint64_t serialNumber = 0;
};

// Checks and decodes an NTFS boot sector (512 bytes). False when it is not
// one or its geometry is impossible.
bool ParseBootSector(const uint8_t* sector, NtfsGeometry& out);

// One attribute gathered from all the records of a file.
struct LoadedAttribute {
    bool found = false;
    bool nonResident = false;
    uint16_t flags = 0;
    std::vector<uint8_t> value;  // resident value
    StreamMap stream;            // non-resident runs and sizes
};

class NtfsImage {
public:
    // Opens "PATH", "PATH@OFFSET" or "PATH#N" (see partition_table.h). On
    // failure returns a Win32 error code and a one-line reason in message:
    // kErrorFileNotFound, kErrorAccessDenied, kErrorUnrecognizedVolume (not
    // NTFS, or no single NTFS partition) or kErrorFileCorrupt ($MFT unusable).
    static uint32_t Open(const std::string& spec, std::shared_ptr<const NtfsImage>& out, std::string& message);
    // The same over bytes already at hand (tests, fuzzing); partition and
    // offset as the suffixes of Open's argument give them.
    static uint32_t OpenBytes(std::unique_ptr<ByteSource> bytes, const std::string& name, bool hasOffset,
                              uint64_t offset, uint32_t partition, std::shared_ptr<const NtfsImage>& out,
                              std::string& message);

    const NtfsGeometry& Geometry() const { return geometry_; }
    // Slots in the $MFT that hold initialized records.
    uint64_t RecordCount() const { return recordCount_; }
    uint64_t MftValidDataLength() const { return mft_.InitializedSize(); }
    uint64_t VolumeOffset() const { return bytes_.volumeOffset; }
    size_t MftRunCount() const { return mft_.Runs().size(); }
    const VolumeBytes& Bytes() const { return bytes_; }

    // Reads record `number` into buffer (bytesPerRecord bytes) and prepares
    // it (fixups applied).
    RecordState ReadRecord(uint64_t number, uint8_t* buffer) const;
    // Reads records [first, first + count) raw (no fixups) into buffer;
    // false if the image cannot supply them.
    bool ReadRawRecords(uint64_t first, uint64_t count, uint8_t* buffer) const;

    // Finds the attribute of `type` named `name` (ASCII; "" for unnamed) of
    // the file whose base record is `record`, following $ATTRIBUTE_LIST.
    // Returns 0, or kErrorFileCorrupt when the records or runs do not hold
    // together (out.found is false when the file has no such attribute).
    uint32_t LoadAttribute(uint64_t record, uint32_t type, const char* name, LoadedAttribute& out) const;
    // Reads a whole attribute's bytes (resident or not), at most maxBytes.
    uint32_t ReadAttributeBytes(const LoadedAttribute& attribute, uint64_t maxBytes, std::vector<uint8_t>& out) const;

    // $Volume's $VOLUME_NAME (empty when it has none).
    std::u16string Label() const;

    // The free clusters counted in $Bitmap; -1 when it cannot be read.
    int64_t CountFreeClusters() const;

    // The $MFT's own $BITMAP: bit n set when record n is in use. Empty when
    // it cannot be read (then no record is known to be in use but by its
    // own header).
    std::vector<uint8_t> MftBitmap() const;

private:
    uint32_t MapMft(std::string& message);

    std::unique_ptr<ByteSource> file_;
    NtfsGeometry geometry_;
    VolumeBytes bytes_;
    StreamMap mft_;
    uint64_t recordCount_ = 0;
};

// Decodes one attribute-list entry array (the value of $ATTRIBUTE_LIST).
struct AttributeListEntry {
    uint32_t type;
    uint64_t lowestVcn;
    uint64_t reference;
    uint16_t instance;
    const uint8_t* name;
    uint32_t nameUnits;
};
// Calls back for each entry while it holds together; stops at the first that
// does not (false then).
bool WalkAttributeList(const uint8_t* bytes, uint32_t size, std::vector<AttributeListEntry>& out);

}  // namespace ntfs_image
