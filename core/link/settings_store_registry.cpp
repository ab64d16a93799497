// SPDX-License-Identifier: Apache-2.0
// The store on Windows: the registry itself.
#include <vector>

#include "core/link/settings_store.h"
#include "core/platform/windows/registry.h"

namespace {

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

std::string NameOf(const TRegValue& v) {
    return v.Name == "@" ? std::string() : v.Name.toStdString();
}

// A value of a type this tool does not know is left in the registry as it is.
std::vector<TRegistryValue> WrittenValues(const TRegKey& key) {
    std::vector<TRegistryValue> values;
    for (const TRegValue& v : key.Values) {
        if (v.Type == TRegValueType::Other) continue;
        TRegistryValue value;
        value.Name = NameOf(v);
        value.Type = v.Type == TRegValueType::String ? TRegistryValue::TType::String
                                                     : TRegistryValue::TType::Number;
        value.Text = v.Text.toStdString();
        value.Number = v.Number;
        values.push_back(value);
    }
    return values;
}

}  // namespace

QString TSettingsStore::Location() {
    return "the registry";
}

QByteArray TSettingsStore::Marks(const QString& path) {
    return QByteArray::fromStdString(RegistryKeyMarks(path.toStdString()));
}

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
    key->Path = path;
    key->Values.clear();
    for (const TRegistryValue& value : values) key->Values.append(ValueOf(value));
    return TRead::Found;
}

bool TSettingsStore::ModifyKey(const QString& path, const std::function<void(TRegKey&)>& change) {
    TRegKey key;
    if (ReadKey(path, &key) == TRead::Failed) return false;
    key.Path = path;
    const TRegKey before = key;
    change(key);
    std::vector<std::string> removed;
    for (const TRegValue& v : before.Values)
        if (!key.Find(v.Name)) removed.push_back(NameOf(v));
    return WriteRegistryKey(path.toStdString(), WrittenValues(key), removed);
}
