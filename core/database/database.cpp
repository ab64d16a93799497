// SPDX-License-Identifier: Apache-2.0
#include "core/database/database.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <cstring>

#include "core/platform/sockets.h"

namespace {

// A statement the server has not finished by then is cancelled and taken as the server away
// for now; a server that has vanished is found by the connection's keepalives.
constexpr int kStatementTimeoutMs = 10000;

// How long making a connection may take when the address does not say, as libpq's
// connect_timeout; and how soon a stop is seen meanwhile.
constexpr int kConnectMs = 5000;
constexpr int kStopLookMs = 100;

const char* const kStoppedText = "the wait for the database was given up";

thread_local TDbStop* tStop = nullptr;  // the calling thread's, while a scope lives

// The connections the calling thread made, closed and removed when the thread ends; each
// with the stop it was made under and the socket that stop watches.
struct TThreadConnections {
    struct TWatched {
        TDbStop* Stop = nullptr;
        int Socket = -1;
    };
    QStringList Names;
    QHash<QString, TWatched> Watched;

    // The stop lets go of its socket before the socket closes, so that it never ends
    // another connection's that took its number.
    void Close(const QString& name) {
        const TWatched watched = Watched.take(name);
        if (watched.Stop) watched.Stop->Unwatch(watched.Socket);
        QSqlDatabase::database(name, false).close();
    }
    ~TThreadConnections() {
        for (const QString& name : Names) {
            Close(name);
            QSqlDatabase::removeDatabase(name);
        }
    }
};

QThreadStorage<TThreadConnections*>& ThreadConnections() {
    static QThreadStorage<TThreadConnections*> storage;
    return storage;
}

TThreadConnections& OwnConnections() {
    if (!ThreadConnections().hasLocalData())
        ThreadConnections().setLocalData(new TThreadConnections);
    return *ThreadConnections().localData();
}

QString ConnectionName(const TDatabaseAddress& address) {
    const QByteArray key =
        QCryptographicHash::hash(address.ConnectOptions.toUtf8(), QCryptographicHash::Sha1);
    return QString("vardo-%1-%2")
        .arg(quintptr(QThread::currentThreadId()), 0, 16)
        .arg(QString::fromLatin1(key.toHex()));
}

QString TextOf(const QSqlError& error) {
    QString text =
        (error.databaseText().isEmpty() ? error.driverText() : error.databaseText()).simplified();
    text.remove(QRegularExpression("\\s*\\(\\)$"));  // an empty code the driver appends
    return text;
}

// A connection that could not be made: away when no server answers at the address, or one
// answers that it cannot take connections now; else the server refused this connection (a
// password, a role, a database), which trying again will not mend. Asked of the server
// rather than read from libpq's words, which are translated; only after a failure that came
// quickly, so a server that answered a moment ago.
TDbError OpenError(const QByteArray& options, const QString& text) {
    const PGPing ping = PQping(options.constData());
    const bool away = ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT;
    return {away ? TDbError::TKind::Away : TDbError::TKind::Refused, text};
}

int ConnectTimeoutMs(const QByteArray& options) {
    int ms = kConnectMs;
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(options.constData(), &parseError);
    if (parseError) PQfreemem(parseError);
    for (PQconninfoOption* o = parsed; o && o->keyword; ++o)
        // libpq takes 0 for no limit and less than 2 s as 2 s; no limit is none of ours.
        if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && atoi(o->val) > 0)
            ms = qMax(2, atoi(o->val)) * 1000;
    PQconninfoFree(parsed);
    return ms;
}

