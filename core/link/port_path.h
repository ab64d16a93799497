// SPDX-License-Identifier: Apache-2.0
// Where a port name is, as the serial port itself finds it.
#pragma once

#include <QString>

// The device path of a port name as the system spells it: "ttyUSB0" is /dev/ttyUSB0 on
// Linux, "COM12" is \\.\COM12 on Windows; a path is kept as given.
QString PortPath(const QString& name);
