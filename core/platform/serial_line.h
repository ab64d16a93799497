// SPDX-License-Identifier: Apache-2.0
// What QSerialPort does not tell of a serial line, and what it does not keep apart.
#pragma once

#include <memory>
#include <string>

#include "core/platform/native_handle.h"

// The device a port name stands for. POSIX: a platform name is under /dev ("ttyUSB0" ->
// "/dev/ttyUSB0"); a path is kept as given. Windows: a name is in the device namespace
// ("COM12" -> "\\.\COM12", which COM10 and above need); a name already there is kept.
std::string PortDevicePath(const std::string& name);

// The device is there now (an adapter may come and go). POSIX: its path names a file;
// Windows: the system knows the device's name.
bool PortPresent(const std::string& device);

// Bytes written to the open line `port` that the driver still holds, not yet sent by the
// UART; -1 when the system cannot say.
int QueuedOutputBytes(TNativeHandle port);

// One program's hold on a serial line, so that two stations reaching one device by two names
// never both write to it, and a second station is told "busy" before it touches the line.
//
// POSIX: two exclusive flock(2)s, first on a lock file in /run/lock named by the device's
// number, which keeps our programs apart without opening the device (every open raises DTR
// and RTS, which may reset a board another station is burning) and whatever name reaches it
// (a link, its target, a name another adapter has taken over); then on the device itself, as
// other serial tools take it. Root passes the driver's own exclusive mode, not these.
//
// Windows: a COM port opened without sharing is already one program's, so the claim does not
// open the device (its open would shut out the station's own). It adds the lock file,
// %ProgramData%\Vardo\port-COM12.lock, named by the port as Windows spells it without
// "\\.\" ("COM12" for "com12" and "\\.\COM12") and shared by every user: a second station
// gets EBUSY, which is "another station has it", where the port's own refusal would be
// ERROR_ACCESS_DENIED, the words of a missing right.
//
// Let go when destroyed.
class TLineClaim {
  public:
    // The claim on the device at `path`; null, with `error` set to an errno code, when it
    // cannot be opened or another holds it (EBUSY).
    static std::unique_ptr<TLineClaim> Take(const std::string& path, int* error);
    ~TLineClaim();
    TLineClaim(const TLineClaim&) = delete;
    TLineClaim& operator=(const TLineClaim&) = delete;

  private:
    TLineClaim(TNativeHandle lockFile, TNativeHandle device)
        : mLockFile(lockFile), mDevice(device) {}
    TNativeHandle mLockFile;  // none where there is no lock folder
    TNativeHandle mDevice;    // POSIX only
};
