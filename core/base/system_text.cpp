// SPDX-License-Identifier: Apache-2.0
#include "core/base/system_text.h"

#include <QDir>
#include <QFile>

#include "core/platform/system_error.h"

std::string SystemPath(const QString& path) {
#ifdef Q_OS_WIN
    // On Windows the path gets backslashes and is passed as UTF-8.
    return QDir::toNativeSeparators(path).toStdString();
#else
    // Elsewhere Qt's file-name encoding gives the bytes the file system expects.
    return QFile::encodeName(path).toStdString();
#endif
}

QString SystemErrorText(int error) {
    // The system's message is decoded as local 8-bit text.
    return QString::fromLocal8Bit(SystemErrorMessage(error).c_str());
}
