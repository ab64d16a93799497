// SPDX-License-Identifier: Apache-2.0
#include "core/protocol/firmware_file.h"

#include "core/platform/files.h"

bool TFirmwareFile::Open(const QString& fileName) {
    Close();
    mFile.setFileName(fileName);
    // Unbuffered: every sending reads the block from the file itself, not from a cache.
    if (!mFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    if (!TryLockExclusive(mFile.handle())) {
        mFile.close();
        return false;
    }
    return true;
}

void TFirmwareFile::Close() {
    // Closing the descriptor releases the lock.
    if (mFile.isOpen()) mFile.close();
}

bool TFirmwareFile::ReadAt(qint64 offset, char* buffer, qint64 count) {
    return mFile.seek(offset) && mFile.read(buffer, count) == count;
}
