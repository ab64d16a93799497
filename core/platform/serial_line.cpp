// SPDX-License-Identifier: Apache-2.0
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

// The lock file, made when missing; -1 where it can be neither opened nor made (no lock
// folder). Read-only is enough for flock, so a file another user made serves everyone; it is
// opened without O_CREAT, which a sticky folder refuses for another's file even to root.
int OpenLockFile(const QByteArray& name) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    for (;;) {
        const int fd = ::open(name.constData(), kFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        const int made = ::open(name.constData(), kFlags | O_CREAT | O_EXCL, 0644);
        if (made >= 0 || errno != EEXIST) return made;  // else another made it just now
    }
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
        const int fd = OpenLockFile(lockName);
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
