// SPDX-License-Identifier: Apache-2.0
#include "line/line_queries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include "core/base/date_time_text.h"
#include "core/station/device_record.h"

namespace {

// Any other query key is refused rather than ignored, so a misspelt filter gives an error instead
// of every device.
const QStringList kFilterKeys{"bench", "station", "result", "image", "q",
                              "from",  "to",      "page",   "per"};
// Export rows are gathered into parts of about this size before each write.
constexpr qsizetype kExportPartBytes = 64 * 1024;
// Resends per device are given by the hour for up to two days, by the day beyond.
constexpr qint64 kResendsByHourS = 2 * 24 * 3600;
// These are the only values accepted for the result parameter.
const QStringList kResults{"done", "timed_out", "stopped", "lost", "error"};

// A time as the page sends it: ISO 8601, with or without its offset (then the server's).
std::optional<QDateTime> TimeOf(const QString& text) {
    // The form with milliseconds is tried first, then plain ISO 8601. A time without an offset is
    // read as this server's local time.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// The queries cast counts and ratios to float8 so that they arrive as Double and become JSON
// numbers. Any other type, such as duration_s cast to text, becomes a JSON string. SQL NULL
// becomes JSON null.
QJsonValue JsonOf(const QVariant& v) {
    if (v.isNull()) return QJsonValue();
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return v.toLongLong();
        case QMetaType::Double:
            return v.toDouble();
        case QMetaType::Bool:
            return v.toBool();
        case QMetaType::QDateTime:
            return IsoTime(v.toDateTime().toLocalTime());
        default:
            return v.toString();
    }
}

// Runs a statement with its values bound in order; the rows as JSON objects.
bool Rows(QSqlDatabase& db, const QString& sql, const QVariantList& values, QJsonArray* rows,
          QString* error) {
    // With forward-only, the driver need not keep earlier rows for seeking back.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // On failure, *error holds the driver's text and *rows gets nothing. Rows only appends, so the
    // caller passes an empty array.
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    // The values bind to the ? placeholders by position, so their count and order must match the
    // statement.
    for (const QVariant& v : values) query.addBindValue(v);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    // The names once: the driver makes a new record at every call.
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i) names << record.fieldName(i);
    while (query.next()) {
        QJsonObject row;
        // A fields text that is not a JSON object gives an empty object.
        for (int i = 0; i < names.size(); ++i) {
            // jsonb comes as text: given on as the object it is.
            if (names[i] == "fields")
                row[names[i]] =
                    QJsonDocument::fromJson(query.value(i).toString().toUtf8()).object();
            else
                row[names[i]] = JsonOf(query.value(i));
        }
        rows->append(row);
    }
    return true;
}

// The filter's WHERE clause and its values, in order.
QString WhereOf(const TDeviceFilter& f, QVariantList* values) {
    // Each clause and its value are appended together, so the values stay in the order of their
    // placeholders. Values the caller adds later bind after all of these.
    QStringList where;
    auto add = [&](const QString& clause, const QVariant& v) {
        where << clause;
        *values << v;
    };
    if (!f.Bench.isEmpty()) add("bench = ?", f.Bench);
    if (!f.Station.isEmpty()) add("station = ?", f.Station);
    if (!f.Result.isEmpty()) add("result = ?", f.Result);
    if (!f.Image.isEmpty()) add("image_sha256 = ?", f.Image);
    // From is inclusive and To is exclusive. Each is sent as ISO text and cast in SQL.
    if (f.From.isValid()) add("started >= ?::timestamptz", IsoTime(f.From));
    if (f.To.isValid()) add("started < ?::timestamptz", IsoTime(f.To));
    // The arms are joined by OR into one parenthesized clause, so they sit under the AND of the
    // other filters. The search text is bound as text and quoted by to_json, so a quote or
    // backslash in q stays inside the JSON string of the path.
    if (!f.Search.isEmpty()) {
        // One box for every kind of name a device goes by; each arm can use its own index.
        QStringList any;
        if (!QUuid::fromString(f.Search).isNull()) {
            any << "record_id = ?::uuid";
            *values << f.Search;
        }
        // Exactly 64 hex digits are compared, lower-cased, to both hashes.
        if (QRegularExpression("^[0-9a-fA-F]{64}$").match(f.Search).hasMatch()) {
            any << "image_sha256 = ?"
                << "device_sha256 = ?";
            *values << f.Search.toLower() << f.Search.toLower();
        }
        // Any field's value, whatever its field's name: a JSON string in a JSON path.
        any << "fields @@ ('$.* == ' || to_json(?::text)::text)::jsonpath";
        *values << f.Search;
        where << "(" + any.join(" OR ") + ")";
    }
    // An empty filter gives no clause at all. The leading space lets the result follow "devices"
    // directly.
    return where.isEmpty() ? QString() : " WHERE " + where.join(" AND ");
}