// The connect options with the host's name looked up ahead, as `hostaddr`, so that neither
// libpq nor Qt's driver looks it up the blocking way: a name server that does not answer
// holds up no one past the connect time-out, nor past a stop. An error when the name cannot
// be had.
std::optional<TDbError> LookedUp(const TDatabaseAddress& address, const TDbStop* stop, int limitMs,
                                 QByteArray* options) {
    *options = address.ConnectOptions.toUtf8();
    QString host, hostaddr;
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(options->constData(), &parseError);
    if (parseError) PQfreemem(parseError);
    for (PQconninfoOption* o = parsed; o && o->keyword; ++o) {
        if (std::strcmp(o->keyword, "host") == 0 && o->val) host = QString::fromUtf8(o->val);
        if (std::strcmp(o->keyword, "hostaddr") == 0 && o->val)
            hostaddr = QString::fromUtf8(o->val);
    }
    PQconninfoFree(parsed);
    // No host (a local socket then), a socket's folder, addresses given, or several hosts:
    // nothing to look up here.
    if (host.isEmpty() || !hostaddr.isEmpty() || host.startsWith('/') || host.startsWith('@') ||
        host.contains(QRegularExpression("[,'\\\\\\s]")))
        return std::nullopt;
    std::vector<std::string> found;
    const THostLookup looked = LookUpHost(
        host.toStdString(), limitMs, [stop] { return stop && stop->Stopped(); }, &found);
    if (looked == THostLookup::Found) {
        QStringList hosts, addresses;
        for (const std::string& a : found) {
            hosts << host;
            addresses << QString::fromStdString(a);
        }
        // libpq takes the last of a keyword given twice, and tries the addresses in turn.
        *options +=
            QString(" host='%1' hostaddr='%2'").arg(hosts.join(','), addresses.join(',')).toUtf8();
        return std::nullopt;
    }
    if (stop && stop->Stopped()) return TDbError{TDbError::TKind::Away, kStoppedText};
    return TDbError{
        TDbError::TKind::Away,
        looked == THostLookup::Unknown
            ? QString("the name server does not know the database's host %1").arg(host)
            : QString("the name server does not answer for the database's host %1").arg(host)};
}

// Whether a server takes a connection with `options`, asked with libpq's calls that do not
// block: neither a server gone silent nor a stop holds the thread past `deadline`, the
// connect time-out. Nullopt when it does; else why not. Qt's driver then connects the
// blocking way, to a server that has just answered.
std::optional<TDbError> Reach(const QByteArray& options, QDeadlineTimer deadline, int limitMs,
                              const TDbStop* stop) {
    PGconn* connection = PQconnectStart(options.constData());
    if (!connection) return TDbError{TDbError::TKind::Away, "out of memory"};
    std::optional<TDbError> failure;
    // As the libpq manual says: at first, as if the last poll asked to write.
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (polled != PGRES_POLLING_OK && PQstatus(connection) != CONNECTION_BAD) {
        if (stop && stop->Stopped()) {
            failure = TDbError{TDbError::TKind::Away, kStoppedText};
            break;
        }
        if (deadline.hasExpired()) {
            failure = TDbError{TDbError::TKind::Away,
                               QString("the database server does not answer: nothing came in %1 s")
                                   .arg(limitMs / 1000)};
            break;
        }
        const int socket = PQsocket(connection);
        const int sliceMs = int(qMin<qint64>(kStopLookMs, deadline.remainingTime()));
        if (socket < 0 || WaitForSocket(socket, polled == PGRES_POLLING_WRITING, sliceMs))
            polled = PQconnectPoll(connection);
    }
    if (!failure && PQstatus(connection) == CONNECTION_BAD)
        failure = OpenError(options, QString::fromUtf8(PQerrorMessage(connection)).simplified());
    PQfinish(connection);
    return failure;
}

// libpq's connection under Qt's; null when there is none.
PGconn* PgConnectionOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0) return nullptr;  // PGconn, as Qt names it
    return *static_cast<PGconn* const*>(handle.constData());
}

// libpq prints the server's notices on stderr ("terminating connection due to ..."); what
// matters of them comes as errors, and the faces own every word the operator reads.
void SilenceNotices(const QSqlDatabase& db) {
    if (PGconn* connection = PgConnectionOf(db))
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
}

bool Exec(QSqlQuery& query, const QString& sql, const TDatabaseAddress& address, TDbError* error) {
    if (query.exec(sql)) return true;
    *error = DbQueryError(address, query.lastError());
    return false;
}

}  // namespace

TDbStop::~TDbStop() {
    for (const TWatched& w : mWatched) CloseSocketCopy(w.Copy);
}

void TDbStop::Stop() {
    QMutexLocker lock(&mMutex);
    mStopped = true;
    for (const TWatched& w : mWatched) ShutDownSocket(w.Copy);
}

bool TDbStop::Stopped() const {
    QMutexLocker lock(&mMutex);
    return mStopped;
}

