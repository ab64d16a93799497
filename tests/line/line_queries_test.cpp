// SPDX-License-Identifier: Apache-2.0
// The line page's queries against a real server: what they answer is what the devices
// table and the stations' table hold, whatever a bench named things.
#include "line/line_queries.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "core/base/csv_rows.h"
#include "core/database/database.h"
#include "support/parsed.h"
#include "support/pg_cluster.h"

namespace {

// Each test needs a running server: SetUp creates the schema, inserts four devices and opens the
// connection the queries use.
class LineQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        VARDO_NEED_PG_CLUSTER();
        ASSERT_TRUE(mDb.Ok());
        TDbError error;
        int before = 0;
        ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error))
            << error.Message.toStdString();
        QString sqlError;
        // bench-a gets three devices between 06:10 and 06:30: 1042 and 1043 done, 1044 timed out.
        // The markup-named bench gets one, 2001, at 07:10. All four share one mac.
        ASSERT_TRUE(mDb.Exec({Insert("2026-12-01 06:10", "bench-a", "done", "1042", 1.5, 0),
                              Insert("2026-12-01 06:20", "bench-a", "done", "1043", 2.5, 2),
                              Insert("2026-12-01 06:30", "bench-a", "timed_out", "1044", 9.0, 5),
                              Insert("2026-12-01 07:10", "<img src=x>", "done", "2001", 1.0, 0)},
                             &sqlError))
            << sqlError.toStdString();
        mConnection = DbConnection(ParsedAddress(mDb.Url()), &error);
        ASSERT_TRUE(mConnection.isOpen()) << error.Message.toStdString();
    }
    // The first arg fills %1 to %4, then duration fills %5 and resends %6. The message fills %7
    // and is empty for done rows. started is used for both times, and "+00" makes it UTC.
    static QString Insert(const QString& started, const QString& bench, const QString& result,
                          const QString& serial, double durationS, int resends) {
        return QString(
                   "INSERT INTO devices (record_id, bench, started, ended, station, adapter, "
                   "result, flow, image, image_bytes, image_sha256, blocks, frames_sent, "
                   "resends, duration_s, message, device_sha256, fields) VALUES "
                   "(gen_random_uuid(), '%2', '%1+00', '%1+00', 'ttyUSB0', '', '%3', 1, "
                   "'fw.bin', 4, 'aa', 1, 1, %6, %5, '%7', 'bb', "
                   "'{\"serial\": \"%4\", \"mac\": \"70:B3:D5:00:00:01\"}')")
            .arg(started, bench, result, serial)
            .arg(durationS)
            .arg(resends)
            .arg(result == "done" ? "" : "no answer to block 3");
    }
    // A filter that fails to parse fails the test but returns an empty filter, so the test can
    // still run.
    TDeviceFilter Filter(const QString& query) {
        QString error;
        const auto f = ParseDeviceFilter(QUrlQuery(query), &error);
        EXPECT_TRUE(f) << error.toStdString();
        return f.value_or(TDeviceFilter{});
    }
    TPgDatabase mDb;
    QSqlDatabase mConnection;
};

// Collects each device's fields.serial in the order the answer lists them.
QStringList Serials(const QJsonObject& answer) {
    QStringList serials;
    for (const QJsonValue& d : answer["devices"].toArray())
        serials << d.toObject()["fields"].toObject()["serial"].toString();
    return serials;
}

}  // namespace

TEST_F(LineQueries, OneBoxFindsADeviceByAnyOfItsNames) {
    struct TSearch {
        QString Text;
        QStringList Serials;
    };
    // The shared mac matches all four, newest first from 2001 at 07:10 to 1042 at 06:10. Text
    // shaped like an injected expression finds nothing, as does an unknown serial.
    for (const TSearch& s :
         {TSearch{"1043", {"1043"}}, TSearch{"70:B3:D5:00:00:01", {"2001", "1044", "1043", "1042"}},
          TSearch{"1\") || true || (\"", {}}, TSearch{"99999", {}}}) {
        const TAnswer a = Devices(mConnection, Filter("q=" + QUrl::toPercentEncoding(s.Text)));
        ASSERT_TRUE(a.Error.isEmpty()) << a.Error.toStdString();
        EXPECT_EQ(Serials(a.Json), s.Serials) << s.Text.toStdString();
    }
    // record_id comes from gen_random_uuid, so it is read back from a search before being searched
    // for and fetched by Device.
    const QString id =
        Devices(mConnection, Filter("q=1042")).Json["devices"][0]["record_id"].toString();
    EXPECT_EQ(Serials(Devices(mConnection, Filter("q=" + id)).Json), QStringList{"1042"});
    EXPECT_EQ(
        Device(mConnection, id).Json["device"].toObject()["fields"].toObject()["serial"].toString(),
        "1042");
}

