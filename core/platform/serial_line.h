// SPDX-License-Identifier: Apache-2.0
// What QSerialPort does not tell of a serial line, and what it does not keep apart.
#pragma once

#include <QString>
#include <memory>

class QSerialPort;

// Bytes written to the line that the driver still holds, not yet sent by the UART; -1 when
// the system cannot say.
int QueuedOutputBytes(const QSerialPort& port);

// One program's hold on a serial line, so that two stations reaching one device by two names
// (a link and its target, or a name another adapter has taken over) never both write to it;
// root passes the driver's own exclusive mode. Two exclusive flock(2)s: first on a lock file
// named by the device's number, which keeps our programs apart without opening the device
// (every open raises DTR and RTS, which may reset a board another station is burning); then
// on the device itself, as other serial tools take it. Let go when destroyed.
class TLineClaim {
  public:
    // The claim on the device at `path`; null, with `error` set to the system's code, when it
    // cannot be opened or another holds it (EBUSY).
    static std::unique_ptr<TLineClaim> Take(const QString& path, int* error);
    ~TLineClaim();
    TLineClaim(const TLineClaim&) = delete;
    TLineClaim& operator=(const TLineClaim&) = delete;

  private:
    TLineClaim(int lockFile, int device) : mLockFile(lockFile), mDevice(device) {}
    int mLockFile;  // -1 where there is no lock folder
    int mDevice;
};
