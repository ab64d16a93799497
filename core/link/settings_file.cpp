// SPDX-License-Identifier: Apache-2.0
#include "core/link/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// How long Modify waits for another process or instance holding the lock file before it gives up
// and returns false.
constexpr int kLockWaitMs = 5000;
}

// Only builds the path; the folder is not created here, because Modify makes it before taking the
// lock.
QString TSettingsFile::DefaultPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + "/Vardo/registry.reg";
}

TSettingsFile::TSettingsFile(QString filePath) : mPath(std::move(filePath)) {}

// On failure `out` is left as it was, since it is assigned only after a successful parse.
bool TSettingsFile::Read(TRegistryFile& out) const {
    QFile file(mPath);
    if (!file.exists()) {
        out = TRegistryFile();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) return false;
    auto parsed = TRegistryFile::Parse(file.readAll());
    if (!parsed) return false;
    out = *parsed;
    return true;
}

// The steps must run in this order. The folder must exist before the lock file can be made. The
// file is read only once the lock is held, so another holder's write is never overwritten by stale
// content. QSaveFile writes to a temporary file that only commit renames over the path, so every
// early return leaves the old file in place.
bool TSettingsFile::Modify(const std::function<void(TRegistryFile&)>& change) {
    if (!QDir().mkpath(QFileInfo(mPath).absolutePath())) return false;
    QLockFile lock(mPath + ".lock");
    if (!lock.tryLock(kLockWaitMs)) return false;
    TRegistryFile content;
    if (!Read(content)) return false;
    change(content);
    QSaveFile save(mPath);
    if (!save.open(QIODevice::WriteOnly)) return false;
    save.write(content.Serialize());
    return save.commit();
}
