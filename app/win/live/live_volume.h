// The volume of lumidex-live.exe: an in-memory NTFS volume built from a
// file of changes, one a line (UTF-8, fields separated by tabs, paths
// relative to the volume's root with '\'):
//
//   dir PATH            a new directory
//   file PATH [SIZE]    a new file (SIZE bytes of data, 0 by default)
//   delete PATH         a file or an empty directory goes
//   rename PATH NEWPATH rename and move in one
//   bulk PATH COUNT     COUNT new files "bulk N.dat" in the directory PATH
//                       (a volume whose scan lasts long enough to close
//                       the window during it)
//
// The in-memory volume writes the journal records of each change as NTFS
// does, with times and USNs from its own clock, so the same lines in the
// same order always give the same journal: a restart that replays the file
// meets the journal position its saved index holds, and the lines added
// while the program was not running reach it through the catch-up.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/memory_volume/memory_volume.h"

class LiveVolume {
public:
    LiveVolume();
    std::shared_ptr<MemoryVolume> Volume() const { return volume_; }

    // Applies every complete line of the file that was not applied yet.
    // Returns how many failed (a path that does not resolve, an unknown
    // operation); each failure is told on stderr.
    int ApplyNewLines(const std::wstring& changesFile);
    // Applies one line as the file's lines are (the window's Delete and F2
    // come this way); false when it fails.
    bool Apply(const std::string& line);

private:
    bool ApplyLine(const std::string& line);
    uint64_t Find(const std::u16string& path) const;
    uint64_t ParentOf(const std::u16string& path, std::u16string& name) const;

    std::shared_ptr<MemoryVolume> volume_;
    std::map<std::u16string, uint64_t> references_;  // path -> reference; "" is the root
    std::mutex lock_;  // the poller and the window thread both apply lines
    uint64_t appliedBytes_ = 0;  // of the file, up to the end of the last complete line
};
