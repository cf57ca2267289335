// Directory listings from opendir/readdir. Like FindFirstFileW, the list
// holds "." and "..", and a symbolic link shows as a reparse point (with
// the directory flag when it leads to a directory), never as its target.
#include <dirent.h>
#include <sys/stat.h>

#include "platform/directory_listing.h"
#include "platform/local_time.h"
#include "platform/ntfs_controls.h"
#include "platform/text_encoding.h"

namespace {

// Turns every backslash into "/", so "a\b" is opened as "a/b".
std::string UnixPath(const std::u16string& directory) {
    std::string path = Utf16ToUtf8(directory);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// File times count 100 ns ticks, so 1500 ns adds 15 ticks and any remainder below 100 ns is
// dropped. A negative tv_sec wraps in the unsigned sum and lands below the epoch constant as it
// should.
uint64_t FileTimeOf(const struct timespec& t) {
    return kFileTimeUnixEpoch + uint64_t(t.tv_sec) * kFileTimeSecond + uint64_t(t.tv_nsec) / 100;
}

// What handle_ points to once Start has succeeded; the destructor closes dir and frees the struct.
struct Listing {
    DIR* dir = nullptr;
    std::string path;  // ends with "/"
};

bool Read(Listing& listing, DirectoryEntry& entry) {
    const struct dirent* d = readdir(listing.dir);
    if (!d) return false;
    entry = DirectoryEntry{};
    entry.name = Utf8ToUtf16(d->d_name);
    const std::string full = listing.path + d->d_name;
    struct stat info;
    // lstat looks at the link itself, which the S_ISLNK test below depends on. An entry that
    // cannot be examined, perhaps deleted since readdir, is still listed by name.
    if (lstat(full.c_str(), &info) != 0) {
        entry.attributes = kFileAttributeNormal;
        return true;
    }
    if (S_ISLNK(info.st_mode)) {
        struct stat target;
        entry.attributes = kFileAttributeReparsePoint;
        entry.reparseTag = kReparseTagSymlink;
        // stat follows the link; for a dangling one it fails and the entry stays a plain reparse
        // point.
        if (stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) entry.attributes |= kFileAttributeDirectory;
        entry.lastWriteTime = FileTimeOf(info.st_mtim);
        return true;  // a link has no size of its own here, as on Windows
    }
    entry.attributes = S_ISDIR(info.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
    entry.lastWriteTime = FileTimeOf(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        const uint64_t size = uint64_t(info.st_size);
        // The size is split into 32-bit halves: 5 GiB (0x140000000) gives 1 here and 0x40000000
        // below.
        entry.sizeHigh = static_cast<uint32_t>(size >> 32);
        entry.sizeLow = static_cast<uint32_t>(size);
    }
    return true;
}

}  // namespace

DirectoryListing::~DirectoryListing() {
    auto* listing = static_cast<Listing*>(handle_);
    if (!listing) return;
    closedir(listing->dir);
    delete listing;
}

bool DirectoryListing::Start(const std::u16string& directory, DirectoryEntry& entry) {
    entry = DirectoryEntry{};
    std::string path = UnixPath(directory);
    // This has to come before path.back(), which is undefined on an empty string.
    if (path.empty()) return false;
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    // Read appends entry names directly to this path, so it must end in exactly the slash added
    // here or already present.
    if (path.back() != '/') path += '/';
    auto* listing = new Listing{dir, path};
    handle_ = listing;
    return Read(*listing, entry);
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
    auto* listing = static_cast<Listing*>(handle_);
    return listing && Read(*listing, entry);
}

// Device and inode together identify a directory. stat follows links, so a link and its target
// compare equal; out is left alone on failure.
bool ReadDirectoryIdentity(const std::u16string& directory, DirectoryIdentity& out) {
    const std::string path = UnixPath(directory);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return false;
    out.volume = uint64_t(info.st_dev);
    out.fileIndex = uint64_t(info.st_ino);
    return true;
}
