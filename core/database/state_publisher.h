// SPDX-License-Identifier: Apache-2.0
// Keeps the line's table of station states up to date for one bench: what each of its
// stations is doing, for the line's page. A face hands it the whole bench's stations whenever
// it likes; a thread of its own writes what changed at most once a second, in one
// transaction, and says every few seconds that the bench is still there. A database that is
// away or silent never holds the face up: the rows catch up when it is back.
#pragma once

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <chrono>

#include "core/database/database.h"

struct TStationReport {
    QString Station;  // as the bench names it
    QString Adapter;
    QString State;     // the word of its state (idle, burning, ...)
    qint32 Block = 0;  // of Blocks, while burning
    qint32 Blocks = 0;
    QString Message;            // what ended it, or why it waits
    qint32 Done = 0;            // devices done in this run
    double LastDurationS = -1;  // the last device's; < 0: none yet
    qint32 LastResends = -1;
};
bool operator==(const TStationReport& a, const TStationReport& b);

class TStatePublisher : public QThread {
    Q_OBJECT
  public:
    static constexpr int kWriteEveryMs = 1000;  // at most one write a second
    static constexpr int kStillHereMs = 3000;   // written though nothing changed
    static constexpr int kRetryAwayMs = 2000;
    // How often a face hands its stations in: a change reaches the table within this and
    // the write's second.
    static constexpr int kHandInMs = 250;

    TStatePublisher(const TDatabaseAddress& address, const QString& bench,
                    QObject* parent = nullptr);
    // Ends the thread at once, even in the middle of a wait on a silent server.
    ~TStatePublisher() override;

    // From any thread: every station of the bench as it is now; a station left out is taken
    // off the line's table. Starts the thread.
    void Publish(const QList<TStationReport>& stations);
    // Writes what has not been written yet, waiting up to `maxWaitMs`; true when it was.
    bool Flush(int maxWaitMs);
    // Writes so far, for tests and the benchmark.
    quint64 Writes() const;

  protected:
    void run() override;

  private:
    bool Write(const QList<TStationReport>& stations, TDbError* error);

    const TDatabaseAddress mAddress;
    const QString mBench;
    TDbStop mStop;
    mutable QMutex mMutex;
    QWaitCondition mWake;
    QWaitCondition mWritten;
    bool mQuit = false;
    bool mStarted = false;
    QList<TStationReport> mWanted;
    quint64 mChanges = 0;  // changes of mWanted
    quint64 mWrittenChange = 0;
    quint64 mWrites = 0;
};
