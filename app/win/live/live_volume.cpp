/*
 * Turns tab-separated text lines into changes to an in-memory volume. Lines come from a growing
 * file, read on from the last applied byte, or singly from a caller; both ways take the same lock
 * before the shared line handler runs. A map from path to file reference, with the root under the
 * empty path, lets later lines name objects that earlier ones made, so it is updated only after
 * the volume has accepted a change.
 */
#include "live_volume.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/text_encoding.h"

namespace {

// Gives at least one field, even for an empty line, so the caller may read the first unchecked.
// Two tabs in a row give an empty field between them.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The whole file; empty when it cannot be read (not there yet).
std::string ReadWhole(const std::wstring& path) {
    // Sharing everything lets another process keep the file open and append to it during the read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

}  // namespace

LiveVolume::LiveVolume() : volume_(std::make_shared<MemoryVolume>()) {
    references_[u""] = MemoryVolume::RootReference();
}

// Zero means the path is unknown; callers test for it before they touch the volume.
uint64_t LiveVolume::Find(const std::u16string& path) const {
    const auto found = references_.find(path);
    return found == references_.end() ? 0 : found->second;
}

uint64_t LiveVolume::ParentOf(const std::u16string& path, std::u16string& name) const {
    // "Music\a.mp3" gives the name "a.mp3" and looks up "Music"; "Music" alone has the root as its
    // parent. A path ending in a backslash leaves the name empty, which callers refuse.
    const size_t slash = path.find_last_of(u'\\');
    name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    return Find(slash == std::u16string::npos ? std::u16string() : path.substr(0, slash));
}

bool LiveVolume::ApplyLine(const std::string& line) {
    const std::vector<std::string> f = Fields(line);
    const std::string& op = f[0];
    const std::u16string path = f.size() > 1 ? Utf8ToUtf16(f[1]) : std::u16string();
    std::u16string name;
    if ((op == "dir" || op == "file") && f.size() >= 2) {
        const uint64_t parent = ParentOf(path, name);
        if (!parent || name.empty() || Find(path)) return false;
        const uint64_t reference = op == "dir" ? volume_->MakeDirectory(parent, name) : volume_->MakeFile(parent, name);
        if (!reference) return false;
        if (op == "file" && f.size() >= 3) volume_->SetDataSize(reference, std::strtoull(f[2].c_str(), nullptr, 10));
        references_[path] = reference;
        return true;
    }
    if (op == "bulk" && f.size() == 3) {
        const uint64_t parent = Find(path);
        if (!parent) return false;
        const unsigned long long count = std::strtoull(f[2].c_str(), nullptr, 10);
        // A count of 3 makes "bulk 0.dat" to "bulk 2.dat".
        for (unsigned long long i = 0; i < count; ++i)
            if (!volume_->MakeFile(parent, Utf8ToUtf16("bulk " + std::to_string(i) + ".dat"))) return false;
        return true;  // the files are not looked up by path
    }
    if (op == "delete" && f.size() == 2) {
        const uint64_t reference = Find(path);
        // The empty path is refused because it would find the root.
        if (!reference || path.empty() || volume_->Delete(reference) != 0) return false;
        references_.erase(path);
        return true;
    }
    if (op == "rename" && f.size() == 3) {
        const std::u16string target = Utf8ToUtf16(f[2]);
        const uint64_t reference = Find(path);
        const uint64_t parent = ParentOf(target, name);
        if (!reference || path.empty() || !parent || name.empty() || Find(target)) return false;
        if (volume_->Rename(reference, parent, name) != 0) return false;
        // The object and everything below it answer to the new path.
        std::map<std::u16string, uint64_t> moved;
        for (auto it = references_.begin(); it != references_.end();) {
            const std::u16string& p = it->first;
            // The backslash test keeps siblings out: renaming "a" to "b" turns "a\x" into "b\x"
            // but leaves "ab" alone.
            if (p == path || (p.size() > path.size() && p.compare(0, path.size(), path) == 0 && p[path.size()] == u'\\')) {
                moved[target + p.substr(path.size())] = it->second;
                it = references_.erase(it);
            } else {
                ++it;
            }
        }
        references_.merge(moved);
        return true;
    }
    return false;
}

bool LiveVolume::Apply(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    return ApplyLine(line);
}

int LiveVolume::ApplyNewLines(const std::wstring& changesFile) {
    // Read before the lock is taken, so that a caller of Apply does not wait for the disk.
    const std::string bytes = ReadWhole(changesFile);
    std::lock_guard<std::mutex> hold(lock_);
    int failures = 0;
    while (appliedBytes_ < bytes.size()) {
        const size_t end = bytes.find('\n', appliedBytes_);
        if (end == std::string::npos) break;  // a line still being written
        std::string line = bytes.substr(appliedBytes_, end - appliedBytes_);
        // Moved on before the line is applied, so a line that fails is reported once and not tried
        // again. With "dir", a tab, "A", a newline and then "fi", the offset becomes 6 and "fi"
        // waits for its own newline.
        appliedBytes_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!ApplyLine(line)) {
            std::fprintf(stderr, "lumidex-live: change not applied: %s\n", line.c_str());
            ++failures;
        }
    }
    return failures;
}
