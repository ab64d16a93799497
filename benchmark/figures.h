// SPDX-License-Identifier: Apache-2.0
// Small statistics and the report: a table for people, one JSON line for scripts.
#pragma once

#include <QList>
#include <QString>
#include <utility>

double Median(QList<double> values);
// The p-th percentile (0..100), nearest rank.
double Percentile(QList<double> values, double p);

// This process's CPU seconds (user + system) so far.
double CpuSeconds();
// Another process's, all its threads; -1 when it is gone.
double ProcessCpuSeconds(qint64 pid);
// Resident memory now and at its peak, in bytes.
qint64 ResidentBytes();
qint64 PeakResidentBytes();
// Another process's peak so far; -1 when it is gone.
qint64 ProcessPeakResidentBytes(qint64 pid);

class TReport {
  public:
    void Section(const QString& title);
    // One figure: its JSON key, a label, the value, its unit and the goal in words.
    void Add(const QString& key, const QString& label, double value, const QString& unit,
             const QString& goal = QString());
    void Print() const;
    // The rows as one JSON line, for a parent that reports them beside its own.
    void PrintRows() const;
    // Rows printed by PrintRows in another process: each key gets `keySuffix`, each section
    // title `titleSuffix`. False when `json` holds no rows.
    bool AddRows(const QByteArray& json, const QString& keySuffix, const QString& titleSuffix);

  private:
    struct TRow {
        QString Key, Label, Unit, Goal;
        double Value;
        bool IsSection;
    };
    QList<TRow> mRows;
};
