// SPDX-License-Identifier: Apache-2.0
#include "core/link/port_path.h"

#include "core/platform/serial_line.h"

QString PortPath(const QString& name) {
    // toStdString hands the name to the platform helper as UTF-8.
    return QString::fromStdString(PortDevicePath(name.toStdString()));
}
