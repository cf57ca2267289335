// What `lumidex scan` and `lumidex list` share: serve the --volume images
// under their letters, discover them as the program does, and build the
// index with ScanVolumes.
#pragma once

#include <string>
#include <vector>

#include "index/records.h"
#include "index/volume_scan.h"

struct VolumeIndexRun {
    std::vector<char> letters;  // as given, in order
    ScanReport report;
    double seconds = 0;         // the scan alone
};

// Adds the image of one "--volume LETTER=IMAGE[,LABEL]" argument. false
// with a message when the entry is malformed, the image cannot be read or
// is not NTFS; `usage` tells a malformed entry (exit 2) from a bad image
// (exit 1).
bool AddVolumeArgument(const std::string& text, VolumeIndexRun& run, std::string& message, bool& usage);

// Discovers the added volumes and scans them. false with a message when a
// volume could not be opened.
bool BuildIndexFromVolumes(VolumeIndexRun& run, std::string& message);

// Full paths as the program builds them, UTF-8: "C:\Windows\" for a
// directory, "C:\Windows\notepad.exe" for a file.
std::string DirectoryPathUtf8(const DirRecord* directory);
std::string FilePathUtf8(const FileRecord* file);
