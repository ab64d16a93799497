// SPDX-License-Identifier: Apache-2.0
// The programs' saved settings, a key at a time, under the registry's full key paths
// ("HKEY_CURRENT_USER\Software\Vardo\Stations"). On Windows they are the registry's own
// keys; elsewhere they live in the settings file that takes its place (TSettingsFile).
#pragma once

#include <QString>
#include <functional>

#include "core/link/registry_file.h"

// Where the system, and virtual-port tools, list the serial ports: one value a port.
extern const char* const kSerialCommKey;

class TSettingsStore {
  public:
    // Joins a root and a sub-path into a full key path:
    // ("HKEY_LOCAL_MACHINE", "\\SOFTWARE\\Selvik") -> "HKEY_LOCAL_MACHINE\\SOFTWARE\\Selvik".
    static QString KeyPath(const QString& root, const QString& subPath);
    // Where the settings are, for a message: the settings file, or the registry.
    static QString Location();
    // What moves when the key's values change: the same bytes while nothing has.
    static QByteArray Marks(const QString& path);

    enum class TRead {
        Found,    // `key` holds the key's values
        Missing,  // no such key
        Failed,   // the store cannot be read (a file that cannot be parsed, a key refused)
    };
    TRead ReadKey(const QString& path, TRegKey* key) const;
    // Applies `change` to the key's current values, the key made when missing, and saves
    // them; every other key and value is left as it is. False when the store cannot be read
    // or written: the file is then as it was; of the registry, a part may have been set.
    bool ModifyKey(const QString& path, const std::function<void(TRegKey&)>& change);
};
