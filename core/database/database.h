// SPDX-License-Identifier: Apache-2.0
// The line's database as the engine uses it: one connection a thread (Qt's SQL connections
// belong to the thread that made them), errors sorted into "away for now" and "refused", and
// the schema's version.
#pragma once

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include "core/database/database_address.h"

// The version of the tables this program reads and writes.
constexpr int kSchemaVersion = 2;

struct TDbError {
    enum class TKind {
        Away,     // the server cannot be reached now, or went away: try again later
        Refused,  // it answered and refused: a password, a right, a schema; trying again
                  // will not mend it
    };
    TKind Kind = TKind::Refused;
    QString Message;
    bool Away() const { return Kind == TKind::Away; }
};

// Lets one thread end another's waits on the database at once, however silent the server:
// the connecting or the statement under way on a thread that runs under it (TDbStopScope)
// fails as away, and so does every later one.
class TDbStop {
  public:
    TDbStop() = default;
    ~TDbStop();
    TDbStop(const TDbStop&) = delete;
    TDbStop& operator=(const TDbStop&) = delete;

    // From any thread.
    void Stop();
    bool Stopped() const;

    // The socket of a connection made under this stop, while it is open: ended by Stop().
    void Watch(int socket);
    void Unwatch(int socket);

  private:
    struct TWatched {
        int Socket;  // the connection's own handle, as its owner names it
        int Copy;    // the stop's own handle on it, which no other file can take over
    };
    mutable QMutex mMutex;
    bool mStopped = false;
    QList<TWatched> mWatched;
};

// While it lives, the calling thread's database calls run under `stop`; its connections
// made meanwhile are closed when it ends.
class TDbStopScope {
  public:
    explicit TDbStopScope(TDbStop& stop);
    ~TDbStopScope();
    TDbStopScope(const TDbStopScope&) = delete;
    TDbStopScope& operator=(const TDbStopScope&) = delete;

  private:
    TDbStop* const mStop;
    TDbStop* const mOuter;
};

// An open connection to `address` for the calling thread, made or made again as needed; an
// invalid or closed one, with `error` set, when it cannot be had. It ends with the thread,
// or with the stop scope it was made in. Making it never takes longer than the address's
// connect time-out, and a stop ends it sooner.
QSqlDatabase DbConnection(const TDatabaseAddress& address, TDbError* error);
// After an error that left the connection in doubt: the next DbConnection makes a new one.
void DbDropConnection(const TDatabaseAddress& address);

// A failed statement's error; a connection found lost is dropped.
TDbError DbQueryError(const TDatabaseAddress& address, const QSqlError& error);

// The tables are there at the version this program knows, and the role has the rights it
// needs on them (records: insert and select on devices, and the line's table of stations;
// `ledger`: the ledger's tables instead of the stations').
bool DbCheckSchema(const TDatabaseAddress& address, bool ledger, TDbError* error);
// Creates the tables, as the installed schema files do, or brings those of an earlier version
// up to this one in place, every row kept; `before` is the version found, 0 for none.
bool DbCreateSchema(const TDatabaseAddress& address, int* before, TDbError* error);
// The SQL that brings the tables from `version` - 1 (none, for 1) to `version`, as installed
// for a database administrator.
QByteArray DbSchemaSql(int version);
// A script's statements, each without its ';', comments and blank lines; a dollar-quoted
// body is one statement's, whatever it holds.
QStringList SqlStatements(const QString& script);
