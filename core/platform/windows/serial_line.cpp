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

std::wstring LockFileName(const std::string& path) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder, length) + L"vardo-port-" + WideText(PortKey(path)) + L".lock";
}

}  // namespace

std::string PortDevicePath(const std::string& name) {
    return name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
}

bool PortPresent(const std::string& device) {
    const std::string name =
        device.rfind(kDevicePrefix, 0) == 0 ? device.substr(std::strlen(kDevicePrefix)) : device;
    wchar_t target[MAX_PATH];
    return QueryDosDeviceW(WideText(name).c_str(), target, MAX_PATH) != 0;
}

int QueuedOutputBytes(TNativeHandle port) {
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(port, &errors, &status) ? int(status.cbOutQue) : -1;
}

std::unique_ptr<TLineClaim> TLineClaim::Take(const std::string& path, int* error) {
    const HANDLE lockFile =
        CreateFileW(LockFileName(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lockFile == INVALID_HANDLE_VALUE) {
        *error = ErrnoOf(GetLastError());
        return nullptr;
    }
    if (!LockWholeFile(lockFile, false)) {
        *error = errno;
        CloseHandle(lockFile);
        return nullptr;
    }
    return std::unique_ptr<TLineClaim>(new TLineClaim(lockFile, INVALID_HANDLE_VALUE));
}

TLineClaim::~TLineClaim() {
    CloseHandle(mLockFile);
}
