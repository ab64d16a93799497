// SPDX-License-Identifier: Apache-2.0
#include "benchmark/figures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>

// Nearest rank at 50, so for an even count it is the lower of the two middle values, not their
// mean: 4 values give rank 2.
double Median(QList<double> values) {
    return Percentile(std::move(values), 50);
}

double Percentile(QList<double> values, double p) {
    // An empty list gives NaN, which Print shows as nan.
    if (values.isEmpty()) return std::nan("");
    std::sort(values.begin(), values.end());
    // The rank is ceil(p/100 × n), counted from 1: for 10 values p = 99 gives 10, the largest, and
    // p = 50 gives 5. p = 0 gives rank 0, which the bound clamps to the smallest.
    const qsizetype rank = qsizetype(std::ceil(p / 100.0 * double(values.size())));
    return values[qBound<qsizetype>(0, rank - 1, values.size() - 1)];
}

double CpuSeconds() {
    rusage usage{};
    // RUSAGE_SELF covers every thread of this process; user and system time are summed in seconds.
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessCpuSeconds(qint64 pid) {
    QFile file(QString("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = file.readAll();
    // The command name may hold spaces and parentheses; the fields after its last ')' do not.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int kUtimeField = 11;  // proc(5) fields 14 and 15, counted from field 3
    constexpr int kStimeField = 12;
    if (fields.size() <= kStimeField) return -1;
    const qint64 ticks = fields[kUtimeField].toLongLong() + fields[kStimeField].toLongLong();
    // utime and stime are in clock ticks; dividing by _SC_CLK_TCK gives seconds.
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

namespace {

// For a line such as "VmRSS:    12345 kB" it returns 12345, in KiB; -1 when the file cannot be
// read or no line starts with the field.
qint64 StatusKiB(const char* field, const QString& process = "self") {
    QFile status(QString("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

}  // namespace

qint64 ResidentBytes() {
    return StatusKiB("VmRSS:") * 1024;
}

qint64 PeakResidentBytes() {
    return StatusKiB("VmHWM:") * 1024;
}

qint64 ProcessPeakResidentBytes(qint64 pid) {
    const qint64 kib = StatusKiB("VmHWM:", QString::number(pid));
    return kib < 0 ? -1 : kib * 1024;
}

// A section is a row with only a title; Print shows it as a heading and keeps it out of the JSON
// line.
void TReport::Section(const QString& title) {
    mRows.append({QString(), title, QString(), QString(), 0, true});
}

void TReport::Add(const QString& key, const QString& label, double value, const QString& unit,
                  const QString& goal) {
    mRows.append({key, label, unit, goal, value, false});
}

// Prints the table and then one compact JSON object holding the core count and each figure's key
// and value; a key added twice keeps its later value in the JSON.
void TReport::Print() const {
    QJsonObject json;
    json["cores"] = QThread::idealThreadCount();
    std::printf("Vardo benchmark on %d cores\n", QThread::idealThreadCount());
    for (const TRow& row : mRows) {
        if (row.IsSection) {
            std::printf("\n%s\n", qPrintable(row.Label));
            continue;
        }
        // Label padded to 52 columns, value to 12 with four decimals; a goal, when given, follows
        // as "goal: ...".
        std::printf("  %-52s %12.4f %-8s %s\n", qPrintable(row.Label), row.Value,
                    qPrintable(row.Unit),
                    qPrintable(row.Goal.isEmpty() ? QString() : "goal: " + row.Goal));
        json[row.Key] = row.Value;
    }
    std::printf("\n%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Unlike Print, keeps every field and the sections, so AddRows in another process can rebuild the
// rows.
void TReport::PrintRows() const {
    QJsonArray rows;
    for (const TRow& row : mRows) {
        rows.append(QJsonObject{{"key", row.Key},
                                {"label", row.Label},
                                {"unit", row.Unit},
                                {"goal", row.Goal},
                                {"value", row.Value},
                                {"section", row.IsSection}});
    }
    std::printf("%s\n", QJsonDocument(rows).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

bool TReport::AddRows(const QByteArray& json, const QString& keySuffix,
                      const QString& titleSuffix) {
    // Input that is not a JSON array gives an empty list, and so false.
    const QJsonArray rows = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        if (row["section"].toBool()) {
            // Section titles get titleSuffix and figure keys get keySuffix; figure labels stay as
            // they were.
            Section(row["label"].toString() + titleSuffix);
            continue;
        }
        // NaN does not survive JSON; it comes back as null.
        const double value = row["value"].isDouble() ? row["value"].toDouble() : std::nan("");
        Add(row["key"].toString() + keySuffix, row["label"].toString(), value,
            row["unit"].toString(), row["goal"].toString());
    }
    return !rows.isEmpty();
}
