// SPDX-License-Identifier: Apache-2.0
// The engine against a real PostgreSQL server: the tables and their checks, records that
// reach the database once each whatever happens on the way, and the line's ledger.
#include "core/database/database.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/database/database_ledger.h"
#include "core/database/record_delivery.h"
#include "core/station/device_record.h"
#include "support/files.h"
#include "support/parsed.h"
#include "support/pg_cluster.h"
#include "support/pty_pair.h"
#include "support/silent_listener.h"

namespace {

constexpr int kFlushMs = 20000;

TDeviceRecord Row(int flow, const QStringList& values = {}) {
    TDeviceRecord r;
    r.Station = "/dev/ttyUSB0";
    r.Image = "/srv/fw.bin";
    r.ImageBytes = 4096;
    r.ImageSha256 = QString(64, 'a');
    r.DeviceSha256 = QString(64, 'b');
    r.Bench = "bench-a";
    r.Outcome.Flow = flow;
    r.Outcome.Blocks = 2;
    r.Outcome.FramesSent = 2;
    r.Outcome.Started = QDateTime::currentDateTime();
    r.Outcome.Ended = r.Outcome.Started.addMSecs(1500);
    r.Outcome.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const QString& v : values) r.Outcome.Values.append({"serial", v});
    return r;
}

const QString kSerial = "serial@0x10:u32le:counter=1000..1999";

// As a station does: while the ledger's own thread is still drawing, the station asks again
// (a slow machine's first draw may take longer than one ask waits).
TLedgerReady Settled(TDatabaseLedger& ledger, const QList<TFieldDef>& fields,
                     const QString& station, QString* error) {
    TLedgerReady ready = TLedgerReady::Busy;
    WaitFor(
        [&] {
            ready = ledger.Prepare(fields, station, error);
            return ready != TLedgerReady::Busy;
        },
        20000);
    return ready;
}

std::optional<QList<TIssuedValue>> Issued(TDatabaseLedger& ledger, const QList<TFieldDef>& fields,
                                          const QString& station, QString* error) {
    if (Settled(ledger, fields, station, error) != TLedgerReady::Ready) return std::nullopt;
    return ledger.Issue(fields, station, error);
}

class Database : public ::testing::Test {
  protected:
    void SetUp() override {
        VARDO_NEED_PG_CLUSTER();
        ASSERT_TRUE(mDb.Ok());
        TDbError error;
        int before = -1;
        ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error))
            << error.Message.toStdString();
        ASSERT_EQ(before, 0);
    }
    QString Record() const { return mDir.filePath("record.csv"); }
    std::shared_ptr<TDeviceRecordFile> OpenRecord(const QStringList& fields = {}) {
        QString error;
        auto file = TDeviceRecordFile::Open(Record(), &error, fields);
        EXPECT_TRUE(file) << error.toStdString();
        return file;
    }
    int Devices() const { return mDb.Column("SELECT count(*) FROM devices").value(0).toInt(); }

    TPgDatabase mDb;
    QTemporaryDir mDir;
};

}  // namespace

TEST_F(Database, TablesAreMadeOnceAndKnown) {
    TDbError error;
    int before = 0;
    ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error));
    EXPECT_EQ(before, kSchemaVersion);
    EXPECT_TRUE(DbCheckSchema(ParsedAddress(mDb.Url()), true, &error))
        << error.Message.toStdString();
    EXPECT_EQ(mDb.Column("SELECT version FROM vardo_schema"),
              QStringList{QString::number(kSchemaVersion)});
}

struct TRefusal {
    const char* Name;
    QStringList Setup;  // as the superuser, in the test's database
    const char* Role;   // connects as this role; empty: the superuser
    const char* Says;
};

