// The in-memory registry behind platform/registry.h off Windows: the keys
// under HKEY_CURRENT_USER and their REG_DWORD values, which tests prepare
// and read back. Paths are written as on Windows ("Software\Brenvik") and,
// as there, compared without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empties the registry (no key at all) and lifts every denial.
void ResetFakeRegistry();
// Creates the key and every missing key above it.
void AddFakeRegistryKey(const std::u16string& path);
bool FakeRegistryKeyExists(const std::u16string& path);
// False when the key or the value is not there.
bool ReadFakeRegistryDword(const std::u16string& path, const std::u16string& name, uint32_t& value);
// Every value of every key.
size_t FakeRegistryValueCount();
// Opening or creating the key, or creating one below it, fails with
// "access denied" from now on, as for a key the user may not write.
void DenyFakeRegistryKey(const std::u16string& path);
