// What QSerialPort does not tell of a serial line, and what it does not keep apart.
#pragma once

#include <QString>
#include <memory>

class QSerialPort;

// Bytes written to the line that the driver still holds, not yet sent by the UART; -1 when
// the system cannot say.
int QueuedOutputBytes(const QSerialPort& port);

// One program's hold on a serial line: an exclusive flock(2) on the device itself, so that
// two stations reaching one device by two names (a link and its target, or a name another
// adapter has taken over) never both write to it. Root passes the driver's own exclusive
// mode, so this is the only thing that keeps them apart there. Let go when destroyed.
class TLineClaim {
  public:
    // The claim on the device at `path`, taken before anything touches the line; null, with
    // `error` set to the system's code, when it cannot be opened or another holds it (EBUSY).
    static std::unique_ptr<TLineClaim> Take(const QString& path, int* error);
    ~TLineClaim();
    TLineClaim(const TLineClaim&) = delete;
    TLineClaim& operator=(const TLineClaim&) = delete;

  private:
    explicit TLineClaim(int fd) : mFd(fd) {}
    int mFd;
};
