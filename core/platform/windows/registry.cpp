// SPDX-License-Identifier: Apache-2.0
#include "core/platform/windows/registry.h"

#include <algorithm>
#include <cerrno>

#include "core/platform/windows/system.h"

namespace {

// Our programs' changes to the settings come one at a time: a mutex of the session's.
constexpr const wchar_t* kSettingsLockName = L"Local\\Vardo-settings";
constexpr DWORD kLockWaitMs = 5000;
// The longest name a value may have, and its terminator.
constexpr DWORD kNameChars = 16384;

struct TRoot {
    const char* Name;
    HKEY Key;
};

const TRoot kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
};

bool SameName(const std::string& a, const std::string& b) {
    return CompareStringOrdinal(WideText(a).c_str(), -1, WideText(b).c_str(), -1, TRUE) ==
           CSTR_EQUAL;
}

// The root and the rest of a full key path; false, with EINVAL, for a root this store does
// not know.
bool SplitPath(const std::string& path, HKEY* root, std::wstring* rest) {
    const auto cut = path.find('\\');
    for (const TRoot& r : kRoots) {
        if (SameName(path.substr(0, cut), r.Name)) {
            *root = r.Key;
            *rest = cut == std::string::npos ? std::wstring() : WideText(path.substr(cut + 1));
            return true;
        }
    }
    errno = EINVAL;
    return false;
}

// The registry's calls return their error code rather than setting the last error.
bool Failed(LSTATUS status) {
    errno = ErrnoOf(DWORD(status));
    return false;
}

class TSettingsLock {
  public:
    TSettingsLock() : mMutex(CreateMutexW(nullptr, FALSE, kSettingsLockName)) {
        // An abandoned mutex is ours now: its holder died, and the registry is whole value
        // by value.
        const DWORD waited = mMutex ? WaitForSingleObject(mMutex, kLockWaitMs) : WAIT_FAILED;
        mHeld = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (!mHeld) errno = EBUSY;
    }
    ~TSettingsLock() {
        if (mHeld) ReleaseMutex(mMutex);
        if (mMutex) CloseHandle(mMutex);
    }
    TSettingsLock(const TSettingsLock&) = delete;
    TSettingsLock& operator=(const TSettingsLock&) = delete;
    bool Held() const { return mHeld; }

  private:
    HANDLE mMutex;
    bool mHeld = false;
};

TRegistryValue ValueOf(const wchar_t* name, DWORD type, const std::vector<BYTE>& data, DWORD size) {
    TRegistryValue value;
    value.Name = Utf8Text(name);
    if (type == REG_SZ) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        value.Text = Utf8Text(text);
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
        value.Type = TRegistryValue::TType::Number;
        value.Number = *reinterpret_cast<const DWORD*>(data.data());
    } else {
        value.Type = TRegistryValue::TType::Other;
    }
    return value;
}

// Every value of an open key, to the end, whatever the key held when the reading began.
bool ReadValues(HKEY key, std::vector<TRegistryValue>* values) {
    values->clear();
    std::vector<wchar_t> name(kNameChars);
    std::vector<BYTE> data(256);
    for (DWORD i = 0;;) {
        DWORD nameLength = kNameChars, size = DWORD(data.size()), type = 0;
        const LSTATUS status =
            RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status == ERROR_MORE_DATA) {
            // The value is longer than the buffer: a larger one, and the same value again.
            data.resize(std::max<std::size_t>(size, data.size() * 2));
            continue;
        }
        if (status != ERROR_SUCCESS) return Failed(status);
        values->push_back(ValueOf(name.data(), type, data, size));
        ++i;
    }
}

const TRegistryValue* Find(const std::vector<TRegistryValue>& values, const std::string& name) {
    for (const TRegistryValue& v : values)
        if (SameName(v.Name, name)) return &v;
    return nullptr;
}

bool Same(const TRegistryValue& a, const TRegistryValue& b) {
    return a.Type == b.Type && a.Name == b.Name &&
           (a.Type == TRegistryValue::TType::String ? a.Text == b.Text : a.Number == b.Number);
}

LSTATUS Write(HKEY key, const TRegistryValue& value) {
    const std::wstring name = WideText(value.Name);
    if (value.Type == TRegistryValue::TType::Number) {
        const DWORD number = value.Number;
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    const std::wstring text = WideText(value.Text);
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

TRegistryRead ReadRegistryKey(const std::string& path, std::vector<TRegistryValue>* values) {
    HKEY root;
    std::wstring rest;
    if (!SplitPath(path, &root, &rest)) return TRegistryRead::Failed;
    // Our programs' changes are whole when read; Windows' own may show half made.
    TSettingsLock lock;
    if (!lock.Held()) return TRegistryRead::Failed;
    HKEY key;
    const LSTATUS opened = RegOpenKeyExW(root, rest.c_str(), 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return TRegistryRead::Missing;
    if (opened != ERROR_SUCCESS) {
        Failed(opened);
        return TRegistryRead::Failed;
    }
    const bool read = ReadValues(key, values);
    RegCloseKey(key);
    return read ? TRegistryRead::Found : TRegistryRead::Failed;
}

bool ChangeRegistryKey(const std::string& path,
                       const std::function<void(std::vector<TRegistryValue>&)>& change) {
    HKEY root;
    std::wstring rest;
    if (!SplitPath(path, &root, &rest)) return false;
    TSettingsLock lock;
    if (!lock.Held()) return false;
    HKEY key;
    LSTATUS status = RegCreateKeyExW(root, rest.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return Failed(status);
    std::vector<TRegistryValue> before;
    if (!ReadValues(key, &before)) {
        const int cause = errno;
        RegCloseKey(key);
        errno = cause;
        return false;
    }
    std::vector<TRegistryValue> after = before;
    change(after);
    for (const TRegistryValue& value : after) {
        if (value.Type == TRegistryValue::TType::Other) continue;
        const TRegistryValue* was = Find(before, value.Name);
        if (was && Same(*was, value)) continue;
        if ((status = Write(key, value)) != ERROR_SUCCESS) break;
    }
    for (const TRegistryValue& value : before) {
        if (status != ERROR_SUCCESS) break;
        if (Find(after, value.Name)) continue;
        status = RegDeleteValueW(key, WideText(value.Name).c_str());
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS || Failed(status);
}

std::string RegistryKeyMarks(const std::string& path) {
    HKEY root, key;
    std::wstring rest;
    if (!SplitPath(path, &root, &rest) ||
        RegOpenKeyExW(root, rest.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "-";
    // Two writes may fall in one tick of the clock; the count of values tells most of those.
    DWORD count = 0;
    FILETIME written{};
    const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, &count, nullptr, nullptr, nullptr, &written);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "-";
    return std::to_string((std::uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime) +
           ':' + std::to_string(count) + ';';
}
