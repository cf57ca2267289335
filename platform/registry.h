// The registry as the companion export uses it: keys under
// HKEY_CURRENT_USER and REG_DWORD values. Every call returns 0 or the
// system error code (kErrorFileNotFound for a key that is not there).
//
// Win32: RegOpenKeyExW / RegCreateKeyExW / RegSetValueExW / RegCloseKey.
// Elsewhere an in-memory registry (platform/fake_registry.h) that tests
// prepare and read.
#pragma once

#include <cstdint>

struct RegistryKeyHandle;  // an HKEY on Win32
using RegistryKey = RegistryKeyHandle*;

// parent null: HKEY_CURRENT_USER. Opens an existing key for reading and
// writing; out stays null on failure.
uint32_t OpenRegistryKey(RegistryKey parent, const char16_t* path, RegistryKey& out);
// Creates the key, or opens it when it is there already.
uint32_t CreateRegistryKey(RegistryKey parent, const char16_t* path, RegistryKey& out);
uint32_t SetRegistryDword(RegistryKey key, const char16_t* name, uint32_t value);
// Closes a key and sets it to null; a null key is left alone.
void CloseRegistryKey(RegistryKey& key);
