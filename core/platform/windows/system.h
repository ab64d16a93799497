// SPDX-License-Identifier: Apache-2.0
// What the Windows forms of this layer share: text as the API takes it, errors as errno
// codes, and the lock that every whole-file lock here is.
#pragma once

#include <windows.h>

#include <string>

// UTF-8, as this layer's callers hold text, to and from the API's UTF-16.
std::wstring WideText(const std::string& text);
std::string Utf8Text(const std::wstring& text);

// The errno code of the same meaning as a Windows error code; EIO for the rest.
int ErrnoOf(DWORD error);
// For a call that failed: errno is set from GetLastError(), and false returned.
bool FailedWithLastError();

// Every share mode: other programs may read the file, wait for its lock, and replace it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An exclusive lock that stands for the whole file, for this handle, waiting for it or not; false
// with EBUSY when another holder has it and `wait` is false. The system drops it when the handle is
// closed or its process ends.
bool LockWholeFile(HANDLE file, bool wait);
