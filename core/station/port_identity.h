// SPDX-License-Identifier: Apache-2.0
// Port names as every program takes them: platform names (ttyUSB0), absolute paths, and
// symbolic links such as /dev/serial/by-id/...
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/link/port_path.h"

// The device a port name stands for: platform names under /dev, links resolved; two names
// with the same identity are the same port.
QString PortIdentity(const QString& name);

// A name the system keeps for an adapter however it is numbered: /dev/serial/by-id/...
// carries its USB serial number, /dev/serial/by-path/... the hub socket it is plugged into.
struct TStableName {
    QString Path;    // the link
    QString Device;  // what it points to now, resolved
};

constexpr const char* kStableNameFolders[] = {"/dev/serial/by-id", "/dev/serial/by-path"};

// The stable names there are now, by-id names before by-path ones.
QList<TStableName> StableNames();
// The ports to offer, each port's stable names before its platform name, so that a station
// is bound to the adapter rather than to the number it has today.
QStringList OfferedPorts(const QStringList& ports, const QList<TStableName>& stable,
                         const std::function<QString(const QString&)>& identity = PortIdentity);
