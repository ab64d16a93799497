// SPDX-License-Identifier: Apache-2.0
#include "core/station/image_snapshot.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {

// readAll() returns whatever it managed to read, so only the device's error state, checked
// afterwards, tells a short read from a whole one.
std::optional<QByteArray> ReadAll(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QString("cannot read the image %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = QString("cannot read the image %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// Existence, type and size are checked before reading, so a file too large for the address range
// is never loaded. Emptiness is judged from the bytes actually read, and the hash is taken once
// over them.
std::optional<TImageSnapshot> TImageSnapshot::Load(const QString& path, QString* error) {
    const QFileInfo info(path);
    QString problem;
    if (!info.exists())
        problem = QString("the image %1 does not exist").arg(path);
    else if (info.isDir())
        problem = QString("the image %1 is a directory").arg(path);
    else if (info.size() > kMaxImageBytes)
        problem = QString("the image %1 is larger than %2 bytes").arg(path).arg(kMaxImageBytes);
    if (!problem.isEmpty()) {
        if (error) *error = problem;
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = ReadAll(path, error);
    if (!bytes) return std::nullopt;
    if (bytes->isEmpty()) {
        if (error) *error = QString("the image %1 is empty").arg(path);
        return std::nullopt;
    }
    TImageSnapshot image;
    image.Path = path;
    image.Bytes = *bytes;
    image.Sha256 = QCryptographicHash::hash(image.Bytes, QCryptographicHash::Sha256);
    return image;
}

// The whole file is read again and compared byte for byte. A read that fails counts as a change.
bool TImageSnapshot::ChangedOnDisk() const {
    const std::optional<QByteArray> now = ReadAll(Path, nullptr);
    return !now || *now != Bytes;
}

// For example, offset 4096 and count 2048 on a 5000-byte image give 6144 > 5000, so the call
// returns false. A read is never partial, and the referenced snapshot must outlive this source.
bool TSnapshotSource::ReadAt(qint64 offset, char* buffer, qint64 count) {
    if (offset < 0 || count < 0 || offset + count > mImage.Bytes.size()) return false;
    std::memcpy(buffer, mImage.Bytes.constData() + offset, size_t(count));
    return true;
}
