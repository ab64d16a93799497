// SPDX-License-Identifier: Apache-2.0
#include "core/link/port_path.h"

QString PortPath(const QString& name) {
    const bool path = name.startsWith('/') || name.startsWith("./") || name.startsWith("../");
    return path ? name : "/dev/" + name;
}
