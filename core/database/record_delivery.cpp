#include "core/database/record_delivery.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlQuery>
#include <QUuid>
#include <cerrno>

#include "core/base/csv_rows.h"
#include "core/database/database.h"
#include "core/platform/files.h"

namespace {

constexpr int kLookMs = 500;        // a new row reaches the database this soon
constexpr int kRetryAwayMs = 2000;  // between tries while the database is away
constexpr int kRowsPerTransaction = 200;
constexpr qint64 kHeaderReadBytes = 64 * 1024;
constexpr qint64 kProbeMs = 5000;  // with nothing to send, whether the database answers

// The devices table's columns that every record row has, each with the type it is read as.
struct TColumn {
    const char* Name;
    const char* Cast;
};
const TColumn kColumns[] = {
    {"record_id", "uuid"},      {"bench", "text"},         {"started", "timestamptz"},
    {"ended", "timestamptz"},   {"station", "text"},       {"adapter", "text"},
    {"result", "text"},         {"flow", "integer"},       {"image", "text"},
    {"image_bytes", "bigint"},  {"image_sha256", "text"},  {"blocks", "integer"},
    {"frames_sent", "integer"}, {"resends", "integer"},    {"duration_s", "numeric"},
    {"message", "text"},        {"device_sha256", "text"},
};

// The columns the table reads as other than text do read so: a record id, times, numbers.
bool RowReads(const QStringList& header, const QStringList& row, int idAt) {
    if (idAt < 0 || QUuid::fromString(row[idAt]).isNull()) return false;
    for (const TColumn& c : kColumns) {
        const int at = int(header.indexOf(c.Name));
        if (at < 0) continue;
        const QString cast = c.Cast;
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
    for (const TColumn& c : kColumns) {
        names << c.Name;
        values << QString("?::%1").arg(c.Cast);
    }
    return QString(
               "INSERT INTO devices (%1, fields) VALUES (%2, ?::jsonb) "
               "ON CONFLICT (record_id) DO NOTHING")
        .arg(names.join(", "), values.join(", "));
}

}  // namespace

TRecordDelivery::TRecordDelivery(const TDatabaseAddress& address, const QString& recordPath,
                                 QObject* parent)
    : QThread(parent), mAddress(address), mRecordPath(recordPath) {
    qRegisterMetaType<TDeliveryStatus>();
}

TRecordDelivery::~TRecordDelivery() {
    {
        QMutexLocker lock(&mMutex);
        mQuit = true;
        mWake.wakeAll();
    }
    wait();
}

TDeliveryStatus TRecordDelivery::Status() const {
    QMutexLocker lock(&mMutex);
    return mStatus;
}

TDeliveryStatus TRecordDelivery::Flush(int maxWaitMs) {
    if (!isRunning()) start();
    QDeadlineTimer deadline(maxWaitMs);
    QMutexLocker lock(&mMutex);
    // A look that began before this call may have missed the last rows.
    const quint64 wanted = mLooksBegun + 1;
    mLookNow = true;
    mWake.wakeAll();
    while (!mQuit) {
        if (mLooksDone >= wanted) {
            if (mStatus.Waiting == 0 || !mStatus.Problem.isEmpty()) break;
            mLookNow = true;  // a look delivers at most what it read: look again
            mWake.wakeAll();
        }
        if (!mLookDone.wait(&mMutex, deadline)) break;
    }
    return mStatus;
}

void TRecordDelivery::run() {
    LoadMark();
    QMutexLocker lock(&mMutex);
    while (!mQuit) {
        ++mLooksBegun;
        mLookNow = false;
        lock.unlock();
        Look();
        lock.relock();
        ++mLooksDone;
        mLookDone.wakeAll();
        if (mQuit) break;
        // A database away or refusing is tried again less often.
        if (!mLookNow)
            mWake.wait(&mMutex,
                       mStatus.Waiting > 0 && !mStatus.Problem.isEmpty() ? kRetryAwayMs : kLookMs);
    }
}

void TRecordDelivery::SetStatus(const TDeliveryStatus& status) {
    {
        QMutexLocker lock(&mMutex);
        const bool same = mStatus.Known == status.Known && mStatus.Waiting == status.Waiting &&
                          mStatus.Reachable == status.Reachable &&
                          mStatus.Problem == status.Problem;
        mStatus = status;
        if (same) return;
    }
    emit StatusChanged(status);
}

void TRecordDelivery::Look() {
    TDeliveryStatus status = Status();
    status.Known = true;
    TFileStat st;
    if (!StatPath(mRecordPath, st)) {
        // No file yet: nothing was recorded, so nothing waits.
        status.Waiting = 0;
        const int why = errno;
        Probe(status);
        if (why != ENOENT) status.Problem = SystemErrorText(why);
        SetStatus(status);
        return;
    }
    if (st.Device != mMark.Device || st.Inode != mMark.Inode || st.Size < mMark.Offset) {
        // Another file at the path, or one cut back: every row of it is sent, and the
        // database takes the ones it has already once.
        mMark = {st.Device, st.Inode, 0};
    }
    QFile file(mRecordPath);
    if (!file.open(QIODevice::ReadOnly)) {
        status.Problem = QString("cannot read %1: %2").arg(mRecordPath, file.errorString());
        SetStatus(status);
        return;
    }
    const QList<TCsvRow> headerRows = ParseCsvRows(file.read(kHeaderReadBytes));
    if (headerRows.isEmpty()) {
        status.Waiting = 0;
        Probe(status);
        SetStatus(status);
        return;
    }
    const QStringList header = headerRows.first().Fields;
    const qint64 from = qMax(mMark.Offset, headerRows.first().End);
    file.seek(from);
    const QList<TCsvRow> rows = ParseCsvRows(file.read(st.Size - from));
    // A row a crash cut short, then ended by the next write, was never a device's whole
    // record, and is passed over: it has too few fields, or, cut in its last ones, a record
    // id or a value that does not read.
    QList<QStringList> whole;
    QList<qint64> ends;
    const int idAt = int(header.indexOf("record_id"));
    for (const TCsvRow& row : rows) {
        if (row.Fields.size() != header.size() || !RowReads(header, row.Fields, idAt)) continue;
        whole << row.Fields;
        ends << from + row.End;
    }
    status.Waiting = whole.size();
    if (!header.contains("record_id")) {
        status.Problem = QString(
                             "the record file %1 has no record ids: its rows cannot go to "
                             "the database")
                             .arg(mRecordPath);
        SetStatus(status);
        return;
    }
    if (whole.isEmpty()) {
        if (!rows.isEmpty()) {
            mMark.Offset = from + rows.last().End;
            QString markError;
            SaveMark(&markError);  // else these rows are looked at again, and passed over again
        }
        Probe(status);
        SetStatus(status);
        return;
    }
    for (qsizetype at = 0; at < whole.size(); at += kRowsPerTransaction) {
        {
            QMutexLocker lock(&mMutex);
            if (mQuit) return;  // what is left waits in the spool for the next run
        }
        const QList<QStringList> batch = whole.mid(at, kRowsPerTransaction);
        QString problem;
        bool away = false;
        if (!Deliver(header, batch, &problem, &away)) {
            status.Reachable = !away;
            status.Problem = problem;
            SetStatus(status);
            return;
        }
        mMark.Offset = ends[at + batch.size() - 1];
        if (at + batch.size() == whole.size() && !rows.isEmpty())
            mMark.Offset = qMax(mMark.Offset, from + rows.last().End);
        status.Reachable = true;
        status.Waiting = whole.size() - (at + batch.size());
        QString markError;
        if (!SaveMark(&markError)) {
            // Delivered all the same; the next run sends them again, and they are taken once.
            status.Problem = QString("cannot write %1.delivered: %2").arg(mRecordPath, markError);
        } else {
            status.Problem.clear();
        }
        SetStatus(status);
    }
}

void TRecordDelivery::Probe(TDeliveryStatus& status) {
    if (mProbed.isValid() && !mProbed.hasExpired(kProbeMs)) return;
    mProbed.start();
    TDbError error;
    QSqlDatabase db = DbConnection(mAddress, &error);
    QSqlQuery query(db);
    if (db.isOpen() && !query.exec("SELECT 1"))
        error = DbQueryError(mAddress, query.lastError());
    else if (db.isOpen())
        error.Message.clear();
    status.Reachable = db.isOpen() && error.Message.isEmpty();
    status.Problem = status.Reachable ? QString() : error.Message;
}

bool TRecordDelivery::Deliver(const QStringList& header, const QList<QStringList>& rows,
                              QString* problem, bool* away) {
    TDbError error;
    QSqlDatabase db = DbConnection(mAddress, &error);
    auto fail = [&](const TDbError& e) {
        *problem = e.Message;
        *away = e.Away();
        return false;
    };
    if (!db.isOpen()) return fail(error);
    QList<int> at;
    for (const TColumn& c : kColumns) at << int(header.indexOf(c.Name));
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

void TRecordDelivery::LoadMark() {
    QFile file(mRecordPath + ".delivered");
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    mMark.Device = o.value("device").toString().toULongLong();
    mMark.Inode = o.value("inode").toString().toULongLong();
    mMark.Offset = o.value("offset").toString().toLongLong();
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
