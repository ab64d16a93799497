// SPDX-License-Identifier: Apache-2.0
#include "core/link/settings_store.h"

const char* const kSerialCommKey = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Strips every leading and trailing backslash, so a sub-path of "\\" or "" gives the root alone.
QString TSettingsStore::KeyPath(const QString& root, const QString& subPath) {
    QString sub = subPath;
    while (sub.startsWith('\\')) sub.remove(0, 1);
    while (sub.endsWith('\\')) sub.chop(1);
    return sub.isEmpty() ? root : root + '\\' + sub;
}
