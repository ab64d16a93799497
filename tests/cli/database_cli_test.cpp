// SPDX-License-Identifier: Apache-2.0
// vardo-burn with the line's database, end to end: simulators for the devices, a real
// PostgreSQL server that goes away and comes back, benches that run at once, and a run that
// is killed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "core/database/database.h"
#include "sim/sim_process.h"
#include "support/csv.h"
#include "support/files.h"
#include "support/images.h"
#include "support/named_case.h"
#include "support/pg_cluster.h"
#include "support/process_run.h"
#include "support/pty_pair.h"
#include "support/silent_listener.h"

namespace {

// The lease tests expect the first serials drawn from this field to be 1000, 1001 and so on, in
// order.
const QString kSerial = "serial@0x10:u32le:counter=1000..99999";
// This is the ceiling in milliseconds for a whole run and for each wait below.
constexpr int kRunMs = 60000;

TProcessRun RunBurn(const QStringList& args, int timeoutMs = kRunMs) {
    return RunToEnd(VARDO_BURN_PATH, args, timeoutMs);
}

// A vardo-burn left running while the test does something to the server.
class TBurnProcess {
  public:
    // The process is started without waiting for it, so the test can act on the server while the
    // run goes on.
    explicit TBurnProcess(const QStringList& args) { mProcess.start(VARDO_BURN_PATH, args); }
    // A run still going when the test ends, for example after a failed ASSERT, is killed and
    // reaped here so it does not keep burning.
    ~TBurnProcess() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished();
        }
    }
    // Until stdout holds `count` JSON events named `event`.
    bool WaitForEvents(const QString& event, int count, int timeoutMs = kRunMs) {
        // mOut keeps everything read so far, so the count covers the whole output from the start.
        // The match is on the compact form "event":"name", with no space after the colon.
        return WaitFor(
            [&] { return Read().count("\"event\":\"" + event.toUtf8() + "\"") >= count; },
            timeoutMs);
    }
    bool WaitForErr(const QString& text, int timeoutMs = kRunMs) {
        return WaitFor(
            [&] {
                // Read drains both pipes; it is called here so stderr is appended even though
                // stdout is not looked at.
                Read();
                return mErr.contains(text.toUtf8());
            },
            timeoutMs);
    }
    // The exit code is returned only for a normal exit; a crash, a kill or a run still going at
    // the time-out gives -1. The last Read collects the closing messages so Err() is complete.
    int Finish(int timeoutMs = kRunMs) {
        WaitFor([&] { return mProcess.state() == QProcess::NotRunning; }, timeoutMs);
        Read();
        return mProcess.state() == QProcess::NotRunning &&
                       mProcess.exitStatus() == QProcess::NormalExit
                   ? mProcess.exitCode()
                   : -1;
    }
    void Kill() {
        ::kill(pid_t(mProcess.processId()), SIGKILL);
        mProcess.waitForFinished();
    }
    const QByteArray& Err() const { return mErr; }

  private:
    // Each readAll call drains the process's buffer, so the output is appended rather than
    // replaced; otherwise earlier events would be lost to later counts.
    const QByteArray& Read() {
        mOut += mProcess.readAllStandardOutput();
        mErr += mProcess.readAllStandardError();
        return mOut;
    }
    QProcess mProcess;
    QByteArray mOut, mErr;
};

class DatabaseCli : public ::testing::Test {
  protected:
    void SetUp() override {
        VARDO_NEED_PG_CLUSTER();
        ASSERT_TRUE(mDb.Ok());
        // The tables are built by the program under test itself, so each test starts from exactly
        // what --init-database makes.
        const TProcessRun init = RunBurn({"--database", mDb.Url(), "--init-database"});
        ASSERT_EQ(init.Status, 0) << init.Err.toStdString();
        // The small image keeps the runs that do not need a long burn short.
        mImage = WriteFile(mDir.filePath("image.bin"), RandomImage(2 * 2048));
        // At the fixed pace a device of this image takes about two seconds: time enough to
        // stop the server while a run goes on.
        mSlowImage = WriteFile(mDir.filePath("slow.bin"), RandomImage(10 * 2048));
    }
    void StartSims(int count) {
        for (int i = 0; i < count; ++i) {
            mSims.push_back(std::make_unique<TSimProcess>());
            // An ASSERT inside a helper returns only from the helper; the test is marked failed
            // but its body goes on.
            ASSERT_TRUE(mSims.back()->Start());
        }
    }
    // The result holds "-p path" pairs for the sims in [from, to), where a negative `to` means up
    // to the last one. With four sims, Ports(2, 4) names the third and fourth.
    QStringList Ports(int from = 0, int to = -1) const {
        QStringList args;
        for (int i = from; i < (to < 0 ? int(mSims.size()) : to); ++i)
            args << "-p" << mSims[i]->DevicePath();
        return args;
    }
    QString Record(const QString& name = "record.csv") const { return mDir.filePath(name); }
    // The rows of a record file, its header left out.
    int RecordRows(const QString& path) const {
        const auto rows = ReadCsv(path);
        // A file that does not exist yet counts as 0 rows, so WaitFor can poll it before the run
        // has written anything.
        return rows ? int(rows->size()) - 1 : 0;
    }
    QStringList RecordIds(const QString& path) const {
        const auto rows = ReadCsv(path);
        QStringList ids;
        if (!rows) return ids;
        // The column is found by its header name rather than its position.
        const int at = int(rows->first().indexOf("record_id"));
        for (const QStringList& row : rows->mid(1)) ids << row[at];
        return ids;
    }
    QStringList Column(const QString& query) const { return mDb.Column(query); }

