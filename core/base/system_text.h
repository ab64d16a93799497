// SPDX-License-Identifier: Apache-2.0
// Qt's text to and from the platform layer's: paths as the system takes them, and the
// system's words for an error code.
#pragma once

#include <QString>
#include <string>

// The file system's bytes on POSIX; UTF-8 with Windows' separators on Windows.
std::string SystemPath(const QString& path);
// E.g. "No such file or directory".
QString SystemErrorText(int error);
