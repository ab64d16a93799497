// SPDX-License-Identifier: Apache-2.0
#include "board/board_settings.h"

#include "core/link/registry_file.h"
#include "core/link/settings_store.h"

// The key that both loading and saving use for the board's values in the settings file.
const char* const kBoardKey = "HKEY_CURRENT_USER\\Software\\Vardo\\Stations";

namespace {

const char* const kStationCount = "Stations";
const char* const kStationPrefix = "Station";
const char* const kFieldCount = "Fields";
const char* const kFieldPrefix = "Field";

TRegValue Text(const QString& name, const QString& text) {
    TRegValue v;
    v.Name = name;
    v.Text = text;
    return v;
}

TRegValue Number(const QString& name, quint32 number) {
    TRegValue v;
    v.Name = name;
    v.Type = TRegValueType::DWord;
    v.Number = number;
    return v;
}

// Names are one-based, so index 0 is "Station1".
QString StationName(int index) {
    return kStationPrefix + QString::number(index + 1);
}

QString FieldName(int index) {
    return kFieldPrefix + QString::number(index + 1);
}

// A numbered list of strings: its count under `countName`, then name1, name2, ...
QStringList ListFrom(const TRegKey& key, const char* countName, QString (*name)(int)) {
    QStringList list;
    const TRegValue* count = key.Find(countName);
    // A missing count, or one that is not a DWord, gives an empty list. The count is capped, so a
    // stored 100000 reads only 4096 names.
    const int n =
        count && count->Type == TRegValueType::DWord ? int(qMin<quint32>(count->Number, 4096)) : 0;
    for (int i = 0; i < n; ++i) {
        const TRegValue* item = key.Find(name(i));
        // Missing, non-string and empty items are skipped, so the list can be shorter than the
        // count and later items move up.
        if (item && item->Type == TRegValueType::String && !item->Text.isEmpty())
            list.append(item->Text);
    }
    return list;
}

void WriteList(const QStringList& list, TRegKey& key, const char* countName, QString (*name)(int)) {
    // Items beyond the new list must not come back.
    const TRegValue* count = key.Find(countName);
    // The old count, with the same cap, says which names to remove before the new ones are
    // written. With 5 old and 3 new, Station1 to Station5 are removed, the count becomes 3, and
    // Station1 to Station3 are set.
    const int old =
        count && count->Type == TRegValueType::DWord ? int(qMin<quint32>(count->Number, 4096)) : 0;
    for (int i = 0; i < old; ++i) key.Remove(name(i));
    key.Set(Number(countName, quint32(list.size())));
    for (int i = 0; i < list.size(); ++i) key.Set(Text(name(i), list[i]));
}

}  // namespace

// Each value is taken only when it is present with the expected type; otherwise the default stays.
TBoardSettings BoardSettingsFrom(const TRegKey& key) {
    TBoardSettings s;
    s.Ports = ListFrom(key, kStationCount, StationName);
    s.Fields = ListFrom(key, kFieldCount, FieldName);
    if (const TRegValue* v = key.Find("Ledger"); v && v->Type == TRegValueType::String)
        s.Ledger = v->Text;
    if (const TRegValue* v = key.Find("LedgerFile"); v && v->Type == TRegValueType::String)
        s.LedgerFile = v->Text;
    if (const TRegValue* v = key.Find("Database"); v && v->Type == TRegValueType::String)
        s.Database = v->Text;
    if (const TRegValue* v = key.Find("Bench"); v && v->Type == TRegValueType::String)
        s.Bench = v->Text;
    if (const TRegValue* v = key.Find("Image"); v && v->Type == TRegValueType::String)
        s.Image = v->Text;
    if (const TRegValue* v = key.Find("Pace"); v && v->Type == TRegValueType::String)
        s.Pace = v->Text == "ack" ? TPaceMode::Ack : TPaceMode::Fixed;
    if (const TRegValue* v = key.Find("Locked"); v && v->Type == TRegValueType::DWord)
        s.Locked = v->Number != 0;
    if (const TRegValue* v = key.Find("RecordPath"); v && v->Type == TRegValueType::String)
        s.RecordPath = v->Text;
    if (const TRegValue* v = key.Find("Record"); v && v->Type == TRegValueType::DWord)
        s.Record = v->Number != 0;
    if (const TRegValue* v = key.Find("Geometry"); v && v->Type == TRegValueType::String)
        s.Geometry = QByteArray::fromHex(v->Text.toLatin1());
    return s;
}

// Every value is written, empty strings included, so a cleared setting overwrites the one stored
// before.
void WriteBoardSettings(const TBoardSettings& s, TRegKey& key) {
    WriteList(s.Ports, key, kStationCount, StationName);
    WriteList(s.Fields, key, kFieldCount, FieldName);
    key.Set(Text("Ledger", s.Ledger));
    key.Set(Text("LedgerFile", s.LedgerFile));
    key.Set(Text("Database", s.Database));
    key.Set(Text("Bench", s.Bench));
    key.Set(Text("Image", s.Image));
    key.Set(Text("Pace", s.Pace == TPaceMode::Ack ? "ack" : "fixed"));
    key.Set(Number("Locked", s.Locked ? 1 : 0));
    key.Set(Text("RecordPath", s.RecordPath));
    key.Set(Number("Record", s.Record ? 1 : 0));
    key.Set(Text("Geometry", QString::fromLatin1(s.Geometry.toHex())));
}

// A found key replaces the settings wholesale. A missing key leaves them as they were and still
// returns true; only a failed read returns false.
bool LoadBoardSettings(TBoardSettings& settings) {
    TRegKey key;
    const TSettingsStore::TRead read = TSettingsStore().ReadKey(kBoardKey, &key);
    if (read == TSettingsStore::TRead::Found) settings = BoardSettingsFrom(key);
    return read != TSettingsStore::TRead::Failed;
}

// The store hands the key to the lambda to edit, and its result is returned as it is.
bool SaveBoardSettings(const TBoardSettings& settings) {
    return TSettingsStore().ModifyKey(kBoardKey,
                                      [&](TRegKey& key) { WriteBoardSettings(settings, key); });
}