// duration_s is read as text so that it is passed on unrounded, and fields as text so that Rows
// can parse it into an object.
const char* kDeviceColumns =
    "record_id, bench, started, ended, station, adapter, result, flow, image, image_bytes, "
    "image_sha256, blocks, frames_sent, resends, duration_s::text AS duration_s, message, "
    "device_sha256, fields::text AS fields";

}  // namespace

// Values are fully decoded. A repeated key overwrites its earlier value. Keys that are not given
// keep TDeviceFilter's defaults.
std::optional<TDeviceFilter> ParseDeviceFilter(const QUrlQuery& query, QString* error) {
    TDeviceFilter f;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!kFilterKeys.contains(key)) {
            *error = QString("unknown parameter \"%1\"").arg(key);
            return std::nullopt;
        }
        // The 200 is counted in UTF-16 characters after decoding.
        if (value.size() > 200) {
            *error = QString("%1 is too long").arg(key);
            return std::nullopt;
        }
        if (key == "bench") f.Bench = value;
        if (key == "station") f.Station = value;
        // The image hash is lower-cased, as a search by hash is in WhereOf.
        if (key == "image") f.Image = value.toLower();
        if (key == "q") f.Search = value.trimmed();
        if (key == "result") {
            if (!kResults.contains(value)) {
                *error = QString("unknown result \"%1\"").arg(value);
                return std::nullopt;
            }
            f.Result = value;
        }
        if (key == "from" || key == "to") {
            const std::optional<QDateTime> t = TimeOf(value);
            if (!t) {
                *error = QString("%1 is not a date and time: \"%2\"").arg(key, value);
                return std::nullopt;
            }
            (key == "from" ? f.From : f.To) = *t;
        }
        if (key == "page" || key == "per") {
            bool ok = false;
            const int n = value.toInt(&ok);
            // page must be 0 or more, and per from 1 to kMaxPerPage. toInt also fails on text that
            // is not a number or does not fit in an int.
            if (!ok || n < (key == "page" ? 0 : 1) || (key == "per" && n > kMaxPerPage)) {
                *error = key == "per" ? QString("per is a number from 1 to %1").arg(kMaxPerPage)
                                      : QString("page is a number from 0");
                return std::nullopt;
            }
            (key == "page" ? f.Page : f.PerPage) = n;
        }
    }
    // from equal to to is allowed; it matches no device, since started must be >= from and < to.
    if (f.From.isValid() && f.To.isValid() && f.From > f.To) {
        *error = "from is after to";
        return std::nullopt;
    }
    return f;
}

// Both from and to are needed. queryItemValue takes the first occurrence of each, and a missing
// one reads as "", which TimeOf refuses.
std::optional<std::pair<QDateTime, QDateTime>> ParseRange(const QUrlQuery& query, QString* error) {
    for (const auto& [key, value] : query.queryItems()) {
        if (key != "from" && key != "to") {
            *error = QString("unknown parameter \"%1\"").arg(key);
            return std::nullopt;
        }
    }
    const std::optional<QDateTime> from = TimeOf(query.queryItemValue("from", QUrl::FullyDecoded));
    const std::optional<QDateTime> to = TimeOf(query.queryItemValue("to", QUrl::FullyDecoded));
    if (!from || !to) {
        *error = "from and to are dates and times";
        return std::nullopt;
    }
    if (*from >= *to) {
        *error = "from is not before to";
        return std::nullopt;
    }
    // daysTo counts midnights passed, so 23:00 to 01:00 the next day already counts as one day.
    if (from->daysTo(*to) > kMaxRangeDays) {
        *error = QString("a range is at most %1 days").arg(kMaxRangeDays);
        return std::nullopt;
    }
    return std::make_pair(*from, *to);
}

// age_s is measured with the database's clock, while "now" comes from this server's clock. On a
// query error only a.Error is set.
TAnswer LineNow(QSqlDatabase& db) {
    TAnswer a;
    QJsonArray rows;
    if (!Rows(db,
              "SELECT bench, station, adapter, state, block, blocks, message, done, "
              "last_duration_s::float8 AS last_duration_s, last_resends, reported, "
              "extract(epoch FROM now() - reported)::float8 AS age_s "
              "FROM station_states ORDER BY bench, station",
              {}, &rows, &a.Error))
        return a;
    a.Json["stations"] = rows;
    a.Json["now"] = IsoTime(QDateTime::currentDateTime());
    return a;
}

