// SPDX-License-Identifier: Apache-2.0
// The line database's tables across versions: made fresh, brought up from the version
// before in place with every row kept, and the rows counted by the hour from then on.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "core/database/database.h"
#include "support/parsed.h"
#include "support/pg_cluster.h"

namespace {

struct TScript {
    const char* Name;
    const char* Script;
    // Expected statements, each without its closing semicolon.
    QStringList Statements;
};

class SqlScript : public ::testing::TestWithParam<TScript> {};

TEST_P(SqlScript, SplitsIntoItsStatements) {
    // The cases fix these rules. Whole-line "--" comments and blank lines are dropped, and a
    // statement may span lines. A $$-quoted body keeps its own semicolons and comments, and a last
    // statement without ";" still counts.
    EXPECT_EQ(SqlStatements(GetParam().Script), GetParam().Statements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlScript,
    ::testing::Values(
        TScript{"CommentsAndBlankLinesGo",
                "-- a note\n\nBEGIN;\n  -- more\nCOMMIT;\n",
                {"BEGIN", "COMMIT"}},
        TScript{"AStatementOverLines",
                "CREATE TABLE t (\n    a integer\n);\n",
                {"CREATE TABLE t (\n    a integer\n)"}},
        TScript{"ADollarQuotedBodyIsOneStatement",
                "CREATE FUNCTION f() RETURNS trigger AS $$\nBEGIN\n    -- kept\n    "
                "RETURN NULL;\nEND\n$$;\nSELECT 1;\n",
                {"CREATE FUNCTION f() RETURNS trigger AS $$\nBEGIN\n    -- kept\n    "
                 "RETURN NULL;\nEND\n$$",
                 "SELECT 1"}},
        TScript{"TheLastWithoutItsSemicolon", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A database whose tables a bench of the version before made and filled.
class DatabaseSchema : public ::testing::Test {
  protected:
    // Each test starts from the version-1 tables built from DbSchemaSql(1), with four rows in
    // them, where a bench of that version would leave the database.
    void SetUp() override {
        VARDO_NEED_PG_CLUSTER();
        ASSERT_TRUE(mDb.Ok());
        QString error;
        ASSERT_TRUE(mDb.Exec(SqlStatements(QString::fromUtf8(DbSchemaSql(1))), &error))
            << error.toStdString();
        // Three s1 rows fall in the 06 hour (two done, one timed_out) and one s2 row in 07; the
        // hourly counts below are checked against these.
        ASSERT_TRUE(mDb.Exec({Insert("2026-12-01 06:10", "s1", "done", 1.5, 0),
                              Insert("2026-12-01 06:50", "s1", "done", 2.5, 3),
                              Insert("2026-12-01 06:55", "s1", "timed_out", 4.0, 1),
                              Insert("2026-12-01 07:05", "s2", "done", 1.0, 0)},
                             &error))
            << error.toStdString();
    }
    static QString Insert(const QString& started, const QString& station, const QString& result,
                          double durationS, int resends) {
        // QString::arg fills the lowest-numbered marker left, so durationS goes to %4 (duration_s)
        // and resends to %5 (resends), though %5 comes first in the text. started doubles as
        // ended, and '+00' makes both UTC.
        return QString(
                   "INSERT INTO devices (record_id, bench, started, ended, station, adapter, "
                   "result, flow, image, image_bytes, image_sha256, blocks, frames_sent, "
                   "resends, duration_s, message, device_sha256, fields) VALUES "
                   "(gen_random_uuid(), 'bench-a', '%1+00', '%1+00', '%2', '', '%3', 1, "
                   "'fw.bin', 4, 'aa', 1, 1, %5, %4, '', 'bb', '{\"serial\": \"1\"}')")
            .arg(started, station, result)
            .arg(durationS)
            .arg(resends);
    }
    // One line per hour, station and result, with the hour read in UTC, e.g. "06 s1 done 2 4.000
    // 3".
    QStringList Hourly() const {
        return mDb.Column(
            "SELECT to_char(hour AT TIME ZONE 'UTC', 'HH24') || ' ' || station || ' ' || result "
            "|| ' ' || devices || ' ' || duration_s || ' ' || resends FROM devices_hourly "
            "ORDER BY hour, station, result");
    }

    TPgDatabase mDb;
};

}  // namespace

TEST_F(DatabaseSchema, TheVersionBeforeIsRefusedWithWhatToDo) {
    TDbError error;
    // A version-1 database fails the check as a refusal, not as a server away, and the message
    // names the version and --init-database.
    EXPECT_FALSE(DbCheckSchema(ParsedAddress(mDb.Url()), false, &error));
    EXPECT_FALSE(error.Away());
    EXPECT_TRUE(error.Message.contains("version 1")) << error.Message.toStdString();
    EXPECT_TRUE(error.Message.contains("--init-database")) << error.Message.toStdString();
}

TEST_F(DatabaseSchema, IsUpgradedInPlaceWithEveryRowKeptAndCountedByTheHour) {
    TDbError error;
    int before = 0;
    ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error))
        << error.Message.toStdString();
    // before reports the version found ahead of the upgrade.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(mDb.Column("SELECT version FROM vardo_schema"),
              QStringList{QString::number(kSchemaVersion)});
    EXPECT_EQ(mDb.Column("SELECT count(*) FROM devices"), QStringList{"4"});
    // Traced from SetUp: s1 done in 06 is two rows, 1.5 + 2.5 = 4.000 seconds and 0 + 3 = 3
    // resends. s1 timed_out is one row of 4.0 s and 1 resend, and s2 done in 07 is one row.
    // line_hourly sums the same by hour and result across stations.
    EXPECT_EQ(Hourly(), (QStringList{"06 s1 done 2 4.000 3", "06 s1 timed_out 1 4.000 1",
                                     "07 s2 done 1 1.000 0"}));
    EXPECT_EQ(mDb.Column("SELECT result || ' ' || devices FROM line_hourly ORDER BY hour, result"),
              (QStringList{"done 2", "timed_out 1", "done 1"}));
    EXPECT_TRUE(DbCheckSchema(ParsedAddress(mDb.Url()), true, &error))
        << error.Message.toStdString();
    // Again: nothing to do, and nothing done.
    ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error));
    EXPECT_EQ(before, kSchemaVersion);
    // Still three hourly lines: the rows already counted were not counted again.
    EXPECT_EQ(Hourly().size(), 3);
}

