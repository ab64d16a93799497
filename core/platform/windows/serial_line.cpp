// SPDX-License-Identifier: Apache-2.0
#include "core/platform/serial_line.h"

#include <cerrno>
#include <cstring>

#include "core/platform/windows/system.h"

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// The port as Windows spells it, without "\\.\" and in capitals ("COM12"), in characters a
// file name may hold.
std::string PortKey(const std::string& path) {
    std::string key =
        path.rfind(kDevicePrefix, 0) == 0 ? path.substr(std::strlen(kDevicePrefix)) : path;
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c == '\\' || c == '/' || c == ':') c = '_';
    }
    return key;
}

// The lock file of a port, in a folder every user of the machine shares; empty where there
// is none.
std::wstring LockFileName(const std::string& path) {
    wchar_t base[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::wstring folder = std::wstring(base, length) + L"\\Vardo";
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return {};
    return folder + L"\\port-" + WideText(PortKey(path)) + L".lock";
}

}  // namespace

std::string PortDevicePath(const std::string& name) {
    return name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
}

bool PortPresent(const std::string& device) {
    const std::string name =
        device.rfind(kDevicePrefix, 0) == 0 ? device.substr(std::strlen(kDevicePrefix)) : device;
    wchar_t target[MAX_PATH];
    // A target longer than the buffer is still a device that is there.
    return QueryDosDeviceW(WideText(name).c_str(), target, MAX_PATH) != 0 ||
           GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

int QueuedOutputBytes(TNativeHandle port) {
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(port, &errors, &status) ? int(status.cbOutQue) : -1;
}

std::unique_ptr<TLineClaim> TLineClaim::Take(const std::string& path, int* error) {
    // Read access is enough for the lock, so a file another user made serves everyone; no
    // sharing for deletion, so that nobody removes a lock file while it is held.
    const std::wstring name = LockFileName(path);
    const HANDLE lockFile =
        name.empty() ? INVALID_HANDLE_VALUE
                     : CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a lock file the port's own exclusive open still keeps it one program's.
    if (lockFile != INVALID_HANDLE_VALUE && !LockWholeFile(lockFile, false)) {
        *error = errno;
        CloseHandle(lockFile);
        return nullptr;
    }
    return std::unique_ptr<TLineClaim>(new TLineClaim(lockFile, INVALID_HANDLE_VALUE));
}

TLineClaim::~TLineClaim() {
    if (mLockFile != INVALID_HANDLE_VALUE) CloseHandle(mLockFile);
}
