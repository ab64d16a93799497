// SPDX-License-Identifier: Apache-2.0
#include "core/database/database_ledger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>
#include <cerrno>

#include "core/base/date_time_text.h"
#include "core/base/system_text.h"
#include "core/platform/files.h"

namespace {

constexpr int kDrawWaitMs = 100;  // for another station's draw, before going back to wait
constexpr int kAwayHeldMs = 500;  // a database found away is not asked again sooner
// A draw under way at the end is let finish this long: cut off, its values would stay
// leased and never be used.
constexpr int kDrawEndMs = 1000;

// The values the journal says were leased and neither issued nor given back. A line a
// crash cut short is passed over: an "issued" line not on disk means the value never went
// out; a "leased" line not on disk leaves its values leased in the database, never drawn again.
QList<TIssuedValue> LeftLeased(const QByteArray& journal) {
    QList<TIssuedValue> leased;
    QSet<QPair<QString, quint64>> gone;
    for (const QByteArray& line : journal.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString event = o.value("event").toString();
        bool ok = false;
        const TIssuedValue v{o.value("field").toString(),
                             o.value("value").toString().toULongLong(&ok),
                             o.value("text").toString()};
        if (!ok || v.Field.isEmpty()) continue;
        if (event == "leased")
            leased.append(v);
        else if (event == "issued" || event == "returned")
            gone.insert({v.Field, v.Value});
    }
    leased.removeIf([&](const TIssuedValue& v) { return gone.contains({v.Field, v.Value}); });
    return leased;
}

bool Run(QSqlQuery& query, const TDatabaseAddress& address, TDbError* error) {
    if (query.exec()) return true;
    *error = DbQueryError(address, query.lastError());
    return false;
}

// What a field's source has given out so far, as the database knows it.
std::optional<TIssuedValues> Drawn(QSqlDatabase& db, const TDatabaseAddress& address,
                                   const TFieldDef& field, TDbError* error) {
    QSqlQuery query(db);
    // A counter goes on above the highest value ever drawn; a list skips every drawn value.
    if (!query.prepare(field.Source.Kind == TFieldSource::TKind::Counter
                           ? "SELECT max(value)::text FROM ledger_values WHERE field = ?"
                           : "SELECT value::text FROM ledger_values WHERE field = ?")) {
        *error = DbQueryError(address, query.lastError());
        return std::nullopt;
    }
    query.addBindValue(field.Name);
    if (!Run(query, address, error)) return std::nullopt;
    TIssuedValues drawn;
    while (query.next())
        if (!query.value(0).isNull()) drawn.Add(query.value(0).toString().toULongLong());
    return drawn;
}

}  // namespace

std::optional<QList<TFieldLeft>> DbFieldsLeft(const TDatabaseAddress& address,
                                              const QList<TFieldDef>& fields, QString* error,
                                              bool* away) {
    TDbError dbError;
    QSqlDatabase db = DbConnection(address, &dbError);
    QList<TFieldLeft> left;
    for (const TFieldDef& f : fields) {
        std::optional<TIssuedValues> drawn;
        if (db.isOpen()) drawn = Drawn(db, address, f, &dbError);
        if (!drawn) {
            *error = dbError.Message;
            if (away) *away = dbError.Away();
            return std::nullopt;
        }
        left << FieldLeft(f.Source, *drawn);
    }
    return left;
}

TDatabaseLedger::TDatabaseLedger(const TDatabaseAddress& address, const QString& bench,
                                 const QString& journal, int lease)
    : mAddress(address),
      mBench(bench),
      mJournal(journal),
      mLease(qMax(1, lease)),
      mRunLock(journal + ".lock") {}

std::shared_ptr<TDatabaseLedger> TDatabaseLedger::Open(const TDatabaseAddress& address,
                                                       const QString& bench, const QString& journal,
                                                       int lease, QString* error) {
    std::shared_ptr<TDatabaseLedger> ledger(new TDatabaseLedger(address, bench, journal, lease));
    ledger->mRunLock.setStaleLockTime(0);  // a crashed run's lock is taken over by its pid
    if (!ledger->mRunLock.tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        ledger->mRunLock.getLockInfo(&pid, &host, &app);
        *error = QString("the lease journal %1 is in use by another run (process %2)")
                     .arg(journal)
                     .arg(pid);
        return nullptr;
    }
    QFile file(journal);
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        *error = QString("cannot read the lease journal %1: %2").arg(journal, file.errorString());
        return nullptr;
    }
    ledger->mToReturn = LeftLeased(file.isOpen() ? file.readAll() : QByteArray());
    if (!ledger->mToReturn.isEmpty()) ledger->StartDrawer();
    return ledger;
}

