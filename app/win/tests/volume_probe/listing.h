// Listings to compare, one line per object as `lumidex list` prints them:
// recno<TAB>parent recno<TAB>D|F<TAB>path (directories end in "\", the root
// is its own parent, extensions as the index keeps them).
#pragma once

#include <string>
#include <vector>

#include "standin_volume.h"

// What the index holds now.
std::vector<std::string> IndexListing();
// What the stand-in volume holds, under a letter.
std::vector<std::string> StandinListing(const StandinVolume& volume, char letter);
// Lines of a text file (a `lumidex list` output), without "\r".
std::vector<std::string> FileLines(const std::string& path);
// The lines one listing has and the other lacks, a few of each, for a message.
std::string ListingDifference(std::vector<std::string> expected, std::vector<std::string> actual);
