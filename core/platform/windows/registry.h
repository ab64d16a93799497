// SPDX-License-Identifier: Apache-2.0
// Keys of the Windows registry, named by their full path as the settings store names them
// ("HKEY_CURRENT_USER\Software\Vardo\Stations"; the root, like every name here, compared
// without regard to case, as the registry compares them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TRegistryValue {
    enum class TType {
        String,  // REG_SZ
        Number,  // REG_DWORD
        Other,   // any other type, REG_EXPAND_SZ among them: read, never written
    };
    std::string Name;  // "" for the key's default value
    TType Type = TType::String;
    std::string Text;          // String: UTF-8
    std::uint32_t Number = 0;  // Number
};

enum class TRegistryRead {
    Found,    // `values` holds the key's values, in the registry's order
    Missing,  // no such key
    Failed,   // errno says why
};
// The values as they are now, even while another program changes them.
TRegistryRead ReadRegistryKey(const std::string& path, std::vector<TRegistryValue>* values);

// Changes the key in one step as far as our programs see it: under a lock they all take, it
// reads the key (none for a missing one), lets `change` edit its values, makes the key when
// missing and writes what changed: each value set or altered, each one gone deleted; a
// value of type Other is kept as it stands unless `change` removed it. False, with errno
// set, when the key cannot be read or written (a part may have been written then).
bool ChangeRegistryKey(const std::string& path,
                       const std::function<void(std::vector<TRegistryValue>&)>& change);

// What moves when the key's values change; "-" for a missing key.
std::string RegistryKeyMarks(const std::string& path);
