#include "core/platform/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPort>
#include <cerrno>

#include "core/platform/files.h"

namespace {

// Shared by every user, cleared at boot.
constexpr const char* kLockFolder = "/run/lock";

// An exclusive lock on `fd`, or -1 with errno EBUSY (closing it) when another has one.
int Locked(int fd) {
    if (TryLockExclusive(fd)) return fd;
    const int cause = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    errno = cause;
    return -1;
}

}  // namespace

int QueuedOutputBytes(const QSerialPort& port) {
    int queued = 0;
    return ioctl(port.handle(), TIOCOUTQ, &queued) == 0 ? queued : -1;
}

std::unique_ptr<TLineClaim> TLineClaim::Take(const QString& path, int* error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat device {};
    if (::stat(name.constData(), &device) != 0) {
        *error = errno;
        return nullptr;
    }
    int lockFile = -1;
    if (S_ISCHR(device.st_mode)) {
        const QByteArray lockName = QByteArray(kLockFolder) + "/vardo-tty-" +
                                    QByteArray::number(major(device.st_rdev)) + "-" +
                                    QByteArray::number(minor(device.st_rdev));
        // Read-only is enough for flock, so a file another user made serves everyone.
        const int fd =
            ::open(lockName.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 && (lockFile = Locked(fd)) < 0) {
            *error = errno;
            return nullptr;
        }
    }
    // Non-blocking, so a modem line without carrier does not hold the open; no controlling
    // terminal; not inherited by a program this one starts.
    int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) fd = Locked(fd);
    if (fd < 0) {
        *error = errno;
        if (lockFile >= 0) ::close(lockFile);
        return nullptr;
    }
    return std::unique_ptr<TLineClaim>(new TLineClaim(lockFile, fd));
}

TLineClaim::~TLineClaim() {
    ::close(mDevice);
    if (mLockFile >= 0) ::close(mLockFile);
}
