// The volumes a saved index was made of, kept beside the index pair (the
// file "volumes" in the index folder), so that a later `lumidex search`
// without --volume can check the index against them and rescan what
// changed. Each entry is a "LETTER=IMAGE[,LABEL]" as given, with IMAGE made
// absolute; entries end with NUL, so any path can be held.
#pragma once

#include <string>
#include <vector>

// The entry with a relative IMAGE made absolute against the working folder.
std::string AbsoluteVolumeEntry(const std::string& entry);

// Replaces the folder's list whole (a temporary file renamed into place).
// false with a message when it cannot be written.
bool SaveVolumeList(const std::string& folder, const std::vector<std::string>& entries, std::string& message);
// The folder's list; false when there is none (an index saved by
// `lumidex scan --db`) or it cannot be read.
bool LoadVolumeList(const std::string& folder, std::vector<std::string>& entries);
