// --db DIR: where `lumidex` keeps the saved index pair (the program keeps it
// on drive C; the command keeps it wherever it is told).
#pragma once

#include <string>

// Creates the folder when needed and makes it the index folder.
bool UseIndexFolder(const std::string& folder, std::string& message);
// Saves the index in memory (after a scan) there. message tells what was
// written, or why nothing was.
bool SaveIndexToFolder(const std::string& folder, std::string& message);
// Loads the saved pair from there, as the program does at start (the volumes
// given with --volume decide whether it is current). message tells the
// outcome; false when there was no usable index.
bool LoadIndexFromFolder(const std::string& folder, std::string& message);
