// SPDX-License-Identifier: Apache-2.0
#include "core/database/state_publisher.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

bool operator==(const TStationReport& a, const TStationReport& b) {
    return a.Station == b.Station && a.Adapter == b.Adapter && a.State == b.State &&
           a.Block == b.Block && a.Blocks == b.Blocks && a.Message == b.Message &&
           a.Done == b.Done && a.LastDurationS == b.LastDurationS && a.LastResends == b.LastResends;
}

TStatePublisher::TStatePublisher(const TDatabaseAddress& address, const QString& bench,
                                 QObject* parent)
    : QThread(parent), mAddress(address), mBench(bench) {}

TStatePublisher::~TStatePublisher() {
    {
        QMutexLocker lock(&mMutex);
        mQuit = true;
        mWake.wakeAll();
    }
    mStop.Stop();
    wait();
}

// Counts as a change when the list differs from the last one handed in, or when nothing has been
// handed in yet, so even a first empty list is written; each change bumps mChanges and rouses run
// from its wait.
void TStatePublisher::Publish(const QList<TStationReport>& stations) {
    QMutexLocker lock(&mMutex);
    // Counts as a change when the list differs from the last one handed in, or on the very first
    // call, so a first empty list still gets written.
    if (stations != mWanted || mChanges == 0) {
        mWanted = stations;
        ++mChanges;
        mWake.wakeAll();
    }
    // The thread starts on the first Publish only; mStarted is read and set under the same mutex,
    // so two callers cannot both start it.
    if (!mStarted) {
        mStarted = true;
        start();
    }
}

// Takes the number of changes made before this call; the wait ends once the thread reports a write
// of that change or a later one, so Publish calls made meanwhile do not stretch it.
bool TStatePublisher::Flush(int maxWaitMs) {
    QDeadlineTimer deadline(maxWaitMs);
    QMutexLocker lock(&mMutex);
    const quint64 wanted = mChanges;
    while (mWrittenChange < wanted)
        if (!mWritten.wait(&mMutex, deadline)) return mWrittenChange >= wanted;
    return true;
}

quint64 TStatePublisher::Writes() const {
    QMutexLocker lock(&mMutex);
    return mWrites;
}

// The mutex is held except during Write, so Publish and Flush never wait on the database.
void TStatePublisher::run() {
    TDbStopScope scope(mStop);
    QElapsedTimer sinceWrite;  // invalid: nothing written yet
    QMutexLocker lock(&mMutex);
    while (!mQuit) {
        const bool changed = mChanges != mWrittenChange;
        // Before the first write, the elapsed time counts as a full still-here period, so the
        // first pass writes at once.
        const qint64 since = sinceWrite.isValid() ? sinceWrite.elapsed() : kStillHereMs;
        // A change waits out the rest of the write interval: 400 ms after a write, a change waits
        // 600 ms, and no change waits 2600 ms before the still-here write.
        const qint64 due = changed ? kWriteEveryMs - since : kStillHereMs - since;
        if (due > 0) {
            mWake.wait(&mMutex, QDeadlineTimer(due));
            continue;
        }
        // The stations and the change number are copied before unlocking; a Publish during the
        // write bumps mChanges past `change`, so it stays pending for the next pass.
        const QList<TStationReport> stations = mWanted;
        const quint64 change = mChanges;
        lock.unlock();
        TDbError error;
        const bool written = Write(stations, &error);
        lock.relock();
        // The timer restarts even after a failed write, so the next try also keeps to the write
        // interval.
        sinceWrite.start();
        if (written) {
            mWrittenChange = change;
            ++mWrites;
            mWritten.wakeAll();
        } else if (!mQuit) {
            // Away or refusing: tried again a little later, with whatever is wanted then.
            mWake.wait(&mMutex, QDeadlineTimer(kRetryAwayMs));
        }
    }
}

// Replaces the bench's rows in one transaction: it deletes the stations that are no longer listed,
// then upserts each listed one; an empty list deletes every row of the bench.
bool TStatePublisher::Write(const QList<TStationReport>& stations, TDbError* error) {
    QSqlDatabase db = DbConnection(mAddress, error);
    if (!db.isOpen()) return false;
    auto failed = [&](QSqlQuery& query) {
        *error = DbQueryError(mAddress, query.lastError());
        if (db.isOpen()) db.rollback();
        return false;
    };
    if (!db.transaction()) {
        *error = DbQueryError(mAddress, db.lastError());
        return false;
    }
    QSqlQuery query(db);
    QJsonArray names;
    for (const TStationReport& s : stations) names << s.Station;
    // Stations no longer on the bench leave the line's table.
    if (!query.prepare("DELETE FROM station_states WHERE bench = ? AND station NOT IN "
                       "(SELECT jsonb_array_elements_text(?::jsonb))"))
        return failed(query);
    query.addBindValue(mBench);
    // The names go as one compact JSON array, and the server unpacks it with
    // jsonb_array_elements_text, so a single statement handles any number of stations.
    query.addBindValue(QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
    if (!query.exec()) return failed(query);
    if (!query.prepare("INSERT INTO station_states (bench, station, adapter, state, block, "
                       "blocks, message, done, last_duration_s, last_resends, reported) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?::numeric, ?, now()) "
                       "ON CONFLICT (bench, station) DO UPDATE SET adapter = EXCLUDED.adapter, "
                       "state = EXCLUDED.state, block = EXCLUDED.block, blocks = EXCLUDED.blocks, "
                       "message = EXCLUDED.message, done = EXCLUDED.done, "
                       "last_duration_s = EXCLUDED.last_duration_s, "
                       "last_resends = EXCLUDED.last_resends, reported = now()"))
        return failed(query);
    // A null string would go as NULL.
    auto text = [](const QString& s) { return s.isNull() ? QString("") : s; };
    for (const TStationReport& s : stations) {
        query.bindValue(0, mBench);
        query.bindValue(1, text(s.Station));
        query.bindValue(2, text(s.Adapter));
        query.bindValue(3, text(s.State));
        query.bindValue(4, s.Block);
        query.bindValue(5, s.Blocks);
        query.bindValue(6, text(s.Message));
        query.bindValue(7, s.Done);
        // The duration goes as text with three decimals and is cast to numeric by the server, so
        // 1.23456 is stored as 1.235; a negative duration goes as a typed NULL.
        query.bindValue(8, s.LastDurationS < 0
                               ? QVariant(QMetaType(QMetaType::QString))
                               : QVariant(QString::number(s.LastDurationS, 'f', 3)));
        query.bindValue(
            9, s.LastResends < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(s.LastResends));
        if (!query.exec()) return failed(query);
    }
    if (!db.commit()) {
        *error = DbQueryError(mAddress, db.lastError());
        return false;
    }
    return true;
}
