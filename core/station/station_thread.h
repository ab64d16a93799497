// SPDX-License-Identifier: Apache-2.0
// A station on a thread of its own, with its own port: for the command line and the board.
// The port is opened first and the run begins only on Go(), so that a program can open all
// its ports before it sends anything to any of them (a station that waits for its port
// reports itself opened at once, and opens the port inside its run). Other threads talk to it only
// through RequestStop() and its signals, which reach them queued.
#pragma once

#include <QDateTime>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <memory>

#include "core/identity/identity.h"
#include "core/station/device_outcome.h"
#include "core/station/device_record.h"
#include "core/station/image_snapshot.h"
#include "core/station/station.h"
#include "core/station/station_failure.h"

class TComPort;

struct TStationConfig {
    QString Port;  // as given: a platform name or a path, symbolic links included
    int Baud = 57600;
    TPaceMode Pace = TPaceMode::Fixed;
    qint32 Count = 0;  // devices before the station stops; 0: until stopped
    std::shared_ptr<const TImageSnapshot> Image;
    // Where every device's row goes, on this station's thread before its next handshake;
    // null: nothing is recorded. A row that cannot be written stops the station.
    std::shared_ptr<TDeviceRecordFile> Record;
    QString Bench;  // names the station's bench in its rows
    // A port that is not there is waited for, at the start and whenever it goes away, and
    // opened again when it comes back: the station goes on with the next device by itself.
    bool WaitForPort = false;
    // The fields every device gets values of, and their ledger; null: every device gets the
    // image's own bytes.
    std::shared_ptr<TRunIdentity> Identity;
};

class TStationThread : public QThread {
    Q_OBJECT
  public:
    explicit TStationThread(const TStationConfig& config, QObject* parent = nullptr);
    ~TStationThread() override;  // stops the station and waits for its thread

    const TStationConfig& Config() const { return mConfig; }
    // After Opened(true): begin the run, or close the port without sending anything.
    void Go();
    void Cancel();
    // From any thread: the station takes its stop path (two stop frames) inside its run.
    void RequestStop();
    // The USB adapter behind the port as its rows name it, known from Opened(true) on.
    QString Adapter() const;

  signals:
    // Whether the port opened; when it did not, why.
    void Opened(bool ok, const TStationFailure& failure);
    void LogLine(const QString& line, const QDateTime& when);
    void StateChanged(TStationState state);
    void BurnBegun(qint32 blocks);
    void Progress(qint32 block, qint32 blocks, qint32 resends);
    void DeviceFinished(const TDeviceOutcome& outcome);
    // The station waits for its port, and why it cannot open it: said again when that changes.
    void PortWaiting(const TStationFailure& why);
    // The station waits for its ledger before its next device, and why; empty: no longer.
    void LedgerWaiting(const QString& why);
    // What ended the run, when it did not end as asked: a lost port, a write error, a
    // changed image, a device's row that could not be recorded, a ledger that gives no
    // values. A time-out comes as its device's outcome.
    void Failed(const TStationFailure& failure);

  protected:
    void run() override;

  private:
    // The devices done and the flow number, kept across the port's comings and goings.
    struct TTally {
        qint32 Done = 0;
        qint32 Flow = 0;
    };
    bool WaitForGo();
    bool TryOpen(TComPort& port, TStationFailure* failure);
    // Until the port opens again; false when a stop came first. Sleeps between looks, and
    // before the first one with `pauseFirst`.
    bool WaitForPortBack(TComPort& port, bool pauseFirst);
    // One run of the station on the open port; true when it ended because the port went.
    bool RunOnPort(TComPort& port, TTally& tally);
    void StopInside();
    void Fail(TFailureKind kind, const QString& detail);
    // The row of a device just finished; false, with `error` set, when it is not on disk.
    bool Record(const TDeviceOutcome& outcome, QString* error);
    // The ledger's note of how the device that got `values` ended.
    bool EndValues(const QList<TIssuedValue>& values, const QString& result, QString* error);

    const TStationConfig mConfig;
    mutable QMutex mMutex;
    QWaitCondition mGoChanged;
    bool mGo = false;
    bool mCancelled = false;
    bool mStopPending = false;
    TStation* mStation = nullptr;  // while the run goes on; guarded by mMutex
    QString mAdapter;              // guarded by mMutex
};
