// SPDX-License-Identifier: Apache-2.0
#include "core/database/record_delivery.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlQuery>
#include <QUuid>
#include <cerrno>

#include "core/base/csv_rows.h"
#include "core/base/record_columns.h"
#include "core/base/system_text.h"
#include "core/database/database.h"
#include "core/platform/files.h"

namespace {

constexpr int kRetryAwayMs = 2000;  // between tries while rows wait and the database fails
constexpr int kRowsPerTransaction = 200;
constexpr qint64 kHeaderReadBytes = 64 * 1024;

// The columns the table reads as other than text do read so: a record id, times, numbers.
bool RowReads(const QStringList& header, const QStringList& row, int idAt) {
    if (idAt < 0 || QUuid::fromString(row[idAt]).isNull()) return false;
    for (const TRecordColumn& c : kRecordColumns) {
        const int at = int(header.indexOf(c.Name));
        if (at < 0) continue;
        const QString cast = c.SqlType;
        bool ok = true;
        if (cast == "timestamptz")
            ok = QDateTime::fromString(row[at], Qt::ISODateWithMs).isValid();
        else if (cast == "integer" || cast == "bigint")
            row[at].toLongLong(&ok);
        else if (cast == "numeric")
            row[at].toDouble(&ok);
        if (!ok) return false;
    }
    return true;
}

QString InsertSql() {
    QStringList names, values;
    for (const TRecordColumn& c : kRecordColumns) {
        names << c.Name;
        values << QString("?::%1").arg(c.SqlType);
    }
    return QString(
               "INSERT INTO devices (%1, fields) VALUES (%2, ?::jsonb) "
               "ON CONFLICT (record_id) DO NOTHING")
        .arg(names.join(", "), values.join(", "));
}

}  // namespace

TRecordDelivery::TRecordDelivery(const TDatabaseAddress& address, const QString& recordPath,
                                 int followMs, QObject* parent)
    : QThread(parent), mAddress(address), mRecordPath(recordPath), mFollowMs(followMs) {
    qRegisterMetaType<TDeliveryStatus>();
}

TRecordDelivery::~TRecordDelivery() {
    {
        QMutexLocker lock(&mMutex);
        mQuit = true;
        mWake.wakeAll();
    }
    mStop.Stop();
    wait();
}

void TRecordDelivery::Wake() {
    if (!isRunning()) start();
    QMutexLocker lock(&mMutex);
    mRowWritten = true;
    mWake.wakeAll();
}

TDeliveryStatus TRecordDelivery::Status() const {
    QMutexLocker lock(&mMutex);
    return mStatus;
}

TDeliveryStatus TRecordDelivery::Flush(int maxWaitMs) {
    if (!isRunning()) start();
    QDeadlineTimer deadline(maxWaitMs);
    TDeliveryStatus status;
    {
        QMutexLocker lock(&mMutex);
        // A look that began before this call may have missed the last rows; but one that
        // ends with the database failing says what a later one would, and sooner.
        const quint64 wanted = mLooksBegun + 1;
        const quint64 endedBefore = mLooksDone;
        mLookNow = true;
        mWake.wakeAll();
        while (!mQuit) {
            if (mLooksDone > endedBefore && mStatus.Problem) break;
            if (mLooksDone >= wanted) {
                if (mStatus.Waiting == 0) break;
                mLookNow = true;  // a look delivers at most what it read: look again
                mWake.wakeAll();
            }
            if (!mLookDone.wait(&mMutex, deadline)) break;
        }
        status = mStatus;
    }
    // How many wait is read from the file and its mark, as the next look will: the last look
    // may have begun before the last rows, or still be waiting on the database.
    TMark mark = MarkOf(mRecordPath);
    TSpool spool;
    QString problem;
    if (ReadSpool(mRecordPath, mark, spool, &problem)) status.Waiting = spool.Whole.size();
    return status;
}

void TRecordDelivery::run() {
    TDbStopScope scope(mStop);
    mMark = MarkOf(mRecordPath);
    QMutexLocker lock(&mMutex);
    while (!mQuit) {
        ++mLooksBegun;
        mLookNow = false;
        mRowWritten = false;
        lock.unlock();
        Look();
        lock.relock();
        ++mLooksDone;
        mLookDone.wakeAll();
        if (mQuit) break;
        // Rows that the database did not take are tried again a while later, however many
        // more are written meanwhile; else the next look is when a row is written, or when
        // a face follows the database.
        const bool retry = mStatus.Waiting > 0 && mStatus.Problem.has_value();
        const QDeadlineTimer next = retry           ? QDeadlineTimer(kRetryAwayMs)
                                    : mFollowMs > 0 ? QDeadlineTimer(mFollowMs)
                                                    : QDeadlineTimer(QDeadlineTimer::Forever);
        while (!mLookNow && !mQuit && !(mRowWritten && !retry))
            if (!mWake.wait(&mMutex, next)) break;
    }
}