bool TDatabaseLedger::Journal(const QByteArray& lines, QString* error) {
    TLockedFile file(SystemPath(mJournal), TLockedFile::TCreate::WhenMissing);
    // A line a crash cut short ends before the next begins, or the next would be lost with it;
    // where the end cannot be read, a blank line costs nothing.
    TFileStat stat;
    char last = '\n';
    const bool endsWhole =
        file.IsOpen() && file.Stat(stat) &&
        (stat.Size == 0 || (file.ReadAt(stat.Size - 1, &last, 1) && last == '\n'));
    const QByteArray written = endsWhole ? lines : '\n' + lines;
    if (!file.IsOpen() || !file.WriteAll(written.constData(), written.size()) || !file.Sync() ||
        (file.Created() && !SyncFolderOf(SystemPath(mJournal)))) {
        *error = QString("cannot write the lease journal %1: %2")
                     .arg(mJournal, SystemErrorText(file.IsOpen() ? errno : file.Error()));
        return false;
    }
    return true;
}

TLedgerReady TDatabaseLedger::Draw(const QList<TFieldDef>& fields, qsizetype devices,
                                   QList<QList<TIssuedValue>>* leased, QString* error) {
    // Any failure of the database is waited out: the start has checked the tables and the
    // rights, so what fails now is the server or the network, for a while.
    TDbError dbError;
    auto wait = [&](const TDbError& e) {
        *error = e.Message;
        return TLedgerReady::Waiting;
    };
    QSqlDatabase db = DbConnection(mAddress, &dbError);
    if (!db.isOpen()) return wait(dbError);
    if (!db.transaction()) return wait(DbQueryError(mAddress, db.lastError()));
    QSqlQuery query(db);
    auto run = [&](const QString& sql, const QVariantList& values) {
        if (!query.prepare(sql)) {
            dbError = DbQueryError(mAddress, query.lastError());
            return false;
        }
        for (const QVariant& v : values) query.addBindValue(v);
        return Run(query, mAddress, &dbError);
    };
    auto rollBack = [&] {
        if (db.isOpen()) db.rollback();
        return wait(dbError);
    };
    // Fields are taken in the order of their names, so that two benches never wait on each
    // other's fields.
    QList<const TFieldDef*> ordered;
    for (const TFieldDef& f : fields) ordered << &f;
    std::sort(ordered.begin(), ordered.end(),
              [](const TFieldDef* a, const TFieldDef* b) { return a->Name < b->Name; });
    QHash<QString, QList<quint64>> next;
    for (const TFieldDef* f : ordered) {
        if (!run("INSERT INTO ledger_fields (field) VALUES (?) ON CONFLICT DO NOTHING",
                 {f->Name}) ||
            !run("SELECT field FROM ledger_fields WHERE field = ? FOR UPDATE", {f->Name}))
            return rollBack();
        std::optional<TIssuedValues> drawn = Drawn(db, mAddress, *f, &dbError);
        if (!drawn) return rollBack();
        QList<quint64>& values = next[f->Name];
        while (values.size() < devices) {
            const TFieldLeft left = FieldLeft(f->Source, *drawn);
            if (!left.Next) break;
            values << *left.Next;
            drawn->Add(*left.Next);
        }
        devices = values.size();
        if (devices == 0) {
            db.rollback();
            *error = UsedUpText(*f);
            return TLedgerReady::UsedUp;
        }
    }
    // Prepared once: every preparing is a round trip, made while other benches wait for the
    // fields' locks.
    if (!query.prepare("INSERT INTO ledger_values (field, value, text, bench, state) "
                       "VALUES (?, ?::numeric, ?, ?, 'leased')")) {
        dbError = DbQueryError(mAddress, query.lastError());
        return rollBack();
    }
    leased->resize(devices);
    for (const TFieldDef& f : fields) {
        for (qsizetype d = 0; d < devices; ++d) {
            const quint64 value = next[f.Name][d];
            const TIssuedValue v{f.Name, value, FieldValueText(f.Format, value)};
            query.bindValue(0, v.Field);
            query.bindValue(1, QString::number(v.Value));
            query.bindValue(2, v.Text);
            query.bindValue(3, mBench);
            if (!Run(query, mAddress, &dbError)) return rollBack();
            (*leased)[d] << v;
        }
    }
    if (!db.commit()) {
        leased->clear();
        return wait(DbQueryError(mAddress, db.lastError()));
    }
    return TLedgerReady::Ready;
}