class DatabaseRefuses : public Database, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(DatabaseRefuses, AtTheCheckWithAMessageAndNotAsAway) {
    QString sqlError;
    ASSERT_TRUE(mDb.ExecWithPassword(GetParam().Setup, &sqlError)) << sqlError.toStdString();
    TDbError error;
    EXPECT_FALSE(DbCheckSchema(ParsedAddress(mDb.Url(GetParam().Role)), true, &error));
    EXPECT_FALSE(error.Away());
    EXPECT_TRUE(error.Message.contains(GetParam().Says)) << error.Message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseRefuses,
    ::testing::Values(
        TRefusal{"UnknownVersion", {"UPDATE vardo_schema SET version = 99"}, "", "version 99"},
        TRefusal{"NoTables", {"DROP TABLE vardo_schema"}, "", "--init-database"},
        TRefusal{"WrongPassword",
                 {"DROP ROLE IF EXISTS vardo_wrong", "CREATE ROLE vardo_wrong LOGIN PASSWORD 'x'"},
                 "vardo_wrong",
                 "password authentication failed"},
        TRefusal{
            "RoleWithoutTheLedgersRights",
            {"DROP ROLE IF EXISTS vardo_rows", "CREATE ROLE vardo_rows LOGIN PASSWORD PASSWORD_OK",
             "GRANT SELECT ON vardo_schema TO vardo_rows",
             "GRANT SELECT, INSERT ON devices TO vardo_rows"},
            "vardo_rows",
            "may not SELECT on ledger_fields"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Database, ARoleThatMayNotKeepTheStationsIsToldAtTheCheckOfTheRecords) {
    QString sqlError;
    ASSERT_TRUE(mDb.ExecWithPassword(
        {"DROP ROLE IF EXISTS vardo_rows", "CREATE ROLE vardo_rows LOGIN PASSWORD PASSWORD_OK",
         "GRANT SELECT ON vardo_schema TO vardo_rows",
         "GRANT SELECT, INSERT ON devices TO vardo_rows"},
        &sqlError))
        << sqlError.toStdString();
    TDbError error;
    EXPECT_FALSE(DbCheckSchema(ParsedAddress(mDb.Url("vardo_rows")), false, &error));
    EXPECT_FALSE(error.Away());
    EXPECT_TRUE(error.Message.contains("may not SELECT on station_states"))
        << error.Message.toStdString();
    ASSERT_TRUE(mDb.Exec({"GRANT SELECT, INSERT, UPDATE, DELETE ON station_states TO vardo_rows"}));
    EXPECT_TRUE(DbCheckSchema(ParsedAddress(mDb.Url("vardo_rows")), false, &error))
        << error.Message.toStdString();
}

TEST_F(Database, AServerNobodyListensOnIsAway) {
    TDbError error;
    EXPECT_FALSE(
        DbCheckSchema(ParsedAddress("postgresql://vardo@127.0.0.1:1/none"), false, &error));
    EXPECT_TRUE(error.Away()) << error.Message.toStdString();
}

TEST_F(Database, RowsAreDeliveredInOrderEachOnceEvenWhenSentAgain) {
    const auto record = OpenRecord({"serial"});
    QString error;
    QStringList ids;
    for (int i = 1; i <= 3; ++i) {
        const TDeviceRecord r = Row(i, {QString::number(1000 + i)});
        ids << r.Outcome.RecordId;
        ASSERT_TRUE(record->Append(r, &error)) << error.toStdString();
    }
    {
        TRecordDelivery delivery(ParsedAddress(mDb.Url()), Record());
        const TDeliveryStatus s = delivery.Flush(kFlushMs);
        EXPECT_EQ(s.Waiting, 0);
        EXPECT_TRUE(s.Reachable());
        EXPECT_FALSE(s.Problem) << s.Problem->Message.toStdString();
    }
    EXPECT_EQ(mDb.Column("SELECT record_id FROM devices ORDER BY flow"), ids);
    EXPECT_EQ(mDb.Column("SELECT fields->>'serial' FROM devices ORDER BY flow"),
              (QStringList{"1001", "1002", "1003"}));
    EXPECT_EQ(mDb.Column("SELECT DISTINCT bench || ' ' || duration_s FROM devices"),
              QStringList{"bench-a 1.500"});
    // The mark lost, as a crash between a commit and its mark would: every row is sent
    // again, and each is taken once.
    ASSERT_TRUE(QFile::remove(Record() + ".delivered"));
    ASSERT_TRUE(record->Append(Row(4, {"1004"}), &error));
    // Rows a crash cut short, ended by the next append, are passed over: one with too few
    // fields, and one cut in its record id, which has them all.
    QByteArray cut = DeviceRecordRow(Row(6, {"1006"}));
    AppendFile(Record(), cut.left(cut.indexOf(",1006\r\n") - 5) + "\r\n");
    AppendFile(Record(), "2026-12-12T10:00:00.000+00:00,2026-12-12T10:0");
    const auto reopened = OpenRecord({"serial"});
    ASSERT_TRUE(reopened->Append(Row(5, {"1005"}), &error));
    TRecordDelivery again(ParsedAddress(mDb.Url()), Record());
    EXPECT_EQ(again.Flush(kFlushMs).Waiting, 0);
    EXPECT_EQ(mDb.Column("SELECT flow FROM devices ORDER BY flow"),
              (QStringList{"1", "2", "3", "4", "5"}));
}

TEST_F(Database, RowsWaitWhileTheServerIsDownAndGoWhenItIsBack) {
    const auto record = OpenRecord();
    TRecordDelivery delivery(ParsedAddress(mDb.Url()), Record());
    QString error;
    ASSERT_TRUE(record->Append(Row(1), &error));
    ASSERT_EQ(delivery.Flush(kFlushMs).Waiting, 0);
    ASSERT_TRUE(mDb.StopServer());
    ASSERT_TRUE(record->Append(Row(2), &error));
    ASSERT_TRUE(record->Append(Row(3), &error));
    const TDeliveryStatus away = delivery.Flush(kFlushMs);
    EXPECT_EQ(away.Waiting, 2);
    EXPECT_FALSE(away.Reachable());
    EXPECT_TRUE(away.Is(TDeliveryProblem::TKind::Away));
    ASSERT_TRUE(mDb.StartServer());
    const TDeliveryStatus back = delivery.Flush(kFlushMs);
    EXPECT_EQ(back.Waiting, 0) << (back.Problem ? back.Problem->Message.toStdString() : "");
    EXPECT_EQ(mDb.Column("SELECT flow FROM devices ORDER BY flow"), (QStringList{"1", "2", "3"}));
}

TEST_F(Database, TwoBenchesDrawingAtOnceNeverGetTheSameValue) {
    constexpr int kDevices = 40;
    const QList<TFieldDef> fields{
        ParsedField(kSerial), ParsedField("mac@0x20:mac:counter=0x70B3D5A00000..0x70B3D5A0FFFF")};
    std::vector<std::unique_ptr<QThread>> benches;
    QList<QList<quint64>> serials(2);
    for (int b = 0; b < 2; ++b) {
        benches.emplace_back(QThread::create([&, b] {
            QString error;
            const auto ledger = TDatabaseLedger::Open(
                ParsedAddress(mDb.Url()), QString("bench-%1").arg(b),
                mDir.filePath(QString("lease-%1").arg(b)), b == 0 ? 0 : 3, &error);
            ASSERT_TRUE(ledger) << error.toStdString();
            for (int d = 0; d < kDevices; ++d) {
                const auto values = Issued(*ledger, fields, "station", &error);
                ASSERT_TRUE(values) << error.toStdString();
                serials[b] << values->at(0).Value;
            }
            ASSERT_TRUE(ledger->Finish(&error)) << error.toStdString();
        }));
        benches.back()->start();
    }
    for (auto& t : benches) ASSERT_TRUE(t->wait(60000));
    QSet<quint64> all;
    for (const auto& s : serials) {
        ASSERT_EQ(s.size(), kDevices);
        for (quint64 v : s) all.insert(v);
    }
    EXPECT_EQ(all.size(), 2 * kDevices);
    // Each value of the sequence is drawn once: the issued ones, and what each bench held
    // ahead at the end (a device's worth, or what is left of a lease of three, and the next
    // lease drawn ahead), marked unused.
    const QStringList drawn = mDb.Column("SELECT value FROM ledger_values WHERE field = 'serial'");
    EXPECT_EQ(QSet<QString>(drawn.begin(), drawn.end()).size(), drawn.size());
    const int unused = mDb.Column(
                              "SELECT count(*) FROM ledger_values WHERE state = 'unused' "
                              "AND field = 'serial'")
                           .value(0)
                           .toInt();
    EXPECT_LE(unused, 1 + 3 + 3);
    EXPECT_EQ(drawn.size() - unused, 2 * kDevices);
}

TEST_F(Database, ALeaseGoesOnThroughAnOutageAndItsRestIsGivenBack) {
    QString error;
    const QList<TFieldDef> fields{ParsedField(kSerial)};
    auto ledger = TDatabaseLedger::Open(ParsedAddress(mDb.Url()), "bench-a", mDir.filePath("lease"),
                                        4, &error);
    ASSERT_TRUE(ledger) << error.toStdString();
    ASSERT_EQ(Settled(*ledger, fields, "s1", &error), TLedgerReady::Ready) << error.toStdString();
    EXPECT_EQ(mDb.Column("SELECT count(*) FROM ledger_values WHERE state = 'leased'"),
              QStringList{"4"});
    ASSERT_TRUE(mDb.StopServer());
    QList<quint64> got;
    for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(ledger->Prepare(fields, "s1", &error), TLedgerReady::Ready);
        const auto values = ledger->Issue(fields, "s1", &error);
        ASSERT_TRUE(values) << error.toStdString();
        got << values->at(0).Value;
    }
    EXPECT_EQ(got, (QList<quint64>{1000, 1001, 1002, 1003}));
    // Used up while the server is down: the next device waits, without a guess.
    EXPECT_EQ(Settled(*ledger, fields, "s1", &error), TLedgerReady::Waiting);
    ASSERT_TRUE(mDb.StartServer());
    // Found away, the database is not asked again at once; it is soon.
    ASSERT_TRUE(WaitFor(
        [&] { return ledger->Prepare(fields, "s1", &error) == TLedgerReady::Ready; }, 10000))
        << error.toStdString();
    ASSERT_TRUE(ledger->Finish(&error)) << error.toStdString();
    EXPECT_EQ(mDb.Column("SELECT value FROM ledger_values WHERE state = 'unused' ORDER BY value"),
              (QStringList{"1004", "1005", "1006", "1007"}));
    // A value given back is never drawn again.
    ledger.reset();
    ledger = TDatabaseLedger::Open(ParsedAddress(mDb.Url()), "bench-a", mDir.filePath("lease"), 0,
                                   &error);
    const auto next = Issued(*ledger, fields, "s1", &error);
    ASSERT_TRUE(next) << error.toStdString();
    EXPECT_EQ(next->at(0).Value, 1008u);
}

TEST_F(Database, ALeaseLeftByARunThatDiedIsGivenBackByTheNextAndItsJournalIsItsOwn) {
    QString error;
    const QList<TFieldDef> fields{ParsedField(kSerial)};
    const QString journal = mDir.filePath("lease");
    auto first = TDatabaseLedger::Open(ParsedAddress(mDb.Url()), "bench-a", journal, 5, &error);
    ASSERT_TRUE(first) << error.toStdString();
    ASSERT_TRUE(Issued(*first, fields, "s1", &error));
    // A second run on the same journal is refused while the first goes on.
    EXPECT_FALSE(TDatabaseLedger::Open(ParsedAddress(mDb.Url()), "bench-a", journal, 5, &error));
    EXPECT_TRUE(error.contains("in use")) << error.toStdString();
    // The first ends without giving its lease back, as a killed run would, and in the middle
    // of a line.
    first.reset();
    const QByteArray cut = "{\"event\":\"iss";
    AppendFile(journal, cut);
    auto next = TDatabaseLedger::Open(ParsedAddress(mDb.Url()), "bench-a", journal, 5, &error);
    ASSERT_TRUE(next) << error.toStdString();
    // Given back on the ledger's own thread: the start waits on no database.
    const QStringList unused{"1001", "1002", "1003", "1004"};
    ASSERT_TRUE(WaitFor([&] {
        return mDb.Column(
                   "SELECT value FROM ledger_values WHERE state = 'unused' ORDER BY value") ==
               unused;
    }));
    next.reset();  // its lines are all written
    // The line cut short stands alone; what came after it is whole.
    const QList<QByteArray> lines = ReadFile(journal).split('\n');
    ASSERT_TRUE(lines.contains(cut));
    int whole = 0;  // the lease given back comes after it
    for (const QByteArray& line : lines.mid(lines.indexOf(cut) + 1)) {
        if (line.isEmpty()) continue;
        EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.data();
        ++whole;
    }
    EXPECT_GT(whole, 0);
    EXPECT_EQ(mDb.Column("SELECT value FROM ledger_values WHERE state = 'leased'"),
              QStringList{"1000"});
}

// A server gone silent: the address's connect time-out gives up on it as away, and a stop
// ends a wait on it at once, whether the connection is being made or a statement waits for
// its answer. Connect time-outs longer than the test may run leave only the stop to end them.
namespace {

// The thread that waits on the database, under `stop`; `done` once `wait` has returned.
struct TWaitingThread {
    TDbStop Stop;
    TDbError Error;
    std::atomic<bool> Done{false};
    std::unique_ptr<QThread> Thread;

