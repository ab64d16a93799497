// SPDX-License-Identifier: Apache-2.0
// Keys of the Windows registry, named by their full path as the settings store names them
// ("HKEY_CURRENT_USER\Software\Vardo\Stations"; the root compared without regard to case,
// as the registry compares everything).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRegistryValue {
    enum class TType { String, Number, Other };
    std::string Name;  // "" for the key's default value
    TType Type = TType::String;
    std::string Text;          // String: UTF-8
    std::uint32_t Number = 0;  // Number: a DWORD
};

enum class TRegistryRead {
    Found,    // `values` holds the key's values, in the registry's order
    Missing,  // no such key
    Failed,   // errno says why
};
TRegistryRead ReadRegistryKey(const std::string& path, std::vector<TRegistryValue>* values);

// Creates the key when missing, opened with full access, sets `values` (a value of type
// Other is not written) and deletes the values named in `removed`; false with errno set at
// the first that fails.
bool WriteRegistryKey(const std::string& path, const std::vector<TRegistryValue>& values,
                      const std::vector<std::string>& removed);

// What moves when the key's values change: its last write time; "-" for a missing key.
std::string RegistryKeyMarks(const std::string& path);