TLedgerReady TDatabaseLedger::Check(const QList<TFieldDef>&, QString*) {
    return TLedgerReady::Ready;
}

TLedgerReady TDatabaseLedger::Prepare(const QList<TFieldDef>& fields, const QString& station,
                                      QString* error) {
    QMutexLocker lock(&mMutex);
    mStations.insert(station);
    auto take = [&] {
        if (mHeld.contains(station)) return true;
        if (mStock.isEmpty()) return false;
        mHeld.insert(station, mStock.takeFirst());
        // The drawer keeps a device's worth a station ahead, so that no station waits on
        // the database before its next device.
        if (mStock.size() < mStations.size()) mDrawWanted.wakeOne();
        return true;
    };
    if (take()) return TLedgerReady::Ready;
    if (!mFailure.isEmpty()) {
        *error = mFailure;
        return mFailureAnswer;
    }
    if (mFields.isEmpty()) mFields = fields;
    if (!mDrawer) StartDrawer();
    mDrawWanted.wakeOne();
    // Never long: the station goes back to its own wait, where a stop reaches it.
    mStockChanged.wait(&mMutex, kDrawWaitMs);
    if (take()) return TLedgerReady::Ready;
    if (!mFailure.isEmpty()) {
        *error = mFailure;
        return mFailureAnswer;
    }
    if (mAwayWhy.isEmpty()) return TLedgerReady::Busy;
    *error = mAwayWhy;
    return TLedgerReady::Waiting;
}

void TDatabaseLedger::StartDrawer() {
    mDrawer.reset(QThread::create([this] { DrawAhead(); }));
    mDrawer->start();
}

void TDatabaseLedger::DrawAhead() {
    TDbStopScope scope(mDrawStop);
    QMutexLocker lock(&mMutex);
    while (!mQuit) {
        if (!mToReturn.isEmpty() && mAwayUntil <= TClock::now()) {
            const QList<TIssuedValue> back = mToReturn;
            lock.unlock();
            QString error;
            const bool given = GiveBack(back, &error);
            lock.relock();
            // Else at this run's end, or when the database answers again.
            if (given)
                mToReturn.clear();
            else
                mAwayUntil = TClock::now() + std::chrono::milliseconds(kAwayHeldMs);
            continue;
        }
        const qsizetype ahead = qMax<qsizetype>(mLease, mStations.size());
        const bool wanted =
            !mFields.isEmpty() && (mStock.size() < mStations.size() || mStock.isEmpty());
        const auto awayLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(mAwayUntil - TClock::now());
        if (!wanted || !mFailure.isEmpty()) {
            // An earlier run's values still to go back are tried again, by themselves.
            if (!mToReturn.isEmpty() && awayLeft.count() > 0)
                mDrawWanted.wait(&mMutex, QDeadlineTimer(awayLeft.count()));
            else if (mToReturn.isEmpty())
                mDrawWanted.wait(&mMutex);
            continue;
        }
        if (awayLeft.count() > 0) {
            // A database found away is not asked again sooner.
            mDrawWanted.wait(&mMutex, QDeadlineTimer(awayLeft.count()));
            continue;
        }
        const QList<TFieldDef> fields = mFields;
        lock.unlock();
        QList<QList<TIssuedValue>> leased;
        QString error;
        TLedgerReady drawn = Draw(fields, ahead, &leased, &error);
        if (drawn == TLedgerReady::Ready) {
            QByteArray lines;
            const QString now = IsoTime(QDateTime::currentDateTime());
            for (const QList<TIssuedValue>& device : leased)
                for (const TIssuedValue& v : device) lines += ValueLine("leased", v, now);
            // Kept before any of it is used: values the journal does not hold stay leased in
            // the database, never drawn again, and are never sent.
            if (!Journal(lines, &error)) drawn = TLedgerReady::Failed;
        }
        lock.relock();
        if (drawn == TLedgerReady::Ready) {
            mStock += leased;
            mAwayWhy.clear();
        } else if (drawn == TLedgerReady::Waiting) {
            mAwayUntil = TClock::now() + std::chrono::milliseconds(kAwayHeldMs);
            mAwayWhy = error;
        } else {
            mFailure = error;
            mFailureAnswer = drawn;
        }
        mStockChanged.wakeAll();
    }
}

