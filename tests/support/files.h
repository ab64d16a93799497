// SPDX-License-Identifier: Apache-2.0
// Files that tests make in their own folders.
#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path`, replacing what was there; the path, for use in arguments.
QString WriteFile(const QString& path, const QByteArray& bytes);
// Adds `bytes` at the end of `path`, as a program that was cut short would have left them.
void AppendFile(const QString& path, const QByteArray& bytes);
// The file's bytes; "(unreadable)" when it cannot be read, which no test expects.
QByteArray ReadFile(const QString& path);