    explicit TWaitingThread(std::function<bool(TDbError*)> wait) {
        Thread.reset(QThread::create([this, wait] {
            TDbStopScope scope(Stop);
            if (wait(&Error)) Error.Message = "it answered";
            Done = true;
        }));
        Thread->start();
    }
    ~TWaitingThread() {
        Stop.Stop();
        Thread->wait();
    }
};

}  // namespace

TEST(SilentServer, AConnectionGivesUpAtItsConnectTimeOutAsAwayAndSaysItDoesNotAnswer) {
    TSilentListener silent;
    ASSERT_TRUE(silent.Ok());
    TDbError error;
    EXPECT_FALSE(DbCheckSchema(ParsedAddress(silent.Url(2)), false, &error));
    EXPECT_TRUE(error.Away());
    EXPECT_TRUE(error.Message.contains("does not answer")) << error.Message.toStdString();
    EXPECT_GE(silent.Accepted(), 1);
}

TEST(SilentServer, AStopEndsAConnectionBeingMadeAtOnce) {
    TSilentListener silent;
    ASSERT_TRUE(silent.Ok());
    const TDatabaseAddress address = ParsedAddress(silent.Url(600));
    TWaitingThread waiting([&](TDbError* e) { return DbCheckSchema(address, false, e); });
    ASSERT_TRUE(WaitFor([&] { return silent.Accepted() >= 1; }));
    EXPECT_FALSE(waiting.Done);
    waiting.Stop.Stop();
    ASSERT_TRUE(WaitFor([&] { return waiting.Done.load(); }));
    EXPECT_TRUE(waiting.Error.Away()) << waiting.Error.Message.toStdString();
    // A stopped thread makes no new connection.
    TDbStopScope scope(waiting.Stop);
    TDbError again;
    EXPECT_FALSE(DbCheckSchema(address, false, &again));
    EXPECT_EQ(silent.Accepted(), 1);
}

TEST_F(Database, AStopEndsAStatementWaitingOnAServerGoneSilentAtOnce) {
    const TDatabaseAddress address = ParsedAddress(mDb.Url());
    std::atomic<qint64> backend{0};
    std::atomic<bool> frozen{false};
    TWaitingThread waiting([&](TDbError* e) {
        QSqlDatabase db = DbConnection(address, e);
        QSqlQuery query(db);
        if (!db.isOpen() || !query.exec("SELECT pg_backend_pid()") || !query.next()) return true;
        backend = query.value(0).toLongLong();
        while (!frozen) QThread::msleep(1);
        // The server's process for this connection is stopped: its kernel still takes the
        // bytes, nothing answers, and no time-out of the server's own can fire.
        if (query.exec("SELECT 1")) return true;
        *e = DbQueryError(address, query.lastError());
        return false;
    });
    ASSERT_TRUE(WaitFor([&] { return backend != 0; }));
    ASSERT_EQ(::kill(pid_t(backend), SIGSTOP), 0);
    frozen = true;
    RunEventsFor(300);  // the statement is on its way, or about to be
    EXPECT_FALSE(waiting.Done);
    waiting.Stop.Stop();
    const bool ended = WaitFor([&] { return waiting.Done.load(); });
    ::kill(pid_t(backend), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(waiting.Error.Away()) << waiting.Error.Message.toStdString();
}

TEST_F(Database, RowsWaitForASilentServerWithoutHoldingTheDeliveryAndGoToTheRealOneOnce) {
    TSilentListener silent;
    ASSERT_TRUE(silent.Ok());
    const auto record = OpenRecord();
    QString error;
    ASSERT_TRUE(record->Append(Row(1), &error));
    ASSERT_TRUE(record->Append(Row(2), &error));
    {
        TRecordDelivery delivery(ParsedAddress(silent.Url(2)), Record());
        delivery.Wake();
        ASSERT_TRUE(WaitFor([&] { return delivery.Status().Known; }, 15000));
        const TDeliveryStatus away = delivery.Status();
        EXPECT_EQ(away.Waiting, 2);
        EXPECT_FALSE(away.Reachable());
        ASSERT_TRUE(away.Is(TDeliveryProblem::TKind::Away));
        EXPECT_TRUE(away.AwaySince.isValid());
        EXPECT_TRUE(away.Problem->Message.contains("does not answer"))
            << away.Problem->Message.toStdString();
    }
    {
        // Ended in the middle of its wait: only the stop can end it before the test's own
        // time-out.
        const int before = silent.Accepted();
        TRecordDelivery delivery(ParsedAddress(silent.Url(600)), Record());
        delivery.Wake();
        ASSERT_TRUE(WaitFor([&] { return silent.Accepted() > before; }));
    }
    TRecordDelivery delivery(ParsedAddress(mDb.Url()), Record());
    EXPECT_EQ(delivery.Flush(kFlushMs).Waiting, 0);
    EXPECT_EQ(mDb.Column("SELECT flow FROM devices ORDER BY flow"), (QStringList{"1", "2"}));
}

TEST_F(Database, TheDeliveryLooksWhenARowIsWrittenAndNotBeforeWhileNothingWaits) {
    const auto record = OpenRecord();
    TRecordDelivery delivery(ParsedAddress(mDb.Url()), Record());
    QString error;
    ASSERT_TRUE(record->Append(Row(1), &error));
    delivery.Wake();
    ASSERT_TRUE(WaitFor([&] { return Devices() == 1; }, kFlushMs));
    // A row written without a word to the delivery waits, however long: nothing reads the
    // file meanwhile.
    ASSERT_TRUE(record->Append(Row(2), &error));
    RunEventsFor(1500);
    EXPECT_EQ(Devices(), 1);
    delivery.Wake();
    EXPECT_TRUE(WaitFor([&] { return Devices() == 2; }, kFlushMs));
}