void TDbStop::Watch(int socket) {
    const int copy = CopySocket(socket);
    if (copy < 0) return;
    QMutexLocker lock(&mMutex);
    mWatched.append({socket, copy});
    if (mStopped) ShutDownSocket(copy);
}

void TDbStop::Unwatch(int socket) {
    QMutexLocker lock(&mMutex);
    for (qsizetype i = 0; i < mWatched.size(); ++i) {
        if (mWatched[i].Socket != socket) continue;
        CloseSocketCopy(mWatched[i].Copy);
        mWatched.removeAt(i);
        return;
    }
}

TDbStopScope::TDbStopScope(TDbStop& stop) : mStop(&stop), mOuter(tStop) {
    tStop = mStop;
}

TDbStopScope::~TDbStopScope() {
    tStop = mOuter;
    if (!ThreadConnections().hasLocalData()) return;
    TThreadConnections& own = OwnConnections();
    for (const QString& name : own.Names)
        if (own.Watched.value(name).Stop == mStop) own.Close(name);
}

QSqlDatabase DbConnection(const TDatabaseAddress& address, TDbError* error) {
    const QString name = ConnectionName(address);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase made = QSqlDatabase::addDatabase("QPSQL", name);
        made.setConnectOptions(address.ConnectOptions);
        OwnConnections().Names.append(name);
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        *error = {TDbError::TKind::Refused,
                  "Qt's PostgreSQL driver is not installed (Debian: libqt6sql6-psql)"};
        return db;
    }
    if (db.isOpen()) return db;
    if (tStop && tStop->Stopped()) {
        *error = {TDbError::TKind::Away, kStoppedText};
        return db;
    }
    const int limitMs = ConnectTimeoutMs(address.ConnectOptions.toUtf8());
    const QDeadlineTimer deadline(limitMs);
    QByteArray options;
    std::optional<TDbError> unreached = LookedUp(address, tStop, limitMs, &options);
    if (!unreached) unreached = Reach(options, deadline, limitMs, tStop);
    if (unreached) {
        *error = *unreached;
        return db;
    }
    db.setConnectOptions(QString::fromUtf8(options));
    if (!db.open()) {
        *error = OpenError(options, TextOf(db.lastError()));
        return db;
    }
    if (PGconn* connection = PgConnectionOf(db); tStop && connection) {
        OwnConnections().Watched.insert(name, {tStop, PQsocket(connection)});
        tStop->Watch(PQsocket(connection));
    }
    SilenceNotices(db);
    QSqlQuery query(db);
    if (!Exec(query, QString("SET statement_timeout = %1").arg(kStatementTimeoutMs), address,
              error))
        OwnConnections().Close(name);
    return db;
}

void DbDropConnection(const TDatabaseAddress& address) {
    const QString name = ConnectionName(address);
    if (QSqlDatabase::contains(name)) OwnConnections().Close(name);
}

TDbError DbQueryError(const TDatabaseAddress& address, const QSqlError& error) {
    // No code: no answer came, the connection is gone. Connection exceptions, shutdowns, a
    // statement timed out, a server short of resources (too many clients), and a transaction
    // another one was chosen over (a deadlock, a serialization failure) pass.
    const QString code = error.nativeErrorCode();
    const bool away = code.isEmpty() || code.startsWith("08") || code.startsWith("57P") ||
                      code == "57014" || code.startsWith("53") || code == "40P01" ||
                      code == "40001";
    TDbError e{away ? TDbError::TKind::Away : TDbError::TKind::Refused, TextOf(error)};
    if (e.Message.isEmpty()) e.Message = "the connection to the database was lost";
    if (e.Away()) DbDropConnection(address);
    return e;
}

