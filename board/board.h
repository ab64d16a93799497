// SPDX-License-Identifier: Apache-2.0
// The station board's stations, without widgets: each a port and, while it runs, a station
// thread of its own. The board never writes to a port and never waits on one; what the
// stations report arrives queued and only marks the board changed, so that a view repaints
// at its own rate however many progress reports come in.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "board/row_status.h"
#include "core/database/record_delivery.h"
#include "core/database/state_publisher.h"
#include "core/station/run_setup.h"
#include "core/station/station_status.h"
#include "core/station/station_thread.h"

struct TBoardStation {
    QString Port;
    QString Device;  // what the port points to now; empty when it is not there
    TRowStatus Status = TRowStatus::Idle;
    // What its engine has reported; its devices are those done since the board started.
    TStationStatus Engine;
    QString Message;  // what ended the station, or what it waits for, in the operator's words
    // What ended its run, or keeps it from its port, while its status shows it.
    std::optional<TStationFailure> Failure;
    QString Adapter;      // what its port was last found to be, while its thread ran
    QStringList Log;      // its engine's lines, with the time; the latest LogLinesKept
    qint64 LogTotal = 0;  // lines ever added, so that a view knows which it has not shown
    std::unique_ptr<TStationThread> Thread;

    bool Running() const { return Thread != nullptr; }
};

class TBoard : public QObject {
    Q_OBJECT
  public:
    TBoard();
    ~TBoard() override;

    const std::vector<std::unique_ptr<TBoardStation>>& Stations() const { return mStations; }
    // False when the port is already a station of the board.
    bool Add(const QString& port);
    // Only a station that is not running goes.
    bool Remove(int index);
    bool Move(int index, int delta);
    // Looks again at what every station's port points to, after ports came or went.
    void RefreshDevices();

    void SetImage(const QString& path) { mImagePath = path; }
    const QString& ImagePath() const { return mImagePath; }
    // The bytes the stations burn while a run goes on; null between runs.
    const TImageSnapshot* RunImage() const {
        return AnyRunning() && mRun ? &mRun->Image() : nullptr;
    }
    int LogLinesKept = 2000;  // for each station
    TPaceMode Pace = TPaceMode::Fixed;
    // The device record file; empty: no records.
    QString RecordPath;
    // Each device's identity: one field definition a line (NAME@PLACE:FORMAT:SOURCE), and
    // the ledger their values are issued from. None: every device gets the image as it is.
    QStringList FieldDefinitions;
    QString LedgerPath;
    // The line's database, where the records go too; empty: the record file only.
    QString Database;
    QString Bench;  // names this bench there; the host name unless set
    // Delivers the record file's rows to the database, between runs as well, after either
    // has changed; stops delivering when there is no database or no record file.
    void FollowDatabase();
    // How the delivery stands; not Known while there is none.
    const TDeliveryStatus& Delivery() const { return mDelivery; }
    // Every station as the line's table shows it.
    QList<TStationReport> LineReports();
    // The definitions as fields; nullopt, with `error` naming the line, when one is wrong.
    std::optional<QList<TFieldDef>> Fields(QString* error) const;

    // False, with the reason, when the image cannot be read or the record file cannot be
    // used at the start of a run.
    bool Start(int index, QString* error);
    bool StartAll(QString* error);
    void Stop(int index);
    void StopAll();
    bool AnyRunning() const;
    // The last run's values taken ahead are on their way back to the ledger.
    bool GivingBack() const { return mFinishing && !mFinishing->isFinished(); }

    qint32 TotalDevices() const;
    // Burns begun, each with its values drawn from the ledger just before, however it ended.
    qint32 DevicesBegun() const { return mDevicesBegun; }
    // Since the first start of the run that goes on; once it has ended, how long it ran,
    // until the next starts.
    qint64 RunMs() const;
    double DevicesPerHour() const;

    // The view has shown every change so far; the next one signals Changed again.
    void Shown() { mDirty = false; }

  signals:
    // The first change since the view last showed the board: however many reports come in
    // meanwhile, the view hears of them once.
    void Changed();
    // Every station has ended (after StopAll, or on their own); the values the run took
    // ahead then go back to the ledger, and GivenBack says when they have, or could not.
    void AllStopped();
    void GivenBack();
    // Something the operator should know that is no station's: a database away at the
    // start, values of a lease that could not go back.
    void Notice(const QString& text);

  private:
    void Touch();
    void Bind(TBoardStation& station);
    TBoardStation* Find(TStationThread* thread);
    void Append(TBoardStation& station, const QString& line, const QDateTime& when);
    void Apply(TBoardStation& station, const TRowEvent& event);
    // The row of a failure: its status, its words, a line in its log.
    void ApplyFailure(TBoardStation& station, TRowEvent::TKind kind,
                      const TStationFailure& failure);

    std::vector<std::unique_ptr<TBoardStation>> mStations;
    QString mImagePath;
    // The last run's values taken ahead go back to the ledger on a thread of their own; a
    // new run or the board's end gives that up at once, and what did not go back waits in
    // the lease journal for the next run.
    void EndFinishing();

    std::optional<TRunSetup> mRun;  // of the run that goes on, or the last one
    std::unique_ptr<QThread> mFinishing;
    std::unique_ptr<TRecordDelivery> mDeliverer;
    TDeliveryStatus mDelivery;
    // The stations in the line's table, while there is a database.
    std::unique_ptr<TStatePublisher> mPublisher;
    QString mPublisherBench;
    QTimer mPublishing;
    QElapsedTimer mRunClock;
    qint32 mRunDevices = 0;  // devices done since mRunClock started
    qint32 mDevicesBegun = 0;
    qint64 mLastRunMs = 0;  // how long the last run ran
    bool mDirty = false;
};
