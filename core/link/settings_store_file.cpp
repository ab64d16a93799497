// SPDX-License-Identifier: Apache-2.0
// The store where there is no registry: the settings file.
#include "core/base/system_text.h"
#include "core/link/settings_file.h"
#include "core/link/settings_store.h"
#include "core/platform/files.h"

QString TSettingsStore::Location() {
    return TSettingsFile::DefaultPath();
}

// The path is ignored: the one settings file holds every key, so a change to any key moves the
// marks of all of them.
QByteArray TSettingsStore::Marks(const QString&) {
    return QByteArray::fromStdString(PathMarks(SystemPath(TSettingsFile::DefaultPath())));
}

TSettingsStore::TRead TSettingsStore::ReadKey(const QString& path, TRegKey* key) const {
    TRegistryFile file;
    // Each call rereads and reparses the whole file from disk. A file that exists but cannot be
    // parsed gives Failed, not Missing.
    if (!TSettingsFile().Read(file)) return TRead::Failed;
    const TRegKey* found = file.FindKey(path);
    if (!found) return TRead::Missing;
    *key = *found;
    return TRead::Found;
}

bool TSettingsStore::ModifyKey(const QString& path, const std::function<void(TRegKey&)>& change) {
    // CreateKey adds the key before `change` runs, which is how a missing key gets made.
    return TSettingsFile().Modify([&](TRegistryFile& file) { change(file.CreateKey(path)); });
}
