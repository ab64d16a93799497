// SPDX-License-Identifier: Apache-2.0
#include "core/platform/windows/system.h"

#include <cerrno>

namespace {

// Windows' byte-range locks are mandatory: a lock over a file's bytes would make every other
// program's read of them fail, the record file opened in a spreadsheet among them. This byte
// lies past the end of any real file, so a lock on it keeps lockers apart and no reader out.
constexpr DWORD kLockByteLow = 0xFFFFFFFE;
constexpr DWORD kLockByteHigh = 0x7FFFFFFF;

struct TErrorMeaning {
    DWORD Windows;
    int Errno;
};

constexpr TErrorMeaning kErrorMeanings[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_BUSY, EBUSY},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_INVALID_HANDLE, EBADF},
};

}  // namespace

std::wstring WideText(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8Text(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

int ErrnoOf(DWORD error) {
    for (const TErrorMeaning& meaning : kErrorMeanings)
        if (meaning.Windows == error) return meaning.Errno;
    return EIO;
}

bool FailedWithLastError() {
    errno = ErrnoOf(GetLastError());
    return false;
}

bool LockWholeFile(HANDLE file, bool wait) {
    OVERLAPPED at{};
    at.Offset = kLockByteLow;
    at.OffsetHigh = kLockByteHigh;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return LockFileEx(file, flags, 0, 1, 0, &at) || FailedWithLastError();
}
