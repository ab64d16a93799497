// SPDX-License-Identifier: Apache-2.0
// A ledger's long history, made quickly: the lines a busy bench appends for each device (each
// field's value issued, then how the device ended), as the ledger writes them, round the
// stations of a bench. For tests and the benchmark of long-lived ledgers.
#pragma once

#include <QList>
#include <QString>

class TLedgerHistory {
  public:
    // A counter field: its first value and its step.
    struct TField {
        QString Name;
        quint64 First = 0;
        quint64 Step = 1;
    };
    explicit TLedgerHistory(QList<TField> fields, int stations = 16);

    // Appends `devices` devices' lines to the ledger at `path`, its header first when it is
    // new; false when it cannot be written.
    bool Append(const QString& path, qint64 devices);
    // Appends devices while the file is smaller than `bytes`.
    bool AppendUpTo(const QString& path, qint64 bytes);
    // The value the next device would get of field `index`.
    quint64 Next(int index) const;
    qint64 Devices() const { return mDevices; }

  private:
    QByteArray DeviceLines();

    QList<TField> mFields;
    int mStations;
    qint64 mDevices = 0;
};
