// SPDX-License-Identifier: Apache-2.0
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

// A call that a signal may cut short is made again.
template <typename Call>
auto Retried(Call call) {
    // Repeats the call only while it returns a negative value with errno EINTR. Any success or any
    // other failure returns at once, which suits calls that signal failure with -1.
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace

// Loops until the locked descriptor is the file the path names. Each pass opens the file, creating
// it exclusively when asked, then waits for flock, then compares the device and inode of the
// descriptor with those of the path. For example, if another program renames a new file over the
// path during the wait, fstat gives the old inode and stat the new one, so the old descriptor is
// closed and the next pass opens the new file.
TLockedFile::TLockedFile(const QString& path, TCreate create) {
    const QByteArray name = path.toLocal8Bit();
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC;
    for (;;) {
        // O_EXCL tells a file made here from one that was there.
        mCreated = false;
        if (create == TCreate::WhenMissing) {
            mFd = Retried([&] { return ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666); });
            // When the file already exists, O_EXCL fails and mFd stays negative, so the plain open
            // below is tried.
            mCreated = mFd >= 0;
        }
        if (mFd < 0) mFd = Retried([&] { return ::open(name.constData(), flags); });
        if (mFd < 0) {
            mError = errno;
            return;
        }
        // Without LOCK_NB this blocks until every other holder has closed its descriptor.
        if (Retried([&] { return ::flock(mFd, LOCK_EX); }) != 0) {
            mError = errno;
            ::close(mFd);
            mFd = -1;
            return;
        }
        // The file may have been replaced while this waited for its lock: the lock must be
        // on the file the path names now.
        struct stat held {
        }, named{};
        // A failed stat also retries, for example when the path was removed meanwhile. On the next
        // pass, Never then fails with the open's errno, while WhenMissing makes the file again.
        if (::fstat(mFd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return;
        ::close(mFd);
        mFd = -1;
    }
}

TLockedFile::~TLockedFile() {
    if (mFd >= 0) ::close(mFd);
}

namespace {

void StatOf(const struct stat& st, TFileStat& stat) {
    stat.Device = quint64(st.st_dev);
    stat.Inode = quint64(st.st_ino);
    stat.Size = qint64(st.st_size);
    stat.Regular = S_ISREG(st.st_mode);
}

}  // namespace

bool TLockedFile::Stat(TFileStat& stat) const {
    struct stat st {};
    if (::fstat(mFd, &st) != 0) return false;
    StatOf(st, stat);
    return true;
}

bool StatPath(const QString& path, TFileStat& stat) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    StatOf(st, stat);
    return true;
}

// Continues after short reads until all `count` bytes are in. A zero return, meaning the file
// ended first, counts as failure.
bool TLockedFile::ReadAt(qint64 offset, char* buffer, qint64 count) const {
    while (count > 0) {
        const ssize_t n = Retried([&] { return ::pread(mFd, buffer, size_t(count), offset); });
        if (n <= 0) return false;
        buffer += n;
        offset += n;
        count -= n;
    }
    return true;
}

// O_APPEND puts each write at the file's end; a short write is continued from where it stopped.
bool TLockedFile::WriteAll(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = Retried([&] { return ::write(mFd, data, size_t(left)); });
        if (n < 0) return false;
        data += n;
        left -= n;
    }
    return true;
}

bool TLockedFile::Truncate(qint64 size) {
    return Retried([&] { return ::ftruncate(mFd, off_t(size)); }) == 0;
}

bool TLockedFile::Sync() {
    return Retried([&] { return ::fsync(mFd); }) == 0;
}

// A new entry is durable only once its folder is synced. errno is saved across close so the caller
// sees the fsync result, not the close result.
bool SyncFolderOf(const QString& path) {
    const QByteArray dir = QFileInfo(path).absolutePath().toLocal8Bit();
    const int fd =
        Retried([&] { return ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    const bool ok = Retried([&] { return ::fsync(fd); }) == 0;
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return ok;
}

// LOCK_NB makes this fail at once instead of waiting for the holder.
bool TryLockExclusive(int handle) {
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

QString SystemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Inode, modification time in seconds and nanoseconds, and size. For example, inode 12, time 3 s
// plus 500 ns, and 42 bytes give "12:3.500:42;". A replaced file changes the inode, and an edit
// changes the time or size. A missing path gives "-".
QByteArray PathMarks(const QString& path) {
    struct stat st {};
    if (::stat(qPrintable(path), &st) != 0) return "-";
    return QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ';';
}