void TDatabaseLedger::StopDrawing() {
    {
        QMutexLocker lock(&mMutex);
        if (!mDrawer) return;
        mQuit = true;
        mDrawWanted.wakeAll();
    }
    // A draw the database keeps waiting is cut off: what it leased and did not journal stays
    // leased in the database, never drawn again.
    if (!mDrawer->wait(QDeadlineTimer(kDrawEndMs))) {
        mDrawStop.Stop();
        mDrawer->wait();
    }
}

TDatabaseLedger::~TDatabaseLedger() {
    StopDrawing();
}

std::optional<QList<TIssuedValue>> TDatabaseLedger::Issue(const QList<TFieldDef>& fields,
                                                          const QString& station, QString* error) {
    // The station has prepared its values before the device answered; a device that
    // answered without them gets none now.
    const TLedgerReady ready = Prepare(fields, station, error);
    if (ready == TLedgerReady::Busy) *error = "another station was taking values";
    if (ready != TLedgerReady::Ready) return std::nullopt;
    QList<TIssuedValue> values;
    {
        QMutexLocker lock(&mMutex);
        values = mHeld.value(station);
    }
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TIssuedValue& v : values) lines += ValueLine("issued", v, now, station);
    if (!Journal(lines, error)) return std::nullopt;
    QMutexLocker lock(&mMutex);
    mHeld.remove(station);
    return values;
}

bool TDatabaseLedger::End(const QList<TIssuedValue>& values, const QString& station,
                          const QString& result, QString* error) {
    if (values.isEmpty()) return true;
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TIssuedValue& v : values) lines += ValueLine("ended", v, now, station, result);
    return Journal(lines, error);
}

std::optional<QList<TFieldLeft>> TDatabaseLedger::Left(const QList<TFieldDef>& fields,
                                                       QString* error) {
    return DbFieldsLeft(mAddress, fields, error);
}

void TDatabaseLedger::GiveUp() {
    mDrawStop.Stop();
    mFinishStop.Stop();
}

bool TDatabaseLedger::Finish(QString* error) {
    StopDrawing();  // what it holds is what goes back
    TDbStopScope scope(mFinishStop);
    QList<TIssuedValue> back;
    {
        QMutexLocker lock(&mMutex);
        back = mToReturn;
        for (const auto& device : mStock) back += device;
        for (const auto& device : mHeld) back += device;
    }
    if (!GiveBack(back, error)) return false;
    QMutexLocker lock(&mMutex);
    mToReturn.clear();
    mStock.clear();
    mHeld.clear();
    return true;
}

bool TDatabaseLedger::GiveBack(const QList<TIssuedValue>& back, QString* error) {
    if (back.isEmpty()) return true;
    TDbError dbError;
    bool ok = false;
    // A connection made before the server went away fails at its first use; a new one is
    // tried once.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        QSqlDatabase db = DbConnection(mAddress, &dbError);
        if (!db.isOpen()) break;
        ok = db.transaction();
        if (!ok) {
            dbError = DbQueryError(mAddress, db.lastError());
            continue;
        }
        QSqlQuery query(db);
        ok = query.prepare(
            "UPDATE ledger_values SET state = 'unused', returned = now() "
            "WHERE field = ? AND value = ?::numeric AND state = 'leased'");
        if (!ok) dbError = DbQueryError(mAddress, query.lastError());
        for (const TIssuedValue& v : back) {
            if (!ok) break;
            query.addBindValue(v.Field);
            query.addBindValue(QString::number(v.Value));
            ok = Run(query, mAddress, &dbError);
        }
        if (ok && !db.commit()) {
            dbError = DbQueryError(mAddress, db.lastError());
            ok = false;
        } else if (!ok && db.isOpen()) {
            db.rollback();
        }
        if (!ok && !dbError.Away()) break;
    }
    if (!ok) {
        *error = QString(
                     "%1 leased values could not be given back now (%2); the next run "
                     "on this journal gives them back")
                     .arg(back.size())
                     .arg(dbError.Message);
        return false;
    }
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TIssuedValue& v : back) lines += ValueLine("returned", v, now);
    return Journal(lines, error);
}
