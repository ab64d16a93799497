// SPDX-License-Identifier: Apache-2.0
#include "support/pg_cluster.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

constexpr int kServerCommandMs = 60000;

// A connection as the superuser to `database`, for this thread; libpq takes the host,
// port, user and password from the environment.
QSqlDatabase Admin(const QString& database) {
    // Uses one named connection per thread and database, because a Qt SQL connection is used only
    // from the thread that made it. The destructor rebuilds this same name to find the connection.
    const QString name =
        QString("pg-admin-%1-%2").arg(quintptr(QThread::currentThreadId()), 0, 16).arg(database);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        // Only the database is set here; connect_timeout bounds the wait when the server is down.
        db.setConnectOptions(QString("dbname=%1 connect_timeout=10").arg(database));
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // Reopens a connection that a retry closed; a failed open leaves it closed, and callers check
    // for that.
    if (!db.isOpen()) db.open();
    return db;
}

bool RunAdmin(const QString& database, const QStringList& statements, QString* error) {
    // A connection from before a restart of the server is found dead at its first use, and
    // made again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlDatabase db = Admin(database);
        if (!db.isOpen()) {
            if (error) *error = db.lastError().text();
            return false;
        }
        QSqlQuery query(db);
        bool ok = true;
        for (const QString& s : statements)
            if (!query.exec(s)) {
                if (error) *error = s + ": " + query.lastError().text();
                ok = false;
                break;
            }
        if (ok) return true;
        // An error with no SQLSTATE is taken as a lost connection, so the connection is closed and
        // reopened, and every statement is run again. That includes any that had already
        // succeeded. A server error is not retried.
        if (query.lastError().nativeErrorCode().isEmpty() && attempt == 0) {
            db.close();
            continue;
        }
        return false;
    }
    return false;
}

// The pg_ctlcluster version and name of the cluster on PGPORT.
QStringList ClusterOnPort() {
    QProcess list;
    list.start("pg_lsclusters", {"-h"});
    list.waitForFinished(kServerCommandMs);
    // pg_lsclusters -h prints rows without a header. simplified() collapses the runs of spaces, so
    // the cells are version, name and port.
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> cells = line.simplified().split(' ');
        if (cells.size() >= 3 && cells[2] == qgetenv("PGPORT"))
            return {QString::fromLatin1(cells[0]), QString::fromLatin1(cells[1])};
    }
    // An empty result, when no cluster is on PGPORT or the tool gave no output, makes Ctl report
    // failure.
    return {};
}

bool Ctl(const QString& action, const QStringList& extra = {}) {
    const QStringList cluster = ClusterOnPort();
    if (cluster.isEmpty()) return false;
    QProcess ctl;
    // Runs pg_ctlcluster VERSION NAME ACTION, then the extra arguments.
    ctl.start("pg_ctlcluster", cluster + QStringList{action} + extra);
    return ctl.waitForFinished(kServerCommandMs) && ctl.exitCode() == 0;
}

}  // namespace

// Only the environment is checked; a server that is named but not running shows up later as Ok()
// being false.
bool PgClusterThere(QString* why) {
    if (qEnvironmentVariableIsEmpty("PGHOST") || qEnvironmentVariableIsEmpty("PGPORT")) {
        *why = "no PostgreSQL server: run the suite under pg_virtualenv (scripts/test does)";
        return false;
    }
    return true;
}

TPgDatabase::TPgDatabase()
    : mName(QString("vardo_test_%1").arg(QRandomGenerator::global()->generate64(), 0, 36)) {
    // The database is created through a connection to postgres. On failure mOk stays false, and
    // the destructor then drops nothing.
    mOk = RunAdmin("postgres", {"CREATE DATABASE " + mName}, nullptr);
}

TPgDatabase::~TPgDatabase() {
    // Starts the server again first, so that the drop below has a server to run on.
    if (mServerStopped) StartServer();
    {
        const QString name =
            QString("pg-admin-%1-%2").arg(quintptr(QThread::currentThreadId()), 0, 16).arg(mName);
        // This thread's connection to the database is closed and removed before the database is
        // dropped.
        if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // FORCE ends any other sessions still connected to the database, so the drop does not wait on
    // them.
    if (mOk) RunAdmin("postgres", {"DROP DATABASE IF EXISTS " + mName + " WITH (FORCE)"}, nullptr);
}

QString TPgDatabase::Url(const QString& role) const {
    return QString("postgresql://%1@%2:%3/%4")
        .arg(role.isEmpty() ? qEnvironmentVariable("PGUSER", "postgres") : role,
             qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"), mName);
}

bool TPgDatabase::Exec(const QStringList& statements, QString* error) const {
    return RunAdmin(mName, statements, error);
}

bool TPgDatabase::ExecWithPassword(QStringList statements, QString* error) const {
    const QString password = "'" + qEnvironmentVariable("PGPASSWORD") + "'";
    // Every occurrence is replaced, so PASSWORD PASSWORD_OK becomes PASSWORD followed by
    // PGPASSWORD's value in single quotes.
    for (QString& s : statements) s.replace("PASSWORD_OK", password);
    return Exec(statements, error);
}

QStringList TPgDatabase::Column(const QString& text) const {
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlDatabase db = Admin(mName);
        QSqlQuery query(db);
        // Any failure on the first try is retried on a fresh connection. A second failure returns
        // one "error: ..." entry, so a comparison fails and shows the message.
        if (!query.exec(text)) {
            if (attempt == 0) {
                db.close();
                continue;
            }
            return {"error: " + query.lastError().text()};
        }
        QStringList column;
        while (query.next()) column << query.value(0).toString();
        return column;
    }
    return {};
}

bool TPgDatabase::StopServer() {
    // Immediate mode stops the server without a clean shutdown. The flag is set only when the stop
    // succeeded.
    mServerStopped = Ctl("stop", {"-m", "immediate"});
    return mServerStopped;
}

bool TPgDatabase::StartServer() {
    // A failed start leaves the flag set, so the destructor tries to start the server again.
    mServerStopped = !Ctl("start");
    return !mServerStopped;
}
