// SPDX-License-Identifier: Apache-2.0
#include "core/platform/files.h"

#include <io.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/windows/system.h"

namespace {

bool StatOf(HANDLE file, TFileStat& stat) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return FailedWithLastError();
    stat.Device = info.dwVolumeSerialNumber;
    stat.Inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stat.Size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stat.Regular =
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileType(file) == FILE_TYPE_DISK;
    return true;
}

// The file or folder at `path`, opened only to ask what it is.
HANDLE OpenToLook(const std::string& path) {
    return CreateFileW(WideText(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE OpenForAppend(const std::string& path, DWORD disposition) {
    return CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TLockedFile::TLockedFile(const std::string& path, TCreate create) : mHandle(INVALID_HANDLE_VALUE) {
    for (;;) {
        // CREATE_NEW tells a file made here from one that was there.
        mCreated = false;
        if (create == TCreate::WhenMissing) {
            mHandle = OpenForAppend(path, CREATE_NEW);
            mCreated = mHandle != INVALID_HANDLE_VALUE;
        }
        if (mHandle == INVALID_HANDLE_VALUE) mHandle = OpenForAppend(path, OPEN_EXISTING);
        if (mHandle == INVALID_HANDLE_VALUE) {
            mError = ErrnoOf(GetLastError());
            return;
        }
        if (!LockWholeFile(mHandle, true)) {
            mError = errno;
            CloseHandle(mHandle);
            mHandle = INVALID_HANDLE_VALUE;
            return;
        }
        // The file may have been replaced while this waited for its lock: the lock must be
        // on the file the path names now.
        TFileStat held, named;
        if (Stat(held) && StatPath(path, named) && held.Device == named.Device &&
            held.Inode == named.Inode)
            return;
        CloseHandle(mHandle);
        mHandle = INVALID_HANDLE_VALUE;
    }
}

TLockedFile::~TLockedFile() {
    if (IsOpen()) CloseHandle(mHandle);
}

bool TLockedFile::IsOpen() const {
    return mHandle != INVALID_HANDLE_VALUE;
}

bool TLockedFile::Stat(TFileStat& stat) const {
    return StatOf(mHandle, stat);
}

bool StatPath(const std::string& path, TFileStat& stat) {
    const HANDLE file = OpenToLook(path);
    if (file == INVALID_HANDLE_VALUE) return FailedWithLastError();
    const bool ok = StatOf(file, stat);
    const int cause = errno;
    CloseHandle(file);
    errno = cause;
    return ok;
}

bool TLockedFile::ReadAt(std::int64_t offset, char* buffer, std::int64_t count) const {
    while (count > 0) {
        // On a handle opened for plain I/O the offset given here is where the read starts.
        OVERLAPPED at{};
        at.Offset = DWORD(std::uint64_t(offset));
        at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
        DWORD read = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(count, MAXDWORD));
        if (!ReadFile(mHandle, buffer, want, &read, &at) && GetLastError() != ERROR_HANDLE_EOF)
            return FailedWithLastError();
        if (read == 0) {
            errno = EIO;
            return false;
        }
        buffer += read;
        offset += read;
        count -= read;
    }
    return true;
}

bool TLockedFile::WriteAll(const char* data, std::int64_t count) {
    // The lock is held, so the end found here is still the end when the bytes land.
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(mHandle, none, nullptr, FILE_END)) return FailedWithLastError();
    while (count > 0) {
        DWORD written = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(count, MAXDWORD));
        if (!WriteFile(mHandle, data, want, &written, nullptr)) return FailedWithLastError();
        data += written;
        count -= written;
    }
    return true;
}

bool TLockedFile::Truncate(std::int64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return (SetFilePointerEx(mHandle, at, nullptr, FILE_BEGIN) && SetEndOfFile(mHandle)) ||
           FailedWithLastError();
}

bool TLockedFile::Sync() {
    return FlushFileBuffers(mHandle) || FailedWithLastError();
}

bool SyncFolderOf(const std::string&) {
    // NTFS puts a new file's folder entry in its own journal, and Windows gives an ordinary
    // user no call that flushes a folder: the entry is as safe as the system makes it.
    return true;
}

bool TryLockExclusive(int fd) {
    // The descriptor is the C library's that Qt opened it with: Qt's kits and this program
    // share one runtime.
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return LockWholeFile(file, false);
}

std::string PathMarks(const std::string& path) {
    const HANDLE file = OpenToLook(path);
    if (file == INVALID_HANDLE_VALUE) return "-";
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok) return "-";
    const auto join = [](DWORD high, DWORD low) {
        return std::to_string((std::uint64_t(high) << 32) | low);
    };
    return join(info.nFileIndexHigh, info.nFileIndexLow) + ':' +
           join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) + ':' +
           join(info.nFileSizeHigh, info.nFileSizeLow) + ';';
}
