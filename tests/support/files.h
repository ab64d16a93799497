// Files that tests make in their own folders.
#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path`, replacing what was there; the path, for use in arguments.
QString WriteFile(const QString& path, const QByteArray& bytes);
