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
// damaged, when given, tells whether records of a volume could not be read;
// changed, when given, whether the index now differs from the saved one.
std::string CatchUpLoadedIndex(bool* damaged = nullptr, bool* changed = nullptr);

// When the file was last written, as ISO 8601 UTC; "" when there is none.
std::string FileWrittenAt(const std::string& path);

struct VolumeIndexRun;
// What `lumidex index` and `search --volume --db DIR` do: discover the given
// volumes, load the saved pair when it is current for them and catch it up
// with their journals, or else (nothing saved, unusable, or stale: an image
// changed, a journal re-created or passed) scan them and save the new index
// there. note tells on stderr what was done and why; damaged whether
// records of a volume could not be read. false with a message when no
// index could be had, or, with mustSave, when it could not be saved.
bool RefreshIndex(const std::string& folder, VolumeIndexRun& run, bool mustSave, std::string& note, bool& damaged,
                  std::string& message);
