// SPDX-License-Identifier: Apache-2.0
#include "support/ledger_history.h"

#include <QFile>

namespace {

// Append writes once its buffer reaches 4 MiB, which keeps memory bounded for long histories.
constexpr qint64 kWriteBytes = 4 << 20;

QByteArray EntryLine(const QByteArray& event, const QString& field, const QByteArray& station,
                     quint64 value, const QByteArray& result) {
    // Keys in the order the ledger's own compact JSON puts them.
    const QByteArray number = QByteArray::number(value);
    QByteArray line = "{\"event\":\"" + event + "\",\"field\":\"" + field.toUtf8() + "\"";
    // Only the "ended" lines pass a result, so only they carry the result key.
    if (!result.isEmpty()) line += ",\"result\":\"" + result + "\"";
    // Text and value both hold the number as a string, and the time is fixed, so lines differ only
    // in event, field, station, result and value.
    line += ",\"station\":\"" + station + "\",\"text\":\"" + number +
            "\",\"time\":\"2026-01-05T06:00:00.000Z\",\"value\":\"" + number + "\"}\n";
    return line;
}

}  // namespace

TLedgerHistory::TLedgerHistory(QList<TField> fields, int stations)
    : mFields(std::move(fields)), mStations(stations) {}

quint64 TLedgerHistory::Next(int index) const {
    // Device d gets First + d * Step: with First 100 and Step 5, after three devices Next gives
    // 115.
    return mFields[index].First + quint64(mDevices) * mFields[index].Step;
}

QByteArray TLedgerHistory::DeviceLines() {
    // Devices go round the stations: with 16 stations, device 17 is on /dev/ttyUSB1.
    const QByteArray station = "/dev/ttyUSB" + QByteArray::number(mDevices % mStations);
    // One device in fifty times out; the rest are done.
    const QByteArray result = mDevices % 50 == 49 ? "timed_out" : "done";
    QByteArray lines;
    for (int i = 0; i < mFields.size(); ++i)
        lines += EntryLine("issued", mFields[i].Name, station, Next(i), {});
    for (int i = 0; i < mFields.size(); ++i)
        lines += EntryLine("ended", mFields[i].Name, station, Next(i), result);
    // The count moves on only after both groups of lines, so the Next(i) calls above gave this
    // device's values.
    ++mDevices;
    return lines;
}

bool TLedgerHistory::Append(const QString& path, qint64 devices) {
    QFile file(path);
    if (!file.open(QIODevice::Append)) return false;
    QByteArray buffer;
    // The header is written only into an empty file, so an existing ledger keeps a single header.
    if (file.size() == 0) buffer = "{\"vardo_ledger\":1}\n";
    for (qint64 d = 0; d < devices; ++d) {
        buffer += DeviceLines();
        // The buffer is written when it reaches kWriteBytes or at the last device, so the final
        // write below usually gets an empty buffer, which writes 0 bytes and counts as success.
        // With zero devices, only the header, if any, is written.
        if (buffer.size() < kWriteBytes && d + 1 < devices) continue;
        if (file.write(buffer) != buffer.size()) return false;
        buffer.clear();
    }
    return file.write(buffer) == buffer.size();
}

bool TLedgerHistory::AppendUpTo(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::Append)) return false;
    QByteArray buffer;
    if (file.size() == 0) buffer = "{\"vardo_ledger\":1}\n";
    // size is the file's length at open and stays fixed; the loop grows the buffer until the next
    // device would take the file past `bytes`.
    for (qint64 size = file.size(); size + buffer.size() < bytes;) {
        const QByteArray lines = DeviceLines();
        if (size + buffer.size() + lines.size() > bytes) {
            // The device that did not fit is uncounted, so Devices and Next match what was
            // written, and the file ends at or below `bytes`.
            --mDevices;
            break;
        }
        buffer += lines;
    }
    return file.write(buffer) == buffer.size();
}
