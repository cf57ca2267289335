// The NTFS fixtures of the details tests: the image make_details_fixture.py
// makes (with its manifest and sleuthkit's dump of its $MFT) and the
// Windows 10 image of the shared fixtures, unpacked. Both are cached in the
// build directory and made under a lock, since test programs run in
// parallel.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace details_fixture {

// These paths are put between single quotes in shell commands, so neither directory may have a
// single quote in its name.
inline const std::string kFixtureDir = std::string(LUMIDEX_BINARY_DIR) + "/fixtures/details";
inline const std::string kScript = std::string(LUMIDEX_SOURCE_DIR) + "/filters/tests/make_details_fixture.py";
inline const std::string kWindowsGz = std::string(LUMIDEX_SOURCE_DIR) + "/../shared/fixtures/real/win10-ptrn-disk.raw.gz";
// Counted in sectors because icat's -o option takes its offset that way.
constexpr uint64_t kWindowsPartitionSector = 128;

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
// False when either file is missing, so a first build and a stale file take the same path. Equal
// times count as newer, since st_mtime holds whole seconds.
inline bool NewerThan(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_mtime >= sb.st_mtime;
}

// Test programs run in parallel (one per test case), so the fixtures are
// made under a lock and reused while newer than what makes them.
class FixtureLock {
public:
    // The directory has to exist first, as O_CREAT makes only the file. flock then waits until the
    // other test program lets go.
    FixtureLock() {
        Run("mkdir -p '" + kFixtureDir + "'");
        fd_ = open((kFixtureDir + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    // Closing the descriptor releases the lock. The kernel does the same when a program dies, so a
    // leftover .lock file blocks nobody.
    ~FixtureLock() {
        if (fd_ >= 0) close(fd_);
    }
    static int Run(const std::string& command) { return std::system(command.c_str()); }

private:
    int fd_ = -1;
};

// An empty skipReason means the files are ready to use; otherwise it says why the test cannot run.
struct Fixture {
    std::string image, mft, manifest, skipReason;
};

// The static initializer runs once per process, so later calls return the same result, a failure
// included, without taking the lock again.
inline const Fixture& MadeImage() {
    static Fixture fixture = [] {
        Fixture f{kFixtureDir + "/details.img", kFixtureDir + "/details.mft", kFixtureDir + "/details.manifest", ""};
        FixtureLock lock;
        if (!NewerThan(f.manifest, kScript) || !NewerThan(f.mft, f.manifest)) {
            // With the old manifest gone, a script that stops before writing a new one leaves the
            // fixture stale, and the next program tries again.
            std::remove(f.manifest.c_str());
            const int rc = FixtureLock::Run("python3 '" + kScript + "' '" + f.image + "' '" + f.manifest + "'");
            // std::system returns a wait status, so the exit code has to be extracted. Code 77 is
            // the script's way to report missing prerequisites rather than a failure.
            if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
                f.skipReason = WIFEXITED(rc) && WEXITSTATUS(rc) == 77
                                   ? "making the NTFS fixture needs root, /dev/fuse, mkntfs and ntfs-3g"
                                   : "make_details_fixture.py failed";
                return f;
            }
            // Record 0 of an NTFS volume is the $MFT itself.
            if (FixtureLock::Run("icat '" + f.image + "' 0 > '" + f.mft + "'") != 0) f.skipReason = "icat failed";
        }
        return f;
    }();
    return fixture;
}

inline const Fixture& WindowsImage() {
    static Fixture fixture = [] {
        Fixture f{kFixtureDir + "/win10-ptrn-disk.raw", kFixtureDir + "/win10.mft", "", ""};
        if (!Exists(kWindowsGz)) {
            f.skipReason = "no " + kWindowsGz;
            return f;
        }
        FixtureLock lock;
        if (!NewerThan(f.image, kWindowsGz)) {
            // Unpacking to .part and renaming afterwards means an interrupted gzip never leaves a
            // truncated file under the final name, where its fresh time would make it look valid.
            if (FixtureLock::Run("gzip -dc '" + kWindowsGz + "' > '" + f.image + ".part' && mv '" + f.image +
                                 ".part' '" + f.image + "'") != 0) {
                f.skipReason = "could not unpack the Windows image";
                return f;
            }
        }
        if (!NewerThan(f.mft, f.image) &&
            FixtureLock::Run("icat -o " + std::to_string(kWindowsPartitionSector) + " '" + f.image + "' 0 > '" +
                             f.mft + "'") != 0)
            f.skipReason = "icat failed";
        return f;
    }();
    return fixture;
}

// The times stand as created, modified, accessed, while ReadFileDetails takes its pointers as
// created, accessed, modified.
struct ManifestEntry {
    uint32_t record;
    std::string kind, path;
    bool hasTimes = false;
    uint64_t created = 0, modified = 0, accessed = 0;
};

// One entry per line, with tab-separated record, kind, path and times. A file that cannot be
// opened gives an empty list; a line that does not start with a number makes std::stoul throw.
inline std::vector<ManifestEntry> ReadManifest(const std::string& path) {
    std::vector<ManifestEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        ManifestEntry e;
        std::string record, times;
        std::getline(fields, record, '\t');
        std::getline(fields, e.kind, '\t');
        std::getline(fields, e.path, '\t');
        std::getline(fields, times, '\t');
        e.record = uint32_t(std::stoul(record));
        unsigned long long c, m, a;
        // "10,20,30" sets all three times; anything that yields fewer numbers leaves hasTimes
        // false and the times 0.
        if (std::sscanf(times.c_str(), "%llu,%llu,%llu", &c, &m, &a) == 3) {
            e.hasTimes = true;
            e.created = c;
            e.modified = m;
            e.accessed = a;
        }
        entries.push_back(e);
    }
    return entries;
}

}  // namespace details_fixture