    TPgDatabase mDb;
    QTemporaryDir mDir;
    QString mImage;
    QString mSlowImage;
    std::vector<std::unique_ptr<TSimProcess>> mSims;
};

// Rows from two benches arrive in no fixed order, so ids are compared as sets. Duplicates collapse
// in a set, which is why the tests check sizes separately.
QSet<QString> SetOf(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

}  // namespace

TEST_F(DatabaseCli, TheTablesAreMadeOnceAndSaidToBeThereAfter) {
    // SetUp already ran --init-database once, so this run meets tables that are already there.
    const TProcessRun again = RunBurn({"--database", mDb.Url(), "--init-database"});
    EXPECT_EQ(again.Status, 0);
    EXPECT_TRUE(again.Out.contains("already")) << again.Out.toStdString();
}

TEST_F(DatabaseCli, TablesOfTheVersionBeforeAreUpgradedAndSaidToBe) {
    TPgDatabase earlier;
    ASSERT_TRUE(earlier.Ok());
    // A second, empty database receives only the version-1 schema, which gives --init-database
    // something to upgrade.
    ASSERT_TRUE(earlier.Exec(SqlStatements(QString::fromUtf8(DbSchemaSql(1)))));
    const TProcessRun run = RunBurn({"--database", earlier.Url(), "--init-database"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("upgraded from version 1 to version 2, every row kept"))
        << run.Out.toStdString();
    EXPECT_EQ(earlier.Column("SELECT version FROM vardo_schema"), QStringList{"2"});
}

// Four sims are split two per bench, and -n 3 makes three devices on each port, so each bench
// burns 6 devices and the two benches 12.
TEST_F(DatabaseCli, TwoBenchesOneDatabaseEveryDeviceInTheTableOnceAndNoValueTwice) {
    StartSims(4);
    auto bench = [&](const QString& name, int from) {
        return Ports(from, from + 2) +
               QStringList{"--json",  "-n",      "3",          "--pace",   "ack",
                           "--bench", name,      "--database", mDb.Url(),  "--ledger",
                           mDb.Url(), "--field", kSerial,      "--record", Record(name + ".csv"),
                           mImage};
    };
    QProcess other;
    // The first bench is started without waiting, and RunBurn blocks on the second, so the two
    // benches share the database and ledger at the same time.
    other.start(VARDO_BURN_PATH, bench("bench-a", 0));
    const TProcessRun run = RunBurn(bench("bench-b", 2));
    ASSERT_TRUE(other.waitForFinished(kRunMs));
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    const QStringList ids = RecordIds(Record("bench-a.csv")) + RecordIds(Record("bench-b.csv"));
    ASSERT_EQ(ids.size(), 12);
    EXPECT_EQ(SetOf(Column("SELECT record_id FROM devices")), SetOf(ids));
    EXPECT_EQ(Column("SELECT bench || ' ' || count(*) FROM devices GROUP BY bench ORDER BY bench"),
              (QStringList{"bench-a 6", "bench-b 6"}));
    const QStringList serials = Column("SELECT fields->>'serial' FROM devices");
    // Twelve distinct serials means no value was handed out twice, even though both benches drew
    // from the same ledger at once.
    EXPECT_EQ(SetOf(serials).size(), 12);
    // Every serial a device got was drawn for its bench, and none was given back.
    EXPECT_EQ(Column("SELECT count(*) FROM devices d JOIN ledger_values v ON v.field = 'serial' "
                     "AND v.text = d.fields->>'serial' AND v.bench = d.bench "
                     "AND v.state = 'leased'"),
              QStringList{"12"});
}

// The slow image keeps the station busy long enough for a poll to see it burning. Once the run
// ends, its row must read idle with 2 devices done and a positive last duration.
TEST_F(DatabaseCli, TheStationsAreInTheLinesTableWhileTheyBurnAndWhenTheRunEnds) {
    StartSims(1);
    TBurnProcess burn(Ports() + QStringList{"--json", "-n", "2", "--bench", "bench-live",
                                            "--database", mDb.Url(), "--record", Record(),
                                            mSlowImage});
    // EXPECT rather than ASSERT is used so that Finish still reaps the process and the end state
    // is still checked.
    EXPECT_TRUE(WaitFor(
        [&] {
            return Column("SELECT state || ' ' || (block <= blocks) FROM station_states "
                          "WHERE bench = 'bench-live'") == QStringList{"burning true"};
        },
        10000));
    EXPECT_EQ(burn.Finish(), 0) << burn.Err().toStdString();
    EXPECT_EQ(Column("SELECT station || ' ' || state || ' ' || done || ' ' || "
                     "(last_duration_s > 0) FROM station_states"),
              QStringList{mSims[0]->DevicePath() + " idle 2 true"});
}

TEST_F(DatabaseCli, BurningGoesOnWhileTheServerIsDownAndEveryRowArrivesOnceAfterwards) {
    StartSims(1);
    TBurnProcess burn(Ports() + QStringList{"--json", "-n", "4", "--database", mDb.Url(),
                                            "--record", Record(), mSlowImage});
    // The server is stopped only after one device's row is known to be in the table, so the table
    // holds rows from before and after the outage.
    ASSERT_TRUE(burn.WaitForEvents("done", 1));
    ASSERT_TRUE(
        WaitFor([&] { return Column("SELECT count(*) FROM devices") == QStringList{"1"}; }, 10000));
    ASSERT_TRUE(mDb.StopServer());
    // At least 3 of the 4 devices recorded while the server is down shows that burning went on
    // without it.
    ASSERT_TRUE(WaitFor([&] { return RecordRows(Record()) >= 3; }, kRunMs));
    ASSERT_TRUE(burn.WaitForErr("cannot take rows now"));
    ASSERT_TRUE(mDb.StartServer());
    EXPECT_EQ(burn.Finish(), 0) << burn.Err().toStdString();
    EXPECT_FALSE(burn.Err().contains("wait for the database")) << burn.Err().toStdString();
    const QStringList ids = RecordIds(Record());
    ASSERT_EQ(ids.size(), 4);
    const QStringList inTable = Column("SELECT record_id FROM devices");
    EXPECT_EQ(inTable.size(), 4);
    // Four rows in the table that match the record's ids as a set shows each row arrived exactly
    // once.
    EXPECT_EQ(SetOf(inTable), SetOf(ids));
}

TEST_F(DatabaseCli, RowsOfARunKilledWhileTheServerWasDownAreDeliveredLaterOnce) {
    StartSims(1);
    // The server is down from the very start, so every row of this run can only wait in the record
    // file.
    ASSERT_TRUE(mDb.StopServer());
    {
        TBurnProcess burn(Ports() + QStringList{"--json", "--pace", "ack", "--database", mDb.Url(),
                                                "--record", Record(), mImage});
        ASSERT_TRUE(burn.WaitForErr("warning: the database"));
        ASSERT_TRUE(WaitFor([&] { return RecordRows(Record()) >= 2; }, kRunMs));
        // The kill happens inside the block, so the destructor finds the process already gone.
        burn.Kill();
    }
    ASSERT_TRUE(mDb.StartServer());
    const QStringList deliver{"--database", mDb.Url(), "--record", Record(), "--deliver"};
    const TProcessRun first = RunBurn(deliver);
    EXPECT_EQ(first.Status, 0) << first.Err.toStdString();
    // Delivering the same record a second time must add nothing, which the size check below shows.
    const TProcessRun second = RunBurn(deliver);
    EXPECT_EQ(second.Status, 0) << second.Err.toStdString();
    const QStringList ids = RecordIds(Record());
    // The kill can land after more than two rows, so only a lower bound is required.
    ASSERT_GE(ids.size(), 2);
    const QStringList inTable = Column("SELECT record_id FROM devices");
    EXPECT_EQ(inTable.size(), ids.size());
    EXPECT_EQ(SetOf(inTable), SetOf(ids));
}

// With a lease of 5 and four devices, five serials are leased and 1000 to 1003 are used. The
// server goes down mid-run, so the leftover 1004 cannot be given back at the end and the 4 rows
// wait in the record. --deliver with the ledger then stores the rows and returns 1004 as unused.
TEST_F(DatabaseCli, ALeaseCarriesTheBenchThroughAnOutageAndItsRestIsGivenBackLater) {
    StartSims(1);
    TBurnProcess burn(Ports() + QStringList{"--json", "-n", "4", "--lease", "5", "--ledger",
                                            mDb.Url(), "--field", kSerial, "--database", mDb.Url(),
                                            "--record", Record(), mSlowImage});
    ASSERT_TRUE(burn.WaitForEvents("burning", 1));
    ASSERT_TRUE(mDb.StopServer());
    EXPECT_EQ(burn.Finish(), 0) << burn.Err().toStdString();
    EXPECT_TRUE(burn.Err().contains("could not be given back")) << burn.Err().toStdString();
    EXPECT_TRUE(burn.Err().contains("4 device rows of")) << burn.Err().toStdString();
    ASSERT_TRUE(mDb.StartServer());
    const TProcessRun deliver = RunBurn(
        {"--database", mDb.Url(), "--ledger", mDb.Url(), "--record", Record(), "--deliver"});
    EXPECT_EQ(deliver.Status, 0) << deliver.Err.toStdString();
    EXPECT_EQ(Column("SELECT fields->>'serial' FROM devices ORDER BY started"),
              (QStringList{"1000", "1001", "1002", "1003"}));
    EXPECT_EQ(Column("SELECT value FROM ledger_values WHERE state = 'unused'"),
              QStringList{"1004"});
}

// There is no --database here, only the ledger. A lease of 2 runs out after two devices, so the
// station must wait for the ledger to come back for the rest. The serials still come out as 1000
// to 1003, in order.
TEST_F(DatabaseCli, AStationWithItsLeaseUsedUpInAnOutageWaitsThenGoesOnByItself) {
    StartSims(1);
    TBurnProcess burn(Ports() + QStringList{"--json", "-n", "4", "--lease", "2", "--ledger",
                                            mDb.Url(), "--field", kSerial, "--record", Record(),
                                            mSlowImage});
    ASSERT_TRUE(burn.WaitForEvents("burning", 1));
    ASSERT_TRUE(mDb.StopServer());
    ASSERT_TRUE(burn.WaitForErr("waiting for the ledger")) << burn.Err().toStdString();
    // No device gets a handshake while the station waits.
    const int shakes = int(mSims[0]->Events("shake_rx").size());
    RunEventsFor(300);
    EXPECT_EQ(mSims[0]->Events("shake_rx").size(), shakes);
    ASSERT_TRUE(mDb.StartServer());
    EXPECT_EQ(burn.Finish(), 0) << burn.Err().toStdString();
    EXPECT_TRUE(burn.Err().contains("the ledger is back")) << burn.Err().toStdString();
    const auto rows = ReadCsv(Record());
    ASSERT_TRUE(rows);
    const int serial = int(rows->first().indexOf("serial"));
    QStringList serials;
    for (const QStringList& row : rows->mid(1)) serials << row[serial];
    EXPECT_EQ(serials, (QStringList{"1000", "1001", "1002", "1003"}));
}

// Setup breaks the database before the run, Role chooses the account in the run's URL, and Says is
// the text the single error line must contain.
struct TStartRefusal {
    const char* Name;
    QStringList Setup;  // as the superuser; PASSWORD_OK is the environment's password
    const char* Role;
    const char* Says;
};

class DatabaseCliRefuses : public DatabaseCli,
                           public ::testing::WithParamInterface<TStartRefusal> {};

// Every refusal must exit with status 2 and print one stderr line. Nothing may reach the device,
// and no record file may be created.
TEST_P(DatabaseCliRefuses, AtTheStartWithStatusTwoAndSendsNothing) {
    QString error;
    ASSERT_TRUE(mDb.ExecWithPassword(GetParam().Setup, &error)) << error.toStdString();
    StartSims(1);
    const TProcessRun run = RunBurn(Ports() + QStringList{"--database", mDb.Url(GetParam().Role),
                                                          "--record", Record(), mImage});
    EXPECT_EQ(run.Status, 2);
    const QList<QByteArray> lines = run.Err.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << run.Err.toStdString();
    EXPECT_TRUE(lines[0].contains(GetParam().Says)) << run.Err.toStdString();
    // The 100 ms lets a handshake that is already on its way show up before the check.
    RunEventsFor(100);
    EXPECT_TRUE(mSims[0]->Events("shake_rx").isEmpty());
    EXPECT_FALSE(QFile::exists(Record()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseCliRefuses,
    ::testing::Values(TStartRefusal{"WrongPassword",
                                    {"DROP ROLE IF EXISTS vardo_wrong",
                                     "CREATE ROLE vardo_wrong LOGIN PASSWORD 'not-this'"},
                                    "vardo_wrong",
                                    "password authentication failed"},
                      TStartRefusal{"RoleWithoutRights",
                                    {"DROP ROLE IF EXISTS vardo_none",
                                     "CREATE ROLE vardo_none LOGIN PASSWORD PASSWORD_OK",
                                     "GRANT SELECT ON vardo_schema TO vardo_none"},
                                    "vardo_none",
                                    "may not INSERT on devices"},
                      TStartRefusal{"UnknownSchemaVersion",
                                    {"UPDATE vardo_schema SET version = 99"},
                                    "",
                                    "version 99"},
                      TStartRefusal{"EarlierSchemaVersion",
                                    {"UPDATE vardo_schema SET version = 1"},
                                    "",
                                    "upgrade them with --init-database"}),
    RowName());

TEST_F(DatabaseCli, AServerThatCannotBeReachedAtTheStartIsAWarningAndTheRowsWait) {
    StartSims(1);
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once.
    const TProcessRun run = RunBurn(Ports() + QStringList{"-n", "1", "--database",
                                                          "postgresql://vardo@127.0.0.1:1/none",
                                                          "--record", Record(), mImage});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("warning: the database")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("1 device row of")) << run.Err.toStdString();
    // The one device is still burned and recorded, and its row waits in the record file.
    EXPECT_EQ(RecordRows(Record()), 1);
}

// A database host gone silent: its connect time-out outlasts the test, so only a run that
// never waits on it beyond its promise at the end finishes in time.
TEST_F(DatabaseCli, ASilentServerHoldsUpNoDeviceAndTheRowsGoOnceItIsTheRealOne) {
    TSilentListener silent;
    ASSERT_TRUE(silent.Ok());
    StartSims(1);
    // The 30 s limit is half of kRunMs, so a run that waited on the silent host would fail here.
    const TProcessRun run =
        RunBurn(Ports() + QStringList{"-n", "3", "--pace", "ack", "--database", silent.Url(600),
                                      "--record", Record(), mImage},
                30000);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("does not answer now")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("3 device rows of")) << run.Err.toStdString();
    EXPECT_EQ(RecordRows(Record()), 3);
    const TProcessRun deliver =
        RunBurn({"--database", mDb.Url(), "--record", Record(), "--deliver"});
    EXPECT_EQ(deliver.Status, 0) << deliver.Err.toStdString();
    EXPECT_EQ(SetOf(Column("SELECT record_id::text FROM devices")), SetOf(RecordIds(Record())));
}

// A name server gone silent as well (a pulled cable, and a host name in the address): the run
// goes on without it, looks it up again later, and ends within its promise. The run is given
// a mount namespace of its own whose resolv.conf names a port on a loopback address of this
// test's that never answers, and whose look-ups would outlast the test.
TEST_F(DatabaseCli, ASilentNameServerHoldsUpNoDeviceEither) {
    // unshare -m needs the rights to make a mount namespace and bind-mount over /etc/resolv.conf.
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of the run's own needs root";
    // A UDP socket that is bound but never read takes the queries and answers none.
    const int nameServer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(nameServer, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    const quint32 host = QRandomGenerator::global()->bounded(1u, 0xFFFEu);
    at.sin_addr.s_addr = htonl((127u << 24) | (53u << 16) | host);
    ASSERT_EQ(bind(nameServer, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &at.sin_addr, address, sizeof address);
    // With timeout:60 and attempts:1, one look-up waits 60 s, longer than the run's 30 s limit.
    const QString resolv =
        WriteFile(mDir.filePath("resolv.conf"),
                  QByteArray("nameserver ") + address + "\noptions timeout:60 attempts:1\n");
    StartSims(1);
    const QStringList burn =
        Ports() +
        QStringList{"-n",       "3",          "--pace",
                    "ack",      "--database", "postgresql://vardo@line-db.example.com/line",
                    "--record", Record(),     mImage};
    const TProcessRun run = RunToEnd(
        "unshare",
        QStringList{"-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolv,
                    VARDO_BURN_PATH} +
            burn,
        30000);
    // The socket is closed only after the run, because a closed UDP port answers with
    // port-unreachable, which would make look-ups fail at once instead of hanging.
    close(nameServer);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("does not answer now")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("3 device rows of")) << run.Err.toStdString();
    // The host name in the URL is what makes the run need the name server at all.
    EXPECT_TRUE(run.Err.contains("the name server does not answer")) << run.Err.toStdString();
    EXPECT_EQ(RecordRows(Record()), 3);
}
