/*
 * Turns a volume map into a list of drives and answers Win32-style drive queries from it. A map is
 * split at ';', each piece is parsed and its image opened once; the open state is then captured in
 * a factory stored with the drive. OpenVolume calls that factory for each new device. Lookups by
 * letter or by a root such as "C:\" end in Find, which ignores letter case.
 */
#include "platform/volume_map.h"

#include <algorithm>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/text_encoding.h"

namespace {

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

// out is reset first, so nothing of an earlier entry survives. "c=x.img,Data,Old" gives letter C,
// image "x.img" and label "Data,Old", because later commas stay in the label.
bool ParseVolumeMapEntry(const std::string& text, VolumeMapEntry& out, std::string& message) {
    out = VolumeMapEntry();
    const char letter = text.empty() ? 0 : UpperLetter(text[0]);
    if (text.size() < 3 || letter < 'A' || letter > 'Z' || text[1] != '=') {
        message = "bad volume \"" + text + "\": expected LETTER=IMAGE[,LABEL], e.g. C=c.img";
        return false;
    }
    out.letter = letter;
    const std::string rest = text.substr(2);
    const size_t comma = rest.find(',');
    out.image = rest.substr(0, comma);
    if (comma != std::string::npos) {
        // A trailing comma counts as a label: "C=c.img," sets hasLabel with an empty label, and
        // AddImage then uses that rather than the image's own.
        out.hasLabel = true;
        out.label = rest.substr(comma + 1);
    }
    if (out.image.empty()) {
        message = "bad volume \"" + text + "\": no image after " + std::string(1, letter) + "=";
        return false;
    }
    return true;
}

uint32_t MappedDriveSource::AddImage(const VolumeMapEntry& entry, std::string& message) {
    std::shared_ptr<ImageVolumeState> state;
    const uint32_t error = ImageVolumeState::Open(entry.image, state, message);
    if (error != kErrorSuccess) return error;
    std::u16string label = entry.hasLabel ? Utf8ToUtf16(entry.label) : state->Image().Label();
    // Every device of the drive shares the image and its journal state, as
    // handles of one volume do.
    AddVolume(entry.letter,
              [state](uint32_t& openError) -> std::unique_ptr<VolumeDevice> {
                  openError = kErrorSuccess;
                  return std::make_unique<NtfsImageVolume>(state);
              },
              std::move(label));
    return kErrorSuccess;
}

uint32_t MappedDriveSource::AddMap(const std::string& map, std::string& message) {
    size_t start = 0;
    while (start <= map.size()) {
        size_t end = map.find(';', start);
        // The last entry has no ';' after it. Its end becomes map.size(), start then goes one past
        // that and the loop stops; an empty map takes this path once and succeeds.
        if (end == std::string::npos) end = map.size();
        const std::string text = map.substr(start, end - start);
        start = end + 1;
        if (text.empty()) continue;  // "C=a.img;" and ";;" are harmless
        VolumeMapEntry entry;
        if (!ParseVolumeMapEntry(text, entry, message)) return kErrorInvalidParameter;
        const uint32_t error = AddImage(entry, message);
        // Entries before the failing one stay mapped.
        if (error != kErrorSuccess) return error;
    }
    return kErrorSuccess;
}

void MappedDriveSource::AddVolume(char letter, VolumeFactory factory, std::u16string label, uint32_t driveType,
                                  std::u16string fileSystem) {
    letter = UpperLetter(letter);
    Drive drive{letter, driveType, std::move(label), std::move(fileSystem), std::move(factory)};
    // Replacing in place keeps the list sorted and each letter unique.
    if (Drive* existing = Find(letter)) {
        *existing = std::move(drive);
        return;
    }
    // Inserting before the first greater letter keeps the order: E goes between C and F.
    drives_.insert(std::upper_bound(drives_.begin(), drives_.end(), letter,
                                    [](char l, const Drive& d) { return l < d.letter; }),
                   std::move(drive));
}

MappedDriveSource::Drive* MappedDriveSource::Find(char letter) {
    letter = UpperLetter(letter);
    for (Drive& drive : drives_)
        if (drive.letter == letter) return &drive;
    return nullptr;
}

MappedDriveSource::Drive* MappedDriveSource::FindRoot(const char16_t* root) {
    // Units above 0x7F are refused because the cast to char below would cut them: U+0143 would
    // turn into 0x43, 'C'.
    if (root == nullptr || root[0] == 0 || root[0] > 0x7F || root[1] != u':') return nullptr;
    return Find(char(root[0]));
}

uint32_t MappedDriveSource::LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) {
    // Four units a drive: letter, colon, backslash, zero. C and D make 8, so the buffer must hold
    // 9 with the closing zero; with no drives it must hold 1.
    const uint32_t units = uint32_t(4 * drives_.size());
    if (buffer == nullptr || bufferUnits < units + 1) return units + 1;  // the size needed, as Win32 says
    uint32_t at = 0;
    for (const Drive& drive : drives_) {
        buffer[at++] = char16_t(drive.letter);
        buffer[at++] = u':';
        buffer[at++] = u'\\';
        buffer[at++] = 0;
    }
    buffer[at] = 0;
    return units;
}

uint32_t MappedDriveSource::DriveType(const char16_t* root) {
    const Drive* drive = FindRoot(root);
    return drive ? drive->driveType : kDriveNoRootDir;
}

bool MappedDriveSource::VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits,
                                          char16_t* fileSystemName, uint32_t fileSystemNameUnits) {
    const Drive* drive = FindRoot(root);
    // Checked before anything is written, so a failed call leaves both buffers alone. "NTFS" needs
    // 5 units with its zero.
    if (drive == nullptr || fileSystemName == nullptr || fileSystemNameUnits <= drive->fileSystem.size())
        return false;
    if (label != nullptr && labelUnits > 0) {
        const size_t units = std::min<size_t>(drive->label.size(), labelUnits - 1);
        std::copy_n(drive->label.data(), units, label);
        label[units] = 0;
    }
    std::copy_n(drive->fileSystem.data(), drive->fileSystem.size(), fileSystemName);
    fileSystemName[drive->fileSystem.size()] = 0;
    return true;
}

std::unique_ptr<VolumeDevice> MappedDriveSource::OpenVolume(char letter, uint32_t& error) {
    Drive* drive = Find(letter);
    if (drive == nullptr) {
        error = kErrorFileNotFound;
        return nullptr;
    }
    error = kErrorSuccess;
    std::unique_ptr<VolumeDevice> device = drive->factory(error);
    // A factory may return null without setting a code; the caller still gets an error.
    if (device == nullptr && error == kErrorSuccess) error = kErrorFileNotFound;
    return device;
}
