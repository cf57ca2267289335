// Serving chosen volumes under chosen drive letters: NTFS images or block
// devices read by our own reader, or any other VolumeDevice (the in-memory
// volume of tests). With it the same program indexes images on Linux, or
// under Wine, as if they were the machine's fixed NTFS drives.
//
// The volume map is a list of entries separated by ';', each
// "LETTER=IMAGE[,LABEL]": IMAGE is a volume image, a block device, a
// whole-disk image (MBR or GPT; "IMAGE@OFFSET" gives the volume's byte
// offset, "IMAGE#N" the Nth NTFS partition), LABEL the volume label (by
// default the image's own, from $Volume). The environment variable
// LUMIDEX_VOLUMES holds one for the program; the Linux command takes
// entries with --volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/volume_device.h"

// Makes a fresh device for each CreateFileW of the drive; on failure null
// and the error code.
using VolumeFactory = std::function<std::unique_ptr<VolumeDevice>(uint32_t& error)>;

struct VolumeMapEntry {
    char letter = 0;  // 'A'..'Z'
    std::string image;
    bool hasLabel = false;
    std::string label;  // UTF-8
};
// Parses one "LETTER=IMAGE[,LABEL]" (the image ends at the first comma).
// False with a message naming the fault.
bool ParseVolumeMapEntry(const std::string& text, VolumeMapEntry& out, std::string& message);

class MappedDriveSource final : public DriveSource {
public:
    // Opens the image now, so that a missing file or a non-NTFS image is
    // reported at once: 0, or the error code with a one-line message.
    uint32_t AddImage(const VolumeMapEntry& entry, std::string& message);
    // Parses and adds every entry of a ';'-separated list; stops at the
    // first bad one (0 or its error code, with a message).
    uint32_t AddMap(const std::string& map, std::string& message);
    // Any other backend under a letter; a later drive of the same letter
    // replaces the earlier one.
    void AddVolume(char letter, VolumeFactory factory, std::u16string label, uint32_t driveType = kDriveFixed,
                   std::u16string fileSystem = u"NTFS");
    bool Empty() const { return drives_.empty(); }

    uint32_t LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) override;
    uint32_t DriveType(const char16_t* root) override;
    // The label is cut to the buffer; the call fails only for an unmapped
    // drive or a buffer too small for the file-system name.
    bool VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits, char16_t* fileSystemName,
                           uint32_t fileSystemNameUnits) override;
    std::unique_ptr<VolumeDevice> OpenVolume(char letter, uint32_t& error) override;

private:
    struct Drive {
        char letter;
        uint32_t driveType;
        std::u16string label;
        std::u16string fileSystem;
        VolumeFactory factory;
    };
    Drive* Find(char letter);
    Drive* FindRoot(const char16_t* root);

    std::vector<Drive> drives_;  // kept in letter order
};

// The machine's own drives: the Win32 source on Windows (platform/win32),
// none elsewhere (platform/posix).
std::unique_ptr<DriveSource> MakeSystemDriveSource();
