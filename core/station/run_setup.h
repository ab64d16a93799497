// SPDX-License-Identifier: Apache-2.0
// What every station of one run shares, taken once at its start: the image as it was then,
// the device record file, the fields and their ledger. The command line and the board start
// their runs through it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/station/station_thread.h"

// What a run is asked to use.
struct TRunPlan {
    QString Image;
    QString Record;           // empty: no records
    QList<TFieldDef> Fields;  // none: every device gets the image's own bytes
    QString Ledger;           // where the fields' values are issued from: a file or a database
    QString Database;         // where the records go as well; empty: the record file only
    QString Bench;            // names this bench in its rows and leases
    int Lease = 0;            // values a database ledger takes ahead; 0: one device's worth
    // How long the start waits for the database's server to take a connection, for the
    // check of its tables, rights and fields; one that has not by then (gone silent) is
    // taken as away for now, and one that has is heard out. 0: no check at the start (the
    // board follows the database on its own), so nothing waits on it.
    int DatabaseAnswerMs = 0;
};

class TRunSetup {
  public:
    // Reads the image, checks the fields against it and opens their ledger, checks the
    // database's tables and rights, then opens the record file. Nullopt, with `error` set,
    // when any of them cannot be used; then no record file has been made and no value
    // issued. A database that cannot be reached now, or does not answer in the time the plan
    // gives it, is no failure: the run begins, and Warnings() say what waits for it.
    static std::optional<TRunSetup> Prepare(const TRunPlan& plan, QString* error);

    // The configuration of the station on `port`: `settings` (baud, pace, count, waiting for
    // the port) with this run's image, record file, bench and identity.
    TStationConfig StationFor(const QString& port, TStationConfig settings) const;
    QList<TStationConfig> StationsFor(const QStringList& ports,
                                      const TStationConfig& settings) const;

    const TImageSnapshot& Image() const { return *mImage; }
    const QStringList& Warnings() const { return mWarnings; }
    // After the last station has ended: values taken ahead and not used go back to the
    // ledger, within `maxWaitMs`. False, with `error` saying what stays held, when they
    // cannot go back now.
    bool Finish(QString* error, int maxWaitMs);
    // From another thread, while Finish goes on: it gives up at once.
    void GiveUpFinishing();

    // The lease journal of a database ledger whose run records to `record`.
    static QString LeaseJournalOf(const QString& record) { return record + ".lease"; }

  private:
    std::shared_ptr<const TImageSnapshot> mImage;
    std::shared_ptr<TDeviceRecordFile> mRecord;  // null: no records
    std::shared_ptr<TRunIdentity> mIdentity;     // null: no fields
    QString mBench;
    QStringList mWarnings;
};
