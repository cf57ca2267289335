/*
 * Opens, creates, writes and closes registry keys through an opaque handle, in which null stands
 * for HKEY_CURRENT_USER. Opening and creating set out to null first and fill it only on success;
 * results are the registry calls' own codes, 0 for success. A key obtained here is given back with
 * CloseRegistryKey.
 */
#include <windows.h>

#include "platform/registry.h"

namespace {

HKEY Native(RegistryKey key) { return key ? reinterpret_cast<HKEY>(key) : HKEY_CURRENT_USER; }
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

uint32_t OpenRegistryKey(RegistryKey parent, const char16_t* path, RegistryKey& out) {
    out = nullptr;
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExW(Native(parent), Wide(path), 0, KEY_READ | KEY_WRITE, &key);
    if (result != ERROR_SUCCESS) return static_cast<uint32_t>(result);
    out = reinterpret_cast<RegistryKey>(key);
    return 0;
}

// Opens the key if it exists already, and creates missing parents on the way.
uint32_t CreateRegistryKey(RegistryKey parent, const char16_t* path, RegistryKey& out) {
    out = nullptr;
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExW(Native(parent), Wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return static_cast<uint32_t>(result);
    out = reinterpret_cast<RegistryKey>(key);
    return 0;
}

uint32_t SetRegistryDword(RegistryKey key, const char16_t* name, uint32_t value) {
    const DWORD data = value;
    return static_cast<uint32_t>(
        RegSetValueExW(Native(key), Wide(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data));
}

void CloseRegistryKey(RegistryKey& key) {
    if (!key) return;
    RegCloseKey(reinterpret_cast<HKEY>(key));
    // Cleared so that a second close does nothing; to the other functions the variable now means
    // HKEY_CURRENT_USER.
    key = nullptr;
}
