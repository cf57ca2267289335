// The in-memory registry: a map from folded key path to the key's values.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/fake_registry.h"
#include "platform/ntfs_controls.h"
#include "platform/registry.h"

// Holds a path, not a pointer into the map, so a handle outliving ResetFakeRegistry simply finds
// no key.
struct RegistryKeyHandle {
    std::u16string path;  // folded
};

namespace {

// Guards both containers below. IsDenied and AddWithParents use them without locking, so their
// callers must already hold it; the mutex is not recursive.
std::mutex registryLock;
// Both the outer key paths and the inner value names are folded, so every lookup must fold its
// text first.
std::map<std::u16string, std::map<std::u16string, uint32_t>> keys;
std::set<std::u16string> denied;

// Only ASCII letters are folded: "Software\App" becomes "software\app", while accented letters
// keep their case.
std::u16string Folded(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    return text;
}

// A null parent makes the path start at the root, and a null path means the parent itself. Parent
// "software" with "App" gives "software\app".
std::u16string Join(RegistryKey parent, const char16_t* path) {
    const std::u16string tail = Folded(path ? path : u"");
    if (!parent) return tail;
    if (tail.empty()) return parent->path;
    return parent->path.empty() ? tail : parent->path + u"\\" + tail;
}

// Denied when the key itself or one above it is.
bool IsDenied(const std::u16string& path) {
    // The backslash test keeps the match on whole names: denying "a\b" covers "a\b\c" but not
    // "a\bc".
    for (const std::u16string& d : denied)
        if (path == d || (path.size() > d.size() && path.compare(0, d.size(), d) == 0 && path[d.size()] == u'\\'))
            return true;
    return false;
}

// For "a\b\c" this adds "a", then "a\b", then the full path. operator[] leaves keys that already
// exist, and their values, untouched.
void AddWithParents(const std::u16string& path) {
    for (size_t at = path.find(u'\\'); at != std::u16string::npos; at = path.find(u'\\', at + 1))
        keys[path.substr(0, at)];
    keys[path];
}

}  // namespace

uint32_t OpenRegistryKey(RegistryKey parent, const char16_t* path, RegistryKey& out) {
    std::lock_guard<std::mutex> lock(registryLock);
    out = nullptr;
    const std::u16string full = Join(parent, path);
    // Tested before existence, so a denied key that was never created still answers access denied.
    if (IsDenied(full)) return kErrorAccessDenied;
    if (!keys.count(full)) return kErrorFileNotFound;
    // The caller owns the handle and releases it with CloseRegistryKey.
    out = new RegistryKeyHandle{full};
    return 0;
}

// Creating a key that exists just opens it with its values kept. A denied path returns before any
// parent is added.
uint32_t CreateRegistryKey(RegistryKey parent, const char16_t* path, RegistryKey& out) {
    std::lock_guard<std::mutex> lock(registryLock);
    out = nullptr;
    const std::u16string full = Join(parent, path);
    if (IsDenied(full)) return kErrorAccessDenied;
    AddWithParents(full);
    out = new RegistryKeyHandle{full};
    return 0;
}

uint32_t SetRegistryDword(RegistryKey key, const char16_t* name, uint32_t value) {
    std::lock_guard<std::mutex> lock(registryLock);
    if (!key) return kErrorInvalidHandle;
    // Uses find rather than operator[], so writing through an old handle cannot bring back a key
    // removed by a reset. Denials are not consulted: they act only when a key is opened or
    // created.
    auto found = keys.find(key->path);
    if (found == keys.end()) return kErrorFileNotFound;
    found->second[Folded(name ? name : u"")] = value;
    return 0;
}

// Needs no lock, as it touches only the handle; a null key is harmless, and clearing it makes a
// second call harmless too.
void CloseRegistryKey(RegistryKey& key) {
    delete key;
    key = nullptr;
}

// Lifts denials as well as removing keys, but open handles still have to be closed by their
// owners.
void ResetFakeRegistry() {
    std::lock_guard<std::mutex> lock(registryLock);
    keys.clear();
    denied.clear();
}

void AddFakeRegistryKey(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(registryLock);
    AddWithParents(Folded(path));
}

bool FakeRegistryKeyExists(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(registryLock);
    return keys.count(Folded(path)) != 0;
}

// False covers both a missing key and a missing value, and value is then left unchanged.
bool ReadFakeRegistryDword(const std::u16string& path, const std::u16string& name, uint32_t& value) {
    std::lock_guard<std::mutex> lock(registryLock);
    auto key = keys.find(Folded(path));
    if (key == keys.end()) return false;
    auto found = key->second.find(Folded(name));
    if (found == key->second.end()) return false;
    value = found->second;
    return true;
}

size_t FakeRegistryValueCount() {
    std::lock_guard<std::mutex> lock(registryLock);
    size_t count = 0;
    for (const auto& [path, values] : keys) count += values.size();
    return count;
}

// The key need not exist, and handles already open go on working.
void DenyFakeRegistryKey(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(registryLock);
    denied.insert(Folded(path));
}
