// SPDX-License-Identifier: Apache-2.0
#include "core/platform/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/files.h"

namespace {

// Shared by every user, cleared at boot.
constexpr const char* kLockFolder = "/run/lock";

// An exclusive lock on `fd`, or -1 with errno EBUSY (closing it) when another has one.
int Locked(int fd) {
    if (TryLockExclusive(fd)) return fd;
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return -1;
}

// The lock file, made when missing; -1 where it can be neither opened nor made (no lock
// folder). Read-only is enough for flock, so a file another user made serves everyone; it is
// opened without O_CREAT, which a sticky folder refuses for another's file even to root.
int OpenLockFile(const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    for (;;) {
        const int fd = ::open(name.c_str(), kFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        const int made = ::open(name.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (made >= 0 || errno != EEXIST) return made;  // else another made it just now
    }
}

}  // namespace

std::string PortDevicePath(const std::string& name) {
    const auto startsWith = [&](const char* head) { return name.rfind(head, 0) == 0; };
    const bool path = startsWith("/") || startsWith("./") || startsWith("../");
    return path ? name : "/dev/" + name;
}

bool PortPresent(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0;
}

int QueuedOutputBytes(TNativeHandle port) {
    int queued = 0;
    return ioctl(port, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

std::unique_ptr<TLineClaim> TLineClaim::Take(const std::string& path, int* error) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) {
        *error = errno;
        return nullptr;
    }
    int lockFile = -1;
    if (S_ISCHR(device.st_mode)) {
        const std::string lockName = std::string(kLockFolder) + "/vardo-tty-" +
                                     std::to_string(major(device.st_rdev)) + "-" +
                                     std::to_string(minor(device.st_rdev));
        const int fd = OpenLockFile(lockName);
        if (fd >= 0 && (lockFile = Locked(fd)) < 0) {
            *error = errno;
            return nullptr;
        }
    }
    // Non-blocking, so a modem line without carrier does not hold the open; no controlling
    // terminal; not inherited by a program this one starts.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
