// SPDX-License-Identifier: Apache-2.0
// What the system calls an open file, device or event: a descriptor on POSIX, a HANDLE on
// Windows (the type QSerialPort::handle() gives on each).
#pragma once

#ifdef _WIN32
using TNativeHandle = void*;
#else
using TNativeHandle = int;
#endif
