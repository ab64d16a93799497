// SPDX-License-Identifier: Apache-2.0
// The line page's questions to the line's database, each one parameterised statement, and
// the checks a request's parameters pass before any of them is asked.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QUrlQuery>
#include <functional>
#include <optional>

// Which devices a request asks for.
struct TDeviceFilter {
    QString Bench, Station, Result, Image;  // empty: any
    QString Search;      // a serial, a MAC or any field's value, a record id, an image's SHA-256
    QDateTime From, To;  // null: open
    int Page = 0;
    int PerPage = 50;
};

constexpr int kMaxPerPage = 500;
constexpr int kMaxRangeDays = 400;  // a year and a little, for the year's numbers
constexpr int kMaxExportRows = 1000000;
// Past this many matches the page says "more than": counting a year's devices is not worth
// the wait.
constexpr int kCountedDevices = 10000;

// A request's parameters as a filter; nullopt, with the reason, for an unknown parameter, a
// bad date, a range too long or a page too big.
std::optional<TDeviceFilter> ParseDeviceFilter(const QUrlQuery& query, QString* error);
// A yield range: from and to, both given, within kMaxRangeDays.
std::optional<std::pair<QDateTime, QDateTime>> ParseRange(const QUrlQuery& query, QString* error);

// What the queries return: the answer, or the database's error.
struct TAnswer {
    QJsonObject Json;
    QString Error;  // empty: answered
};

// Every bench and its stations as they last reported, with the server's clock.
TAnswer LineNow(QSqlDatabase& db);
// One page of devices, newest first, and how many match, counted up to kCountedDevices.
TAnswer Devices(QSqlDatabase& db, const TDeviceFilter& filter);
// Everything about one device, by record id.
TAnswer Device(QSqlDatabase& db, const QString& recordId);
// The page's questions about a range, each answered on its own so that the page shows each
// as it comes: devices by station and result; the line's devices done and failed by hour;
// resends per device by station and hour (by day past two days); failures by result and
// message, most first; duration median and p95 by station, which reads every device done
// in the range.
enum class TRangeQuestion { Stations, PerHour, Resends, Failures, Durations };
TAnswer AskOfRange(QSqlDatabase& db, TRangeQuestion question, const QDateTime& from,
                   const QDateTime& to);
// The filter's devices as the record file writes them: its header and then each row, handed
// to `write` a part at a time; `write` false stops it. The database's error, or empty.
QString DevicesCsv(QSqlDatabase& db, const TDeviceFilter& filter,
                   const std::function<bool(const QByteArray&)>& write);