QByteArray DbSchemaSql(int version) {
    QFile file(version == 1 ? QString(":/vardo/schema.sql")
                            : QString(":/vardo/schema-%1.sql").arg(version));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList SqlStatements(const QString& script) {
    QStringList statements;
    QString statement;
    bool quoted = false;  // inside $$ ... $$
    for (const QString& line : script.split('\n')) {
        const QString trimmed = line.trimmed();
        if (!quoted && (trimmed.isEmpty() || trimmed.startsWith("--"))) continue;
        if (line.count("$$") % 2 == 1) quoted = !quoted;
        if (!statement.isEmpty()) statement += '\n';
        statement += line;
        if (!quoted && trimmed.endsWith(';')) {
            statement.chop(statement.size() - statement.lastIndexOf(';'));
            statements << statement.trimmed();
            statement.clear();
        }
    }
    if (!statement.trimmed().isEmpty()) statements << statement.trimmed();
    return statements;
}

bool DbCheckSchema(const TDatabaseAddress& address, bool ledger, TDbError* error) {
    QSqlDatabase db = DbConnection(address, error);
    if (!db.isOpen()) return false;
    QSqlQuery query(db);
    if (!Exec(query, "SELECT to_regclass('vardo_schema') IS NOT NULL", address, error))
        return false;
    if (!query.next() || !query.value(0).toBool()) {
        *error = {TDbError::TKind::Refused,
                  "the database has no Vardo tables; create them with --init-database"};
        return false;
    }
    if (!Exec(query, "SELECT max(version) FROM vardo_schema", address, error)) return false;
    const int version = query.next() ? query.value(0).toInt() : 0;
    if (version < kSchemaVersion) {
        *error = {TDbError::TKind::Refused,
                  QString("the database's tables are version %1; this program needs version %2: "
                          "upgrade them with --init-database")
                      .arg(version)
                      .arg(kSchemaVersion)};
        return false;
    }
    if (version > kSchemaVersion) {
        *error = {TDbError::TKind::Refused,
                  QString("the database's tables are version %1; this program knows version %2")
                      .arg(version)
                      .arg(kSchemaVersion)};
        return false;
    }
    struct TRight {
        const char* Table;
        const char* Right;
    };
    QList<TRight> rights{{"devices", "INSERT"}, {"devices", "SELECT"}};
    if (ledger)
        rights << TRight{"ledger_fields", "SELECT"} << TRight{"ledger_fields", "INSERT"}
               << TRight{"ledger_fields", "UPDATE"} << TRight{"ledger_values", "SELECT"}
               << TRight{"ledger_values", "INSERT"} << TRight{"ledger_values", "UPDATE"};
    // The bench's stations go to the line's table with its records: a role that may not keep
    // them there is told at the start rather than left off the line's page.
    if (!ledger)
        rights << TRight{"station_states", "SELECT"} << TRight{"station_states", "INSERT"}
               << TRight{"station_states", "UPDATE"} << TRight{"station_states", "DELETE"};
    if (!Exec(query, "SELECT current_user", address, error)) return false;
    const QString role = query.next() ? query.value(0).toString() : QString();
    for (const TRight& r : rights) {
        if (!query.prepare("SELECT has_table_privilege(?, ?)")) {
            *error = DbQueryError(address, query.lastError());
            return false;
        }
        query.addBindValue(QString(r.Table));
        query.addBindValue(QString(r.Right));
        if (!query.exec()) {
            *error = DbQueryError(address, query.lastError());
            return false;
        }
        if (!query.next() || !query.value(0).toBool()) {
            *error = {TDbError::TKind::Refused,
                      QString("the database role %1 may not %2 on %3").arg(role, r.Right, r.Table)};
            return false;
        }
    }
    return true;
}

bool DbCreateSchema(const TDatabaseAddress& address, int* before, TDbError* error) {
    QSqlDatabase db = DbConnection(address, error);
    if (!db.isOpen()) return false;
    QSqlQuery query(db);
    if (!Exec(query, "SELECT to_regclass('vardo_schema') IS NOT NULL", address, error))
        return false;
    *before = 0;
    if (query.next() && query.value(0).toBool()) {
        if (!Exec(query, "SELECT max(version) FROM vardo_schema", address, error)) return false;
        *before = query.next() ? query.value(0).toInt() : 0;
        if (*before >= kSchemaVersion) return DbCheckSchema(address, false, error);
    }
    // Each file is one transaction of its own (its BEGIN and COMMIT): a failed step leaves
    // the tables at the version before it.
    for (int version = *before + 1; version <= kSchemaVersion; ++version) {
        for (const QString& statement : SqlStatements(QString::fromUtf8(DbSchemaSql(version)))) {
            if (!Exec(query, statement, address, error)) {
                if (db.isOpen()) query.exec("ROLLBACK");
                return false;
            }
        }
    }
    return true;
}