TAnswer Devices(QSqlDatabase& db, const TDeviceFilter& filter) {
    TAnswer a;
    QVariantList values;
    const QString where = WhereOf(filter, &values);
    QJsonArray count;
    // The LIMIT inside the subquery stops the count at kCountedDevices + 1 rows. For example, with
    // kCountedDevices 10000, a filter matching a million rows counts 10001, so the answer has
    // total 10000 and more true.
    if (!Rows(db,
              QString("SELECT count(*)::float8 AS n FROM (SELECT 1 FROM devices%1 LIMIT %2) d")
                  .arg(where)
                  .arg(kCountedDevices + 1),
              values, &count, &a.Error))
        return a;
    QJsonArray rows;
    // Both statements have the same WHERE placeholders, so the paged statement gets a copy of the
    // values with LIMIT and OFFSET added at the end.
    QVariantList paged = values;
    // The offset is computed in 64 bits so that a large page times per does not overflow int.
    paged << filter.PerPage << qint64(filter.Page) * filter.PerPage;
    if (!Rows(db,
              QString("SELECT %1 FROM devices%2 ORDER BY started DESC, record_id LIMIT ? OFFSET ?")
                  .arg(kDeviceColumns, where),
              paged, &rows, &a.Error))
        return a;
    // count(*) always returns exactly one row.
    const double total = count.first().toObject()["n"].toDouble();
    a.Json["total"] = qMin<double>(total, kCountedDevices);
    a.Json["more"] = total > kCountedDevices;
    a.Json["page"] = filter.Page;
    a.Json["per"] = filter.PerPage;
    a.Json["devices"] = rows;
    return a;
}

TAnswer Device(QSqlDatabase& db, const QString& recordId) {
    TAnswer a;
    QJsonArray rows;
    // Text that is not a UUID gives a null device without a query, so the ::uuid cast never sees
    // it.
    if (QUuid::fromString(recordId).isNull()) {
        a.Json["device"] = QJsonValue();
        return a;
    }
    if (!Rows(db,
              QString("SELECT %1, delivered FROM devices WHERE record_id = ?::uuid")
                  .arg(kDeviceColumns),
              {recordId}, &rows, &a.Error))
        return a;
    // An unknown record id gives a null device, not an error.
    a.Json["device"] = rows.isEmpty() ? QJsonValue() : rows.first();
    return a;
}

// Only `from` is truncated to its UTC hour, so 06:30 to 14:00 covers hours 06:00 through 13:00.
TAnswer AskOfRange(QSqlDatabase& db, TRangeQuestion question, const QDateTime& from,
                   const QDateTime& to) {
    // Counts come from the hourly tables the inserts keep, by hours of UTC: the range is taken
    // in whole hours, and the page asks for whole hours (shifts begin on the hour).
    const QString hours =
        "hour >= date_trunc('hour', ?::timestamptz, 'UTC') AND hour < ?::timestamptz";
    const QString started = "started >= ?::timestamptz AND started < ?::timestamptz";
    QString key, sql;
    switch (question) {
        case TRangeQuestion::Stations:
            key = "stations";
            sql =
                "SELECT bench, station, result, sum(devices)::float8 AS devices FROM "
                "devices_hourly WHERE " +
                hours + " GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
            break;
        case TRangeQuestion::PerHour:
            key = "per_hour";
            sql =
                "SELECT hour, coalesce(sum(devices) FILTER (WHERE result = 'done'), 0)::float8 "
                "AS done, coalesce(sum(devices) FILTER (WHERE result <> 'done'), 0)::float8 "
                "AS failed FROM line_hourly WHERE " +
                hours + " GROUP BY hour ORDER BY hour";
            break;
        case TRangeQuestion::Resends:
            key = "resends";
            // Ranges over two days are bucketed by day instead of by hour. The value is resends
            // per device, not a total. The unit inserted is one of two fixed words, never request
            // text.
            sql = QString(
                      "SELECT date_trunc('%1', hour, 'UTC') AS since, bench, station, "
                      "(sum(resends)::float8 / sum(devices)) AS resends FROM devices_hourly "
                      "WHERE %2 GROUP BY 1, 2, 3 ORDER BY 2, 3, 1")
                      .arg(from.secsTo(to) > kResendsByHourS ? "day" : "hour", hours);
            break;
        case TRangeQuestion::Failures:
            key = "failures";
            // These are the 20 most frequent result and message pairs among devices that did not
            // finish as done.
            sql =
                "SELECT result, message, count(*)::float8 AS devices FROM devices WHERE "
                "result <> 'done' AND " +
                started + " GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2 LIMIT 20";
            break;
        case TRangeQuestion::Durations:
            key = "durations";
            // Only devices that finished as done count here. percentile_cont interpolates between
            // the two nearest durations.
            sql =
                "SELECT bench, station, "
                "percentile_cont(0.5) WITHIN GROUP (ORDER BY duration_s)::float8 AS median_s, "
                "percentile_cont(0.95) WITHIN GROUP (ORDER BY duration_s)::float8 AS p95_s "
                "FROM devices WHERE result = 'done' AND " +
                started + " GROUP BY 1, 2 ORDER BY 1, 2";
            break;
    }
    TAnswer a;
    QJsonArray rows;
    // Every statement above has exactly two placeholders, from then to, so one value list serves
    // all of them.
    if (!Rows(db, sql, {IsoTime(from), IsoTime(to)}, &rows, &a.Error)) return a;
    a.Json[key] = rows;
    a.Json["from"] = IsoTime(from);
    a.Json["to"] = IsoTime(to);
    return a;
}

