// SPDX-License-Identifier: Apache-2.0
// Where a line's database is, as an engineer gives it: a libpq connection URI
// (postgresql://vardo@line-db/production?sslmode=verify-full) or a keyword string
// ("host=line-db dbname=production user=vardo"). The password never comes this way: libpq
// takes it from ~/.pgpass, PGPASSWORD or a service file, so it stays out of command lines,
// logs and records.
#pragma once

#include <QString>
#include <optional>

struct TDatabaseAddress {
    QString Given;           // as the engineer wrote it; safe to show, it holds no password
    QString ConnectOptions;  // libpq keywords, with the time-out and application name
};

// Whether `text` names a database rather than a file.
bool IsDatabaseAddress(const QString& text);

// Nullopt, with `error` set, when the text does not read as an address, holds a password,
// or holds a character the connection string cannot carry.
std::optional<TDatabaseAddress> ParseDatabaseAddress(const QString& text, QString* error);