TEST_F(LineQueries, FiltersAndPagesCountWhatTheTableHolds) {
    const TAnswer failed = Devices(mConnection, Filter("result=timed_out&bench=bench-a"));
    EXPECT_EQ(Serials(failed.Json), QStringList{"1044"});
    EXPECT_EQ(failed.Json["total"].toDouble(), 1);
    // Newest first, page 0 holds 2001 and 1044, so page 1 holds 1043 and 1042. total counts all
    // four rows, not just the page.
    const TAnswer page = Devices(mConnection, Filter("per=2&page=1"));
    EXPECT_EQ(Serials(page.Json), (QStringList{"1043", "1042"}));
    EXPECT_EQ(page.Json["total"].toDouble(), 4);
    // A bench named as markup is a name like any other.
    EXPECT_EQ(Serials(Devices(mConnection, Filter("bench=%3Cimg%20src%3Dx%3E")).Json),
              QStringList{"2001"});
}

TEST_F(LineQueries, TheRangesQuestionsCountAttemptsByResultAndHour) {
    auto ask = [&](TRangeQuestion question, const char* key) {
        // 06:00 to 08:00 UTC covers all four inserted devices.
        const TAnswer a = AskOfRange(mConnection, question,
                                     QDateTime::fromString("2026-12-01T06:00:00Z", Qt::ISODate),
                                     QDateTime::fromString("2026-12-01T08:00:00Z", Qt::ISODate));
        EXPECT_TRUE(a.Error.isEmpty()) << a.Error.toStdString();
        return a.Json[key].toArray();
    };
    QStringList stations;
    for (const QJsonValue& s : ask(TRangeQuestion::Stations, "stations"))
        stations << QString("%1 %2 %3")
                        .arg(s["bench"].toString(), s["result"].toString())
                        .arg(s["devices"].toDouble());
    EXPECT_EQ(stations,
              (QStringList{"<img src=x> done 1", "bench-a done 2", "bench-a timed_out 1"}));
    // The 06 hour holds bench-a's two done and one timed out, counted as failed. The 07 hour holds
    // 2001's single done.
    QStringList hours;
    for (const QJsonValue& h : ask(TRangeQuestion::PerHour, "per_hour"))
        hours << QString("%1/%2").arg(h["done"].toDouble()).arg(h["failed"].toDouble());
    EXPECT_EQ(hours, (QStringList{"2/1", "1/0"}));
    // Resends per device: bench-a's 0 + 2 + 5 over three devices in its hour.
    QStringList resends;
    for (const QJsonValue& r : ask(TRangeQuestion::Resends, "resends"))
        resends << QString("%1 %2").arg(r["bench"].toString()).arg(r["resends"].toDouble());
    EXPECT_EQ(resends, (QStringList{"<img src=x> 0", QString("bench-a %1").arg(7.0 / 3)}));
    // Only the timed out row carries a message.
    const QJsonArray failures = ask(TRangeQuestion::Failures, "failures");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0]["message"].toString(), "no answer to block 3");
    // Durations of the devices done: bench-a's 1.5 s and 2.5 s.
    const QJsonObject a = ask(TRangeQuestion::Durations, "durations").last().toObject();
    EXPECT_EQ(a["bench"].toString(), "bench-a");
    EXPECT_DOUBLE_EQ(a["median_s"].toDouble(), 2.0);
    // Median of 1.5 and 2.5 is 2.0. The 95th percentile, interpolated between them, is 1.5 + 0.95
    // × (2.5 − 1.5) = 2.45.
    EXPECT_DOUBLE_EQ(a["p95_s"].toDouble(), 2.45);
}

TEST_F(LineQueries, TheExportIsTheFilteredRowsInTheRecordFilesColumns) {
    QByteArray csv;
    const QString error =
        DevicesCsv(mConnection, Filter("bench=bench-a"), [&](const QByteArray& part) {
            csv += part;
            return true;
        });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QList<TCsvRow> rows = ParseCsvRows(csv);
    // A header plus bench-a's three devices.
    ASSERT_EQ(rows.size(), 4);
    const QStringList header = rows[0].Fields;
    EXPECT_EQ(header.mid(0, 3), (QStringList{"started", "ended", "station"}));
    // The fields' keys, mac and serial, end the header after the table's own columns.
    EXPECT_EQ(header.mid(header.size() - 2), (QStringList{"mac", "serial"}));
    const int serial = int(header.indexOf("serial"));
    const int duration = int(header.indexOf("duration_s"));
    // Rows run oldest first here, so row 1 is 1042 and row 3 is 1044. A duration of 9.0 is written
    // with three decimals.
    EXPECT_EQ(rows[1].Fields[serial], "1042");
    EXPECT_EQ(rows[3].Fields[duration], "9.000");
}

TEST_F(LineQueries, LineNowIsEveryStationOfEveryBench) {
    ASSERT_TRUE(
        mDb.Exec({"INSERT INTO station_states VALUES ('b', 's1', 'FTDI', 'burning', 3, "
                  "10, '', 7, 1.5, 0, now())"}));
    const TAnswer now = LineNow(mConnection);
    ASSERT_TRUE(now.Error.isEmpty()) << now.Error.toStdString();
    const QJsonArray stations = now.Json["stations"].toArray();
    ASSERT_EQ(stations.size(), 1);
    EXPECT_EQ(stations[0]["state"].toString(), "burning");
    EXPECT_EQ(stations[0]["block"].toDouble(), 3);
    EXPECT_LT(stations[0]["age_s"].toDouble(), 10);
}
