// SPDX-License-Identifier: Apache-2.0
#include "core/platform/windows/registry.h"

#include <cerrno>

#include "core/platform/windows/system.h"

namespace {

struct TRoot {
    const char* Name;
    HKEY Key;
};

const TRoot kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
};

// The root and the rest of a full key path; false for a root this store does not know.
bool SplitPath(const std::string& path, HKEY* root, std::wstring* rest) {
    const auto cut = path.find('\\');
    const std::string head = path.substr(0, cut);
    for (const TRoot& r : kRoots) {
        if (CompareStringOrdinal(WideText(head).c_str(), -1, WideText(r.Name).c_str(), -1, TRUE) ==
            CSTR_EQUAL) {
            *root = r.Key;
            *rest = cut == std::string::npos ? std::wstring() : WideText(path.substr(cut + 1));
            return true;
        }
    }
    return false;
}

// The registry's calls return their error code rather than setting the last error.
bool Failed(LSTATUS status) {
    errno = ErrnoOf(DWORD(status));
    return false;
}

TRegistryRead ReadFailed(LSTATUS status) {
    errno = ErrnoOf(DWORD(status));
    return TRegistryRead::Failed;
}

TRegistryValue ValueOf(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    TRegistryValue value;
    value.Name = Utf8Text(name);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                          data.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        value.Text = Utf8Text(text);
    } else if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        value.Type = TRegistryValue::TType::Number;
        value.Number = *reinterpret_cast<const DWORD*>(data.data());
    } else {
        value.Type = TRegistryValue::TType::Other;
    }
    return value;
}

}  // namespace

TRegistryRead ReadRegistryKey(const std::string& path, std::vector<TRegistryValue>* values) {
    HKEY root;
    std::wstring rest;
    if (!SplitPath(path, &root, &rest)) {
        errno = EINVAL;
        return TRegistryRead::Failed;
    }
    HKEY key;
    const LSTATUS opened = RegOpenKeyExW(root, rest.c_str(), 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return TRegistryRead::Missing;
    if (opened != ERROR_SUCCESS) return ReadFailed(opened);
    DWORD count = 0, longestName = 0, longestData = 0;
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &count, &longestName, &longestData, nullptr, nullptr);
    values->clear();
    for (DWORD i = 0; status == ERROR_SUCCESS && i < count; ++i) {
        std::wstring name(longestName + 1, L'\0');
        std::vector<BYTE> data(longestData);
        DWORD nameLength = DWORD(name.size()), dataLength = DWORD(data.size()), type = 0;
        status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(),
                               &dataLength);
        if (status != ERROR_SUCCESS) break;
        name.resize(nameLength);
        data.resize(dataLength);
        values->push_back(ValueOf(name, type, data));
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return ReadFailed(status);
    return TRegistryRead::Found;
}

bool WriteRegistryKey(const std::string& path, const std::vector<TRegistryValue>& values,
                      const std::vector<std::string>& removed) {
    HKEY root;
    std::wstring rest;
    if (!SplitPath(path, &root, &rest)) {
        errno = EINVAL;
        return false;
    }
    HKEY key;
    LSTATUS status = RegCreateKeyExW(root, rest.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return Failed(status);
    for (const TRegistryValue& value : values) {
        const std::wstring name = WideText(value.Name);
        if (value.Type == TRegistryValue::TType::String) {
            const std::wstring text = WideText(value.Text);
            status = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text.c_str()),
                                    DWORD((text.size() + 1) * sizeof(wchar_t)));
        } else if (value.Type == TRegistryValue::TType::Number) {
            const DWORD number = value.Number;
            status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof number);
        }
        if (status != ERROR_SUCCESS) break;
    }
    for (const std::string& name : removed) {
        if (status != ERROR_SUCCESS) break;
        status = RegDeleteValueW(key, WideText(name).c_str());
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
