// --db DIR: where `lumidex` keeps the saved index pair (the program keeps it
// on drive C; the command keeps it wherever it is told).
#pragma once

#include <string>

// Makes the folder the index folder; create: make it when it is missing
// (a save). False with a message when it is no folder.
bool UseIndexFolder(const std::string& folder, bool create, std::string& message);
// Saves the index in memory (after a scan) there. message tells what was
// written, or why nothing was.
bool SaveIndexToFolder(const std::string& folder, std::string& message);
// Loads the saved pair from there, as the program does at start (the volumes
// given with --volume decide whether it is current). message tells the
// outcome; false when there was no usable index.
bool LoadIndexFromFolder(const std::string& folder, std::string& message);

// After a load, as the program does at start: every volume's journal is
// read from the saved position to its end and applied (a volume whose
// journal lost changes is rescanned). Nothing happens without volumes or
// for a stale index kept as it is. Returns what it did, for stderr;
// damaged, when given, tells whether records of a volume could not be read.
std::string CatchUpLoadedIndex(bool* damaged = nullptr);

struct VolumeIndexRun;
// What `lumidex search --db DIR` does instead of a scan, as the program does
// at start: discover the given volumes (without scanning them), load the
// saved pair, and only when there is no usable one scan the volumes and
// save the new index there for the next run. A loaded index is caught up
// with the journals first. false with a message when
// neither gave an index. note tells what happened (for stderr).
bool LoadOrScanVolumes(const std::string& folder, VolumeIndexRun& run, std::string& note, std::string& message);