TEST_F(DatabaseSchema, ABenchWithOnlyItsRightsHasItsRowsCountedByTheHour) {
    TDbError error;
    int before = 0;
    ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error));
    QString sqlError;
    ASSERT_TRUE(mDb.ExecWithPassword(
        {"DROP ROLE IF EXISTS vardo_rows", "CREATE ROLE vardo_rows LOGIN PASSWORD PASSWORD_OK",
         "GRANT SELECT ON vardo_schema TO vardo_rows",
         "GRANT SELECT, INSERT ON devices TO vardo_rows"},
        &sqlError))
        << sqlError.toStdString();
    // The connection is made as vardo_rows, which was granted rights on vardo_schema and devices
    // only; its insert below is still counted in both hourly tables.
    QSqlDatabase db = DbConnection(ParsedAddress(mDb.Url("vardo_rows")), &error);
    ASSERT_TRUE(db.isOpen()) << error.Message.toStdString();
    QSqlQuery query(db);
    // A bench half an hour off UTC counts in the same hours as every other.
    ASSERT_TRUE(query.exec("SET TIME ZONE 'Asia/Kolkata'"));
    // The literal carries its own +00 offset, so the row is 07:30 UTC whatever the session zone
    // is. It joins s2's 07 line: 1.0 + 3.0 = 4.000 s and 0 + 2 = 2 resends.
    ASSERT_TRUE(query.exec(Insert("2026-12-01 07:30", "s2", "done", 3.0, 2)))
        << query.lastError().text().toStdString();
    EXPECT_EQ(Hourly().last(), "07 s2 done 2 4.000 2");
    EXPECT_EQ(mDb.Column("SELECT devices FROM line_hourly ORDER BY hour DESC LIMIT 1"),
              QStringList{"2"});
}

TEST_F(DatabaseSchema, AnUpgradeThatFailsLeavesTheTablesAsTheyWere) {
    // Someone made a table of the new version's name by hand: the upgrade stops at it.
    ASSERT_TRUE(mDb.Exec({"CREATE TABLE station_states (x integer)"}));
    TDbError error;
    int before = 0;
    // DbCreateSchema fails on the hand-made station_states and names it, without reporting the
    // server away.
    EXPECT_FALSE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error));
    EXPECT_FALSE(error.Away());
    EXPECT_TRUE(error.Message.contains("station_states")) << error.Message.toStdString();
    // Everything is as before the call: version 1, no devices_hourly and all four rows, so no part
    // of the upgrade stayed.
    EXPECT_EQ(mDb.Column("SELECT version FROM vardo_schema"), QStringList{"1"});
    EXPECT_EQ(mDb.Column("SELECT to_regclass('devices_hourly') IS NULL"), QStringList{"true"});
    EXPECT_EQ(mDb.Column("SELECT count(*) FROM devices"), QStringList{"4"});
}
