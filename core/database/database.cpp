#include "core/database/database.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>

namespace {

// A statement the server has not finished by then is cancelled and taken as the server away
// for now; a server that has vanished is found by the connection's keepalives.
constexpr int kStatementTimeoutMs = 10000;

// The names of the connections the calling thread made: removed when the thread ends.
struct TThreadConnections {
    QStringList Names;
    ~TThreadConnections() {
        for (const QString& name : Names) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

QThreadStorage<TThreadConnections*>& ThreadConnections() {
    static QThreadStorage<TThreadConnections*> storage;
    return storage;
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
// rather than read from libpq's words, which are translated.
TDbError OpenError(const TDatabaseAddress& address, const QSqlError& error) {
    const PGPing ping = PQping(address.ConnectOptions.toUtf8().constData());
    const bool away = ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT;
    return {away ? TDbError::TKind::Away : TDbError::TKind::Refused, TextOf(error)};
}

// libpq prints the server's notices on stderr ("terminating connection due to ..."); what
// matters of them comes as errors, and the faces own every word the operator reads.
void SilenceNotices(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0) return;  // PGconn, as Qt names it
    if (PGconn* connection = *static_cast<PGconn* const*>(handle.constData()))
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
}

bool Exec(QSqlQuery& query, const QString& sql, const TDatabaseAddress& address, TDbError* error) {
    if (query.exec(sql)) return true;
    *error = DbQueryError(address, query.lastError());
    return false;
}

}  // namespace

QSqlDatabase DbConnection(const TDatabaseAddress& address, TDbError* error) {
    const QString name = ConnectionName(address);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase made = QSqlDatabase::addDatabase("QPSQL", name);
        made.setConnectOptions(address.ConnectOptions);
        if (!ThreadConnections().hasLocalData())
            ThreadConnections().setLocalData(new TThreadConnections);
        ThreadConnections().localData()->Names.append(name);
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        *error = {TDbError::TKind::Refused,
                  "Qt's PostgreSQL driver is not installed (Debian: libqt6sql6-psql)"};
        return db;
    }
    if (db.isOpen()) return db;
    if (!db.open()) {
        *error = OpenError(address, db.lastError());
        return db;
    }
    SilenceNotices(db);
    QSqlQuery query(db);
    if (!Exec(query, QString("SET statement_timeout = %1").arg(kStatementTimeoutMs), address,
              error))
        db.close();
    return db;
}

void DbDropConnection(const TDatabaseAddress& address) {
    const QString name = ConnectionName(address);
    if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
}

TDbError DbQueryError(const TDatabaseAddress& address, const QSqlError& error) {
    // No code: no answer came, the connection is gone. Connection exceptions, shutdowns, a
    // statement timed out and a server short of resources (too many clients) pass.
    const QString code = error.nativeErrorCode();
    const bool away = code.isEmpty() || code.startsWith("08") || code.startsWith("57P") ||
                      code == "57014" || code.startsWith("53");
    TDbError e{away ? TDbError::TKind::Away : TDbError::TKind::Refused, TextOf(error)};
    if (e.Message.isEmpty()) e.Message = "the connection to the database was lost";
    if (e.Away()) DbDropConnection(address);
    return e;
}

QByteArray DbSchemaSql() {
    QFile file(":/vardo/schema.sql");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    if (version != kSchemaVersion) {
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

bool DbCreateSchema(const TDatabaseAddress& address, bool* created, TDbError* error) {
    QSqlDatabase db = DbConnection(address, error);
    if (!db.isOpen()) return false;
    QSqlQuery query(db);
    if (!Exec(query, "SELECT to_regclass('vardo_schema') IS NOT NULL", address, error))
        return false;
    if (query.next() && query.value(0).toBool()) {
        *created = false;
        return DbCheckSchema(address, false, error);
    }
    // One statement at a time: the file ends each with ';' at a line's end, and the file's
    // own BEGIN and COMMIT make it one transaction.
    const QString sql = QString::fromUtf8(DbSchemaSql());
    for (QString statement : sql.split(QRegularExpression(";\\s*\\n"))) {
        QStringList lines;
        for (const QString& line : statement.split('\n'))
            if (!line.trimmed().startsWith("--")) lines << line;
        statement = lines.join('\n').trimmed();
        if (statement.isEmpty()) continue;
        if (!Exec(query, statement, address, error)) {
            if (db.isOpen()) query.exec("ROLLBACK");
            return false;
        }
    }
    *created = true;
    return true;
}