void TRecordDelivery::SetStatus(const TDeliveryStatus& status) {
    {
        QMutexLocker lock(&mMutex);
        const bool same = mStatus == status;
        mStatus = status;
        if (same) return;
    }
    emit StatusChanged(status);
}

bool TRecordDelivery::ReadSpool(const QString& path, TMark& mark, TSpool& spool, QString* problem) {
    TFileStat st;
    if (!StatPath(SystemPath(path), st)) {
        // No file yet: nothing was recorded, so nothing waits.
        if (errno == ENOENT) return true;
        *problem = SystemErrorText(errno);
        return false;
    }
    if (st.Device != mark.Device || st.Inode != mark.Inode || st.Size < mark.Offset) {
        // Another file at the path, or one cut back: every row of it is sent, and the
        // database takes the ones it has already once.
        mark = {st.Device, st.Inode, 0};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QString("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QList<TCsvRow> headerRows = ParseCsvRows(file.read(kHeaderReadBytes));
    if (headerRows.isEmpty()) return true;
    spool.Header = headerRows.first().Fields;
    const qint64 from = qMax(mark.Offset, headerRows.first().End);
    file.seek(from);
    const QList<TCsvRow> rows = ParseCsvRows(file.read(st.Size - from));
    if (!rows.isEmpty()) spool.ReadTo = from + rows.last().End;
    // A row a crash cut short, then ended by the next write, was never a device's whole
    // record, and is passed over: it has too few fields, or, cut in its last ones, a record
    // id or a value that does not read.
    const int idAt = int(spool.Header.indexOf("record_id"));
    for (const TCsvRow& row : rows) {
        if (row.Fields.size() != spool.Header.size() || !RowReads(spool.Header, row.Fields, idAt))
            continue;
        spool.Whole << row.Fields;
        spool.Ends << from + row.End;
    }
    return true;
}

void TRecordDelivery::Look() {
    TDeliveryStatus status = Status();
    // With nothing to send, the database is asked only for a face that follows it.
    auto nothingToSend = [&] {
        status.Waiting = 0;
        if (mFollowMs > 0 && (!mAsked.isValid() || mAsked.hasExpired(mFollowMs))) Answers(status);
        SetStatus(status);
    };
    TSpool spool;
    QString problem;
    if (!ReadSpool(mRecordPath, mMark, spool, &problem)) {
        nothingToSend();
        SpoolFailed(status, problem);
        SetStatus(status);
        return;
    }
    if (spool.Header.isEmpty()) return nothingToSend();
    const QStringList& header = spool.Header;
    const QList<QStringList>& whole = spool.Whole;
    const QList<qint64>& ends = spool.Ends;
    status.Waiting = whole.size();
    if (!header.contains("record_id")) {
        SpoolFailed(status, QString("the record file %1 has no record ids: its rows cannot go "
                                    "to the database")
                                .arg(mRecordPath));
        SetStatus(status);
        return;
    }
    if (whole.isEmpty()) {
        if (spool.ReadTo > 0) {
            mMark.Offset = spool.ReadTo;
            QString markError;
            SaveMark(&markError);  // else these rows are looked at again, and passed over again
        }
        return nothingToSend();
    }
    // How many wait is known before the database is asked, however long it takes to answer.
    SetStatus(status);
    if (!mSchemaChecked && !Answers(status)) {
        SetStatus(status);
        return;
    }
    for (qsizetype at = 0; at < whole.size(); at += kRowsPerTransaction) {
        {
            QMutexLocker lock(&mMutex);
            if (mQuit) return;  // what is left waits in the spool for the next run
        }
        const QList<QStringList> batch = whole.mid(at, kRowsPerTransaction);
        TDbError error;
        if (!Deliver(header, batch, &error)) {
            Unanswered(status, error);
            SetStatus(status);
            return;
        }
        mMark.Offset = ends[at + batch.size() - 1];
        if (at + batch.size() == whole.size()) mMark.Offset = qMax(mMark.Offset, spool.ReadTo);
        status.Known = true;
        status.AwaySince = {};
        status.Waiting = whole.size() - (at + batch.size());
        status.Problem.reset();
        QString markError;
        if (!SaveMark(&markError))
            // Delivered all the same; the next run sends them again, and they are taken once.
            SpoolFailed(status,
                        QString("cannot write %1.delivered: %2").arg(mRecordPath, markError));
        SetStatus(status);
    }
}

bool TRecordDelivery::Answers(TDeliveryStatus& status) {
    mAsked.start();
    TDbError error;
    if (!mSchemaChecked) {
        if (!DbCheckSchema(mAddress, false, &error)) {
            // Its tables, their version or the role's rights: what an administrator mends.
            Unanswered(status, error, TDeliveryProblem::TKind::Refused);
            return false;
        }
        mSchemaChecked = true;
    } else {
        QSqlDatabase db = DbConnection(mAddress, &error);
        QSqlQuery query(db);
        if (!db.isOpen()) {
            Unanswered(status, error);
            return false;
        }
        if (!query.exec("SELECT 1")) {
            Unanswered(status, DbQueryError(mAddress, query.lastError()));
            return false;
        }
    }
    status.Known = true;
    status.Problem.reset();
    status.AwaySince = {};
    return true;
}

void TRecordDelivery::SpoolFailed(TDeliveryStatus& status, const QString& why) {
    // A database away is what the faces must hear first: the spool's trouble waits behind it.
    if (!status.Is(TDeliveryProblem::TKind::Away))
        status.Problem = TDeliveryProblem{TDeliveryProblem::TKind::Spool, why};
}

void TRecordDelivery::Unanswered(TDeliveryStatus& status, const TDbError& error,
                                 TDeliveryProblem::TKind refused) {
    status.Known = true;
    status.Problem =
        TDeliveryProblem{error.Away() ? TDeliveryProblem::TKind::Away : refused, error.Message};
    if (error.Away()) {
        // A server back from an outage may be another, with other tables: checked again.
        mSchemaChecked = false;
        if (status.AwaySince.isNull()) status.AwaySince = QDateTime::currentDateTime();
    } else {
        status.AwaySince = {};
    }
}

bool TRecordDelivery::Deliver(const QStringList& header, const QList<QStringList>& rows,
                              TDbError* error) {
    QSqlDatabase db = DbConnection(mAddress, error);
    auto fail = [&](const TDbError& e) {
        *error = e;
        return false;
    };
    if (!db.isOpen()) return false;
    QList<int> at;
    for (const TRecordColumn& c : kRecordColumns) at << int(header.indexOf(c.Name));
    QList<int> fieldAt;
    const int idAt = int(header.indexOf("record_id"));
    // The columns after record_id are the device's identity, kept in `fields`.
    for (int i = idAt + 1; i < header.size(); ++i) fieldAt << i;
    QSqlQuery query(db);
    if (!db.transaction()) return fail(DbQueryError(mAddress, db.lastError()));
    if (!query.prepare(InsertSql())) {
        const TDbError e = DbQueryError(mAddress, query.lastError());
        db.rollback();
        return fail(e);
    }
    for (const QStringList& row : rows) {
        // An empty field is an empty text, not a null: the driver sends a null string as NULL.
        for (int i : at) query.addBindValue(i >= 0 && !row[i].isEmpty() ? row[i] : QString(""));
        QJsonObject fields;
        for (int i : fieldAt) fields.insert(header[i], row[i]);
        query.addBindValue(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
        if (!query.exec()) {
            const TDbError e = DbQueryError(mAddress, query.lastError());
            if (!e.Away()) db.rollback();
            return fail(e);
        }
    }
    if (!db.commit()) return fail(DbQueryError(mAddress, db.lastError()));
    return true;
}

TRecordDelivery::TMark TRecordDelivery::MarkOf(const QString& recordPath) {
    TMark mark;
    QFile file(recordPath + ".delivered");
    if (!file.open(QIODevice::ReadOnly)) return mark;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    mark.Device = o.value("device").toString().toULongLong();
    mark.Inode = o.value("inode").toString().toULongLong();
    mark.Offset = o.value("offset").toString().toLongLong();
    return mark;
}

bool TRecordDelivery::SaveMark(QString* error) {
    QSaveFile file(mRecordPath + ".delivered");
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QJsonObject o{{"device", QString::number(mMark.Device)},
                        {"inode", QString::number(mMark.Inode)},
                        {"offset", QString::number(mMark.Offset)}};
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    if (file.commit()) return true;
    *error = file.errorString();
    return false;
}
