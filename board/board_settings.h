// SPDX-License-Identifier: Apache-2.0
// What the station board remembers, in the settings file under a key of its own beside the
// port settings, with the same lock, atomic replace and never-overwrite rules.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/station/station.h"

struct TBoardSettings {
    QStringList Ports;  // the stations, in their order
    QString Image;
    TPaceMode Pace = TPaceMode::Fixed;
    bool Locked = false;
    QString RecordPath;  // the device record file, kept while recording is off
    bool Record = false;
    QStringList Fields;   // one definition each
    QString Ledger;       // a file, or the database's address when the ledger is there
    QString LedgerFile;   // the ledger file, kept while the ledger is in the database
    QString Database;     // the line's database; empty: none
    QString Bench;        // empty: the host name
    QByteArray Geometry;  // the window's, as QWidget::saveGeometry gives it
};

extern const char* const kBoardKey;

class TRegKey;
// The settings from their key, and back; a missing value keeps its default.
TBoardSettings BoardSettingsFrom(const TRegKey& key);
void WriteBoardSettings(const TBoardSettings& settings, TRegKey& key);

// From the settings file; false when the file cannot be read or parsed.
bool LoadBoardSettings(TBoardSettings& settings);
// Into the settings file; false, with the file untouched, when it cannot be written.
bool SaveBoardSettings(const TBoardSettings& settings);
