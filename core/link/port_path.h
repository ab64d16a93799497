// SPDX-License-Identifier: Apache-2.0
// Where a port name is in the file system, as the serial port itself finds it.
#pragma once

#include <QString>

// The path of a port name: a platform name (ttyUSB0) is under /dev; paths are kept as given.
QString PortPath(const QString& name);
