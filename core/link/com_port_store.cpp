// SPDX-License-Identifier: Apache-2.0
// The component's saved settings in the settings store.
#include "core/link/com_port.h"
#include "core/link/settings_store.h"

namespace {

// "HKEY_LOCAL_MACHINE\Software\Selvik" + the component's name -> the full key path; the
// root is matched without regard to case. Empty for an unknown root.
QString FullKeyPath(const QString& path, const QString& name) {
    // The result uses the list's own spelling of the root, so "hkey_current_user\Software" is
    // stored under "HKEY_CURRENT_USER". A path with no backslash is a bare root and passes an
    // empty rest.
    static const QStringList roots = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};
    const int cut = path.indexOf('\\');
    // MatchText returns -1 for any other root, such as "HKLM", and that ends in an empty result.
    const int root = MatchText(roots, cut < 0 ? path : path.left(cut));
    if (root < 0) return {};
    const QString rest = cut < 0 ? QString() : path.mid(cut + 1);
    return TSettingsStore::KeyPath(roots[root], TSettingsStore::KeyPath(rest, name));
}

TRegValue StringValue(const QString& name, const QString& text) {
    TRegValue v;
    v.Name = name;
    v.Type = TRegValueType::String;
    v.Text = text;
    return v;
}

}  // namespace

void TComPort::WriteSettings(const QString& path) {
    const QString key = FullKeyPath(path, Name());
    const TComSettings& s = mSettings;
    // Values go in the order listed here, with the custom rate placed right after the baud rate
    // text.
    QList<TRegValue> values = {
        StringValue("Port", s.Port),
        StringValue("BaudRate", SettingText(s, TComProperty::cpBaudRate)),
    };
    // The numeric rate is saved only when the baud rate is "Custom". ReadSettings then requires
    // it, as a DWord.
    if (s.BaudRate == brCustom) {
        TRegValue custom;
        custom.Name = "CustomBaudRate";
        custom.Type = TRegValueType::DWord;
        custom.Number = quint32(s.CustomBaudRate);
        values.append(custom);
    }
    values.append(StringValue("StopBits", SettingText(s, TComProperty::cpStopBits)));
    values.append(StringValue("DataBits", SettingText(s, TComProperty::cpDataBits)));
    values.append(StringValue("Parity", SettingText(s, TComProperty::cpParity)));
    values.append(StringValue("FlowControl", SettingText(s, TComProperty::cpFlowControl)));

    // An empty key path, from an unknown root, skips the store and throws StoreFailed. Inside the
    // key, Set replaces a value whose name matches without regard to case and keeps the stored
    // spelling.
    const bool saved = !key.isEmpty() && TSettingsStore().ModifyKey(key, [&](TRegKey& k) {
        for (const TRegValue& v : values) k.Set(v);
    });
    if (!saved) throw EComPort(ComError::StoreFailed);
}

void TComPort::ReadSettings(const QString& path) {
    const QString keyPath = FullKeyPath(path, Name());
    TRegKey found;
    const TSettingsStore::TRead read = keyPath.isEmpty()
                                           ? TSettingsStore::TRead::Failed
                                           : TSettingsStore().ReadKey(keyPath, &found);
    // Only a failed read throws. An absent key leaves key null, so every value reads as empty and
    // each setting takes its fallback below; the port name becomes empty.
    if (read == TSettingsStore::TRead::Failed) throw EComPort(ComError::LoadFailed);
    const TRegKey* key = read == TSettingsStore::TRead::Found ? &found : nullptr;

    // A missing value reads as empty; a value of another type is an error.
    auto readString = [&](const char* name) -> QString {
        const TRegValue* v = key ? key->Find(name) : nullptr;
        if (!v) return {};
        if (v->Type != TRegValueType::String) throw EComPort(ComError::LoadFailed);
        return v->Text;
    };
    // Each value goes into the port as it is read; nothing is rolled back on an error.
    auto apply = [this](const std::function<void(TComSettings&)>& change) {
        // Each call goes through SetSettings, so on an open port a changed name reopens it and the
        // line settings are applied again after every single value.
        TComSettings s = mSettings;
        change(s);
        SetSettings(s);
    };
    // A text that matches no item, empty included, falls back to the named item. For example, an
    // unknown "BaudRate" gives index 7, which is "9600".
    auto matched = [](const QStringList& items, const QString& text, const char* fallback) {
        const int i = MatchText(items, text);
        return i >= 0 ? i : items.indexOf(fallback);
    };

    const QString port = readString("Port");
    apply([&](TComSettings& s) { s.Port = port; });
    const int baud = matched(BaudRateTexts(), readString("BaudRate"), "9600");
    apply([&](TComSettings& s) { s.BaudRate = baud; });
    // A stored "Custom", in any case, needs the DWord CustomBaudRate. Without it loading stops
    // here, after the port and the baud index are already in place.
    if (baud == brCustom) {
        const TRegValue* v = key ? key->Find("CustomBaudRate") : nullptr;
        if (!v || v->Type != TRegValueType::DWord) throw EComPort(ComError::LoadFailed);
        apply([&](TComSettings& s) { s.CustomBaudRate = int(v->Number); });
    }
    const int stop = matched(StopBitsTexts(), readString("StopBits"), "1");
    apply([&](TComSettings& s) { s.StopBits = TStopBits(stop); });
    const int data = matched(DataBitsTexts(), readString("DataBits"), "8");
    apply([&](TComSettings& s) { s.DataBits = TDataBits(data); });
    const int parity = matched(ParityTexts(), readString("Parity"), "None");
    apply([&](TComSettings& s) { s.Parity = TParityBits(parity); });
    const int flow = matched(FlowControlTexts(), readString("FlowControl"), "Custom");
    // A fallback of "Custom" leaves the flow lines as they were, because ApplyFlowControlText
    // changes the lines only for the other three texts.
    apply([&](TComSettings& s) { ApplyFlowControlText(s.FlowControl, FlowControlTexts()[flow]); });
}
