/*
 * Answers drive queries from a list of in-memory drives, as a system drive API would. Roots and
 * letters go through DriveOf, which looks only at the first character and ignores its case, so "c"
 * and "C:" find the same entry. Opening a volume also counts the attempt in opens_, which
 * OpenCount reads back.
 */
#include "platform/memory_volume/memory_drive_source.h"

namespace {

// Copies a text with its zero into at most units units; false when it does
// not fit.
bool CopyText(const std::u16string& text, char16_t* out, uint32_t units) {
    if (!out || text.size() + 1 > units) return false;
    text.copy(out, text.size());
    out[text.size()] = 0;
    return true;
}

char UpperLetter(char16_t c) { return c >= u'a' && c <= u'z' ? char(c - 0x20) : char(c); }

}  // namespace

const MemoryDrive* MemoryDriveSource::DriveOf(const char16_t* root) const {
    if (!root || !root[0]) return nullptr;
    for (const MemoryDrive& d : drives_)
        if (UpperLetter(root[0]) == UpperLetter(char16_t(d.letter))) return &d;
    return nullptr;
}

uint32_t MemoryDriveSource::LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) {
    // Four units a drive, as in "C:\" and its zero, plus the zero that ends the list: two drives
    // need 9.
    const uint32_t needed = uint32_t(drives_.size()) * 4 + 1;
    // As GetLogicalDriveStringsW: too small a buffer gets nothing and the
    // size it would need.
    if (!buffer || bufferUnits < needed) return needed;
    uint32_t at = 0;
    for (const MemoryDrive& d : drives_) {
        buffer[at++] = char16_t(d.letter);
        buffer[at++] = u':';
        buffer[at++] = u'\\';
        buffer[at++] = 0;
    }
    buffer[at] = 0;
    // The final zero is not counted, so two drives give 8 here, against the 9 asked for above.
    return at;
}

uint32_t MemoryDriveSource::DriveType(const char16_t* root) {
    const MemoryDrive* d = DriveOf(root);
    return d ? d->driveType : kDriveNoRootDir;
}

bool MemoryDriveSource::VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits,
                                          char16_t* fileSystemName, uint32_t fileSystemNameUnits) {
    const MemoryDrive* d = DriveOf(root);
    if (!d || d->volumeInformationFails) return false;
    return CopyText(d->label, label, labelUnits) && CopyText(d->fileSystem, fileSystemName, fileSystemNameUnits);
}

std::unique_ptr<VolumeDevice> MemoryDriveSource::OpenVolume(char letter, uint32_t& error) {
    // Attempts count even when the open then fails, and under the letter's exact case, unlike
    // DriveOf.
    for (auto& count : opens_)
        if (count.first == letter) ++count.second;
    if (OpenCount(letter) == 0) opens_.push_back({letter, 1});
    const MemoryDrive* d = DriveOf(std::u16string(1, char16_t(letter)).c_str());
    if (!d) {
        error = kErrorFileNotFound;
        return nullptr;
    }
    // A set openError wins even when the drive has a volume.
    if (d->openError != 0 || !d->volume) {
        error = d->openError ? d->openError : kErrorFileNotFound;
        return nullptr;
    }
    error = 0;
    return std::make_unique<SharedMemoryVolumeDevice>(d->volume);
}

uint32_t MemoryDriveSource::OpenCount(char letter) const {
    for (const auto& count : opens_)
        if (count.first == letter) return count.second;
    return 0;
}