// The function returns an empty string on success or when a write is refused, and the error text
// otherwise. A refused write stops the export without an error.
QString DevicesCsv(QSqlDatabase& db, const TDeviceFilter& filter,
                   const std::function<bool(const QByteArray&)>& write) {
    QVariantList values;
    const QString where = WhereOf(filter, &values);
    // The identity's fields, as columns after the record's own, in the order of their names.
    QJsonArray names;
    QString error;
    // The field names are collected from at most kMaxExportRows matching rows, sorted by name.
    if (!Rows(db,
              "SELECT DISTINCT jsonb_object_keys(fields) AS name FROM (SELECT fields FROM "
              "devices" +
                  where + " LIMIT " + QString::number(kMaxExportRows) + ") d ORDER BY 1",
              values, &names, &error))
        return error;
    TDeviceRecord named;
    // A record whose values are all empty gives DeviceRecordFields' full column list. The field
    // columns are taken as the last ones.
    for (const QJsonValue& n : names) named.Outcome.Values.append({n["name"].toString(), {}});
    QStringList columns;
    for (const TRecordField& f : DeviceRecordFields(named)) columns << f.Name;
    const qsizetype firstField = columns.size() - named.Outcome.Values.size();
    // A big export outlasts the connection's statement time-out: lifted for this one.
    QSqlQuery query(db);
    // SET LOCAL lasts only until the transaction ends, so the lifted time-out applies to this
    // export alone. Both error texts are joined, since either step can fail.
    if (!db.transaction() || !query.exec("SET LOCAL statement_timeout = 0"))
        return db.lastError().text() + query.lastError().text();
    // On success the transaction is committed and on failure rolled back. Either way the
    // connection's own statement time-out comes back.
    auto end = [&](const QString& failed) {
        if (failed.isEmpty())
            db.commit();
        else
            db.rollback();
        return failed;
    };
    // A refused header write ends the export early, with no error.
    if (!write(DeviceRecordHeader(QStringList(columns.mid(firstField))))) return end({});
    query.setForwardOnly(true);
    if (!query.prepare(QString("SELECT %1 FROM devices%2 ORDER BY started, record_id LIMIT %3")
                           .arg(kDeviceColumns, where)
                           .arg(kMaxExportRows)))
        return end(query.lastError().text());
    for (const QVariant& v : values) query.addBindValue(v);
    if (!query.exec()) return end(query.lastError().text());
    // Where each of the record's columns is in the answer, looked up once; -1: a field's.
    const QSqlRecord record = query.record();
    // The fields column holds the JSON object that supplies the field columns of each line.
    const int fieldsAt = record.indexOf("fields");
    QList<int> at;
    // at[i] is -1 for a field column, and the answer's column index for any other.
    for (qsizetype i = 0; i < columns.size(); ++i)
        at << (i >= firstField ? -1 : record.indexOf(columns[i]));
    QByteArray chunk;
    while (query.next()) {
        const QJsonObject fields =
            QJsonDocument::fromJson(query.value(fieldsAt).toString().toUtf8()).object();
        QByteArray line;
        for (int i = 0; i < columns.size(); ++i) {
            const QString& c = columns[i];
            QString text;
            // QJsonValue::toString gives "" for a field that is missing or not a JSON string.
            if (at[i] < 0)
                text = fields.value(c).toString();
            else if (c == "started" || c == "ended")
                text = IsoTime(query.value(at[i]).toDateTime().toLocalTime());
            else
                text = query.value(at[i]).toString();
            if (i > 0) line += ',';
            line += CsvField(text);
        }
        // Lines end in CRLF.
        chunk += line + "\r\n";
        // Writing each part once it passes 64 KiB keeps memory to about one part plus one line,
        // however many rows there are.
        if (chunk.size() > kExportPartBytes) {
            if (!write(chunk)) return end({});
            chunk.clear();
        }
    }
    // The rows stop early as well when the server fails on the way.
    if (query.lastError().isValid()) return end(query.lastError().text());
    // The result of the last write is not checked; the export commits either way.
    if (!chunk.isEmpty()) write(chunk);
    return end({});
}
