// SPDX-License-Identifier: Apache-2.0
// The store on Windows: the registry itself.
#include <vector>

#include "core/link/settings_store.h"
#include "core/platform/windows/registry.h"

namespace {

// The registry's unnamed default value has an empty name and becomes "@" to match the file format.
// An Other value carries only its name and type across, with no data.
TRegValue ValueOf(const TRegistryValue& value) {
    TRegValue v;
    v.Name = value.Name.empty() ? "@" : QString::fromStdString(value.Name);
    switch (value.Type) {
        case TRegistryValue::TType::String:
            v.Type = TRegValueType::String;
            v.Text = QString::fromStdString(value.Text);
            break;
        case TRegistryValue::TType::Number:
            v.Type = TRegValueType::DWord;
            v.Number = value.Number;
            break;
        case TRegistryValue::TType::Other:
            v.Type = TRegValueType::Other;
            break;
    }
    return v;
}

// Reverses the name mapping of ValueOf: "@" goes back to the empty name the registry uses for the
// default value.
TRegistryValue RegistryValueOf(const TRegValue& v) {
    TRegistryValue value;
    value.Name = v.Name == "@" ? std::string() : v.Name.toStdString();
    switch (v.Type) {
        case TRegValueType::String:
            value.Text = v.Text.toStdString();
            break;
        case TRegValueType::DWord:
            value.Type = TRegistryValue::TType::Number;
            value.Number = v.Number;
            break;
        case TRegValueType::Other:
            value.Type = TRegistryValue::TType::Other;
            break;
    }
    return value;
}

// Path is the caller's text as given, not the spelling the registry stores.
TRegKey KeyOf(const QString& path, const std::vector<TRegistryValue>& values) {
    TRegKey key;
    key.Path = path;
    for (const TRegistryValue& value : values) key.Values.append(ValueOf(value));
    return key;
}

}  // namespace

QString TSettingsStore::Location() {
    return "the registry";
}

// Marks come from the key itself, unlike the file store, where one file's marks stand for every
// key.
QByteArray TSettingsStore::Marks(const QString& path) {
    return QByteArray::fromStdString(RegistryKeyMarks(path.toStdString()));
}

// Only Found falls through to build `key`; on Missing or Failed, `key` is left untouched.
TSettingsStore::TRead TSettingsStore::ReadKey(const QString& path, TRegKey* key) const {
    std::vector<TRegistryValue> values;
    switch (ReadRegistryKey(path.toStdString(), &values)) {
        case TRegistryRead::Missing:
            return TRead::Missing;
        case TRegistryRead::Failed:
            return TRead::Failed;
        case TRegistryRead::Found:
            break;
    }
    *key = KeyOf(path, values);
    return TRead::Found;
}

// The edited key replaces the whole value list ChangeRegistryKey passes in. The list is cleared
// and refilled in the key's order, so a value that `change` removed is absent from the list handed
// back.
bool TSettingsStore::ModifyKey(const QString& path, const std::function<void(TRegKey&)>& change) {
    return ChangeRegistryKey(path.toStdString(), [&](std::vector<TRegistryValue>& values) {
        TRegKey key = KeyOf(path, values);
        change(key);
        values.clear();
        for (const TRegValue& v : key.Values) values.push_back(RegistryValueOf(v));
    });
}
