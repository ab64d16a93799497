#include "core/platform/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPort>
#include <cerrno>

#include "core/platform/files.h"

int QueuedOutputBytes(const QSerialPort& port) {
    int queued = 0;
    return ioctl(port.handle(), TIOCOUTQ, &queued) == 0 ? queued : -1;
}

std::unique_ptr<TLineClaim> TLineClaim::Take(const QString& path, int* error) {
    // Non-blocking, so a modem line without carrier does not hold the open; no controlling
    // terminal; not inherited by a program this one starts.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    if (!TryLockExclusive(fd)) {
        *error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TLineClaim>(new TLineClaim(fd));
}

TLineClaim::~TLineClaim() {
    ::close(mFd);
}
