// SPDX-License-Identifier: Apache-2.0
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A call that a signal may cut short is made again.
template <typename Call>
auto Retried(Call call) {
    // Repeats the call only while it fails with errno EINTR; every other result returns at once.
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

void StatOf(const struct stat& st, TFileStat& stat) {
    stat.Device = std::uint64_t(st.st_dev);
    stat.Inode = std::uint64_t(st.st_ino);
    stat.Size = std::int64_t(st.st_size);
    stat.Regular = S_ISREG(st.st_mode);
}

// Everything before the last slash: "a/b" gives "a", "/b" gives "/", and a bare "b" gives the
// current folder ".".
std::string FolderOf(const std::string& path) {
    const auto cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

// Each pass opens the file, creating it exclusively when asked, waits for the lock, then checks
// that the locked file is still the one at the path. If the file was replaced or removed
// meanwhile, the descriptor is closed and the loop opens the path again.
TLockedFile::TLockedFile(const std::string& path, TCreate create) : mHandle(-1) {
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC;
    for (;;) {
        // O_EXCL tells a file made here from one that was there.
        mCreated = false;
        if (create == TCreate::WhenMissing) {
            // The 0666 mode is further narrowed by the process umask.
            mHandle = Retried([&] { return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); });
            mCreated = mHandle >= 0;
        }
        if (mHandle < 0) mHandle = Retried([&] { return ::open(path.c_str(), flags); });
        if (mHandle < 0) {
            mError = errno;
            return;
        }
        if (Retried([&] { return ::flock(mHandle, LOCK_EX); }) != 0) {
            mError = errno;
            ::close(mHandle);
            mHandle = -1;
            return;
        }
        // The file may have been replaced while this waited for its lock: the lock must be
        // on the file the path names now.
        TFileStat held, named;
        // If either stat fails, or the device or inode differ, the lock is on a file the path no
        // longer names.
        if (Stat(held) && StatPath(path, named) && held.Device == named.Device &&
            held.Inode == named.Inode)
            return;
        ::close(mHandle);
        mHandle = -1;
    }
}

TLockedFile::~TLockedFile() {
    if (mHandle >= 0) ::close(mHandle);
}

bool TLockedFile::IsOpen() const {
    return mHandle >= 0;
}

bool TLockedFile::Stat(TFileStat& stat) const {
    struct stat st {};
    if (::fstat(mHandle, &st) != 0) return false;
    StatOf(st, stat);
    return true;
}

bool StatPath(const std::string& path, TFileStat& stat) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    StatOf(st, stat);
    return true;
}

// Continues after short reads. A zero return means the file ended before `count` bytes were read;
// pread sets no errno then, so EIO is set here.
bool TLockedFile::ReadAt(std::int64_t offset, char* buffer, std::int64_t count) const {
    while (count > 0) {
        const ssize_t n = Retried([&] { return ::pread(mHandle, buffer, size_t(count), offset); });
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        buffer += n;
        offset += n;
        count -= n;
    }
    return true;
}

// O_APPEND puts every write at the file's end; a short write is continued with what is left.
bool TLockedFile::WriteAll(const char* data, std::int64_t count) {
    while (count > 0) {
        const ssize_t n = Retried([&] { return ::write(mHandle, data, size_t(count)); });
        if (n < 0) return false;
        data += n;
        count -= n;
    }
    return true;
}

bool TLockedFile::Truncate(std::int64_t size) {
    return Retried([&] { return ::ftruncate(mHandle, off_t(size)); }) == 0;
}

bool TLockedFile::Sync() {
    return Retried([&] { return ::fsync(mHandle); }) == 0;
}

// The folder comes from the path's text alone, so a bare name syncs the current folder. errno is
// kept across close so the caller sees the fsync error.
bool SyncFolderOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    const int fd =
        Retried([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    const bool ok = Retried([&] { return ::fsync(fd); }) == 0;
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return ok;
}

// flock reports a lock held elsewhere as EWOULDBLOCK, which is mapped to EBUSY; other errors pass
// through unchanged.
bool TryLockExclusive(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return false;
}

// Inode, modification time in seconds and nanoseconds, and size. For example, inode 12, time 3 s
// plus 500 ns, and 42 bytes give "12:3.500:42;". A missing path gives "-".
std::string PathMarks(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_ino) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_size) + ';';
}
