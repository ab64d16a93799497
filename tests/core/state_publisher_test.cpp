// SPDX-License-Identifier: Apache-2.0
// A bench's stations in the line's table: written at most once a second whatever the face
// hands in, kept when the database is away, and never a wait for the face.
#include "core/database/state_publisher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "support/parsed.h"
#include "support/pg_cluster.h"
#include "support/pty_pair.h"
#include "support/silent_listener.h"

namespace {

// A generous bound for Flush, so that a slow database server does not fail the tests.
constexpr int kFlushMs = 20000;

// Every report gets the same adapter, and done defaults to 0, so rows differ only in station,
// state and count.
TStationReport Station(const QString& name, const QString& state, int done = 0) {
    TStationReport r;
    r.Station = name;
    r.Adapter = "FTDI";
    r.State = state;
    r.Done = done;
    return r;
}

class StatePublisher : public ::testing::Test {
  protected:
    // Each test runs against a test database whose schema is created before the test starts.
    void SetUp() override {
        VARDO_NEED_PG_CLUSTER();
        ASSERT_TRUE(mDb.Ok());
        TDbError error;
        int before = 0;
        ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &error))
            << error.Message.toStdString();
    }
    // One "bench station state done" string per row, ordered by bench and station so that list
    // comparisons do not depend on row order in the table.
    QStringList Rows() const {
        return mDb.Column(
            "SELECT bench || ' ' || station || ' ' || state || ' ' || done FROM station_states "
            "ORDER BY bench, station");
    }
    TPgDatabase mDb;
};

}  // namespace

TEST_F(StatePublisher, WritesTheBenchsStationsAndTakesOffThoseThatLeft) {
    // Publishing a list replaces the bench's whole set: once bench-a publishes only s1, its s2 row
    // is removed, while bench-b's s1 row stays as bench-b wrote it.
    TStatePublisher publisher(ParsedAddress(mDb.Url()), "bench-a");
    publisher.Publish({Station("s1", "burning"), Station("s2", "waiting")});
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    EXPECT_EQ(Rows(), (QStringList{"bench-a s1 burning 0", "bench-a s2 waiting 0"}));
    // Another bench's rows are its own.
    TStatePublisher other(ParsedAddress(mDb.Url()), "bench-b");
    other.Publish({Station("s1", "idle")});
    ASSERT_TRUE(other.Flush(kFlushMs));
    publisher.Publish({Station("s1", "done", 1)});
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    EXPECT_EQ(Rows(), (QStringList{"bench-a s1 done 1", "bench-b s1 idle 0"}));
}

TEST_F(StatePublisher, ManyChangesInASecondAreOneWrite) {
    TStatePublisher publisher(ParsedAddress(mDb.Url()), "bench-a");
    publisher.Publish({Station("s1", "burning")});
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    // The write count is taken after the first flush, so only the writes caused by the 200 reports
    // are measured.
    const quint64 before = publisher.Writes();
    QElapsedTimer clock;
    clock.start();
    for (int block = 1; block <= 200; ++block) {
        TStationReport r = Station("s1", "burning");
        r.Block = block;
        r.Blocks = 200;
        publisher.Publish({r});
    }
    const qint64 handedMs = clock.elapsed();
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    // One write a second at most: the 200 changes are one write, or a few more if handing
    // them in spanned a write's second.
    EXPECT_LE(publisher.Writes() - before, quint64(2 + handedMs / TStatePublisher::kWriteEveryMs));
    // One row remains, holding the last block handed in, so coalesced reports keep the latest
    // values.
    EXPECT_EQ(mDb.Column("SELECT block FROM station_states"), QStringList{"200"});
}

TEST_F(StatePublisher, SaysTheBenchIsStillThereThoughNothingChanges) {
    TStatePublisher publisher(ParsedAddress(mDb.Url()), "bench-a");
    publisher.Publish({Station("s1", "waiting")});
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    // With no new report, the reported column must still change within three still-here periods.
    const QString first = mDb.Column("SELECT reported FROM station_states").value(0);
    EXPECT_TRUE(
        WaitFor([&] { return mDb.Column("SELECT reported FROM station_states").value(0) != first; },
                3 * TStatePublisher::kStillHereMs));
}

TEST_F(StatePublisher, RowsCatchUpWhenTheServerIsBack) {
    TStatePublisher publisher(ParsedAddress(mDb.Url()), "bench-a");
    publisher.Publish({Station("s1", "waiting")});
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    ASSERT_TRUE(mDb.StopServer());
    publisher.Publish({Station("s1", "done", 3)});
    // Past the next write's second: not written, for the server is down.
    EXPECT_FALSE(publisher.Flush(2 * TStatePublisher::kWriteEveryMs + 500));
    ASSERT_TRUE(mDb.StartServer());
    ASSERT_TRUE(publisher.Flush(kFlushMs));
    EXPECT_EQ(Rows(), QStringList{"bench-a s1 done 3"});
}

TEST(StatePublisherSilent, NeitherHandingInNorEndingWaitsOnASilentServer) {
    TSilentListener silent;
    QElapsedTimer clock;
    clock.start();
    {
        // The listener accepts connections but never answers, so any call that waited on the
        // server would hang.
        TStatePublisher publisher(ParsedAddress(silent.Url(30)), "bench-a");
        publisher.Publish({Station("s1", "waiting")});
        // Waiting until a connection is accepted makes the second report arrive while the
        // publisher is stuck talking to the silent server.
        ASSERT_TRUE(WaitFor([&] { return silent.Accepted() > 0; }));
        publisher.Publish({Station("s1", "burning")});
        EXPECT_LT(clock.elapsed(), 5000);
        // The clock restarts here, so the next check times only the publisher's destructor at the
        // end of the block.
        clock.restart();
    }
    EXPECT_LT(clock.elapsed(), 1000);
}
