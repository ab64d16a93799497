// SPDX-License-Identifier: Apache-2.0
#include "benchmark/scratch_database.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

#include "core/database/database.h"

// A random 32-bit number in base 36 makes the name, so scratch databases on one server are
// unlikely to share one.
TScratchDatabase::TScratchDatabase()
    : mName(QString("vardo_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 36)) {
    QString error;
    // The admin connection creates the database; on failure mOk stays false and the schema step is
    // skipped.
    mOk = Admin({"CREATE DATABASE " + mName});
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(Url(), &error);
    TDbError made;
    int before = 0;
    mOk = mOk && address && DbCreateSchema(*address, &before, &made);
    if (!mOk) std::fprintf(stderr, "vardo-benchmark: no database: %s\n", qPrintable(made.Message));
    // Done whether or not the schema was made.
    if (address) DbDropConnection(*address);
}

TScratchDatabase::~TScratchDatabase() {
    // The database is dropped only when creation and schema both succeeded; WITH (FORCE) drops it
    // even with sessions still open.
    if (mOk) Admin({"DROP DATABASE " + mName + " WITH (FORCE)"});
    QSqlDatabase::removeDatabase("bench-admin");
}

QString TScratchDatabase::Url() const {
    return QString("postgresql://%1@%2:%3/%4")
        .arg(qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGHOST"),
             qEnvironmentVariable("PGPORT"), mName);
}

TDatabaseAddress TScratchDatabase::Address() const {
    QString error;
    // An address that does not parse gives a default TDatabaseAddress.
    return ParseDatabaseAddress(Url(), &error).value_or(TDatabaseAddress{});
}

bool TScratchDatabase::Admin(const QStringList& statements) {
    // One named connection, reused across calls, opened on the postgres database so that the
    // scratch database is never the one connected to.
    QSqlDatabase db = QSqlDatabase::contains("bench-admin")
                          ? QSqlDatabase::database("bench-admin")
                          : QSqlDatabase::addDatabase("QPSQL", "bench-admin");
    db.setConnectOptions("dbname=postgres");
    if (!db.isOpen() && !db.open()) return false;
    QSqlQuery query(db);
    // Stops at the first statement that fails.
    for (const QString& s : statements)
        if (!query.exec(s)) return false;
    return true;
}
