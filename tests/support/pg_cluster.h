// SPDX-License-Identifier: Apache-2.0
// A real PostgreSQL server for the database tests: the temporary cluster that
// pg_virtualenv starts around the test suite (PGHOST, PGPORT, PGUSER and PGPASSWORD name
// it). Each test gets a database of its own, dropped when it ends; a test may stop the
// server and start it again, so the tests that use it never run at the same time.
#pragma once

#include <QString>
#include <QStringList>

// Whether a server is there; false, with `why`, when the environment names none.
bool PgClusterThere(QString* why);

// At a database test's start: without a server the test is skipped, unless the suite was
// started to need one (VARDO_NEED_DATABASE=1, as scripts/test does), when it fails.
#define VARDO_NEED_PG_CLUSTER()                                                    \
    do {                                                                           \
        QString why_;                                                              \
        if (!PgClusterThere(&why_)) {                                              \
            if (qgetenv("VARDO_NEED_DATABASE") == "1") FAIL() << qPrintable(why_); \
            GTEST_SKIP() << qPrintable(why_);                                      \
        }                                                                          \
    } while (false)

class TPgDatabase {
  public:
    TPgDatabase();  // a fresh, empty database
    ~TPgDatabase();
    TPgDatabase(const TPgDatabase&) = delete;
    TPgDatabase& operator=(const TPgDatabase&) = delete;

    bool Ok() const { return mOk; }
    // postgresql://ROLE@HOST:PORT/NAME, the superuser's when no role is given.
    QString Url(const QString& role = {}) const;
    // Runs statements as the superuser in this database; false on the first that fails,
    // with `error` set.
    bool Exec(const QStringList& statements, QString* error = nullptr) const;
    // The same, with PASSWORD_OK in a statement standing for the suite's password, quoted:
    // the one a role needs to log in as the tests do.
    bool ExecWithPassword(QStringList statements, QString* error = nullptr) const;
    // The first column of each row a query as the superuser gives, as text.
    QStringList Column(const QString& query) const;
    // The server, stopped (at once, as a crash would) and started again; one left stopped
    // is started when this database goes, for the tests after.
    bool StopServer();
    bool StartServer();

  private:
    QString mName;
    bool mOk = false;
    bool mServerStopped = false;
};
