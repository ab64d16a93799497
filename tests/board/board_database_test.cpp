// SPDX-License-Identifier: Apache-2.0
// The board with the line's database: its rows delivered, the ledger there, and what the
// operator reads of both, against a real PostgreSQL server.
#include <QPushButton>
#include <QSet>
#include <QSqlDatabase>

#include "board_fixture.h"
#include "core/database/database.h"
#include "support/csv.h"
#include "support/images.h"
#include "support/parsed.h"
#include "support/pg_cluster.h"
#include "support/silent_listener.h"

namespace {

class BoardDatabase : public Board {
  protected:
    void SetUp() override {
        Board::SetUp();
        VARDO_NEED_PG_CLUSTER();
        ASSERT_TRUE(mDb.Ok());
        TDbError made;
        int before = 0;
        ASSERT_TRUE(DbCreateSchema(ParsedAddress(mDb.Url()), &before, &made))
            << made.Message.toStdString();
    }
    bool LabelSays(const QString& text, int timeoutMs = 15000) {
        return WaitFor([&] { return Window->DatabaseLabel->text().contains(text); }, timeoutMs);
    }
    TPgDatabase mDb;
};

}  // namespace

TEST_F(BoardDatabase, RowsAndValuesGoThroughTheDatabaseAndTheLabelFollowsIt) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(3000)));
    const QString record = mDir.filePath("records.csv");
    Window->SetRecord(record, true);
    Window->SetDatabase(mDb.Url());
    Window->SetLedgerInDatabase(true);
    Window->SetFields({"serial@0x10:u32le:counter=100..999"});
    EXPECT_TRUE(LabelSays("database reachable; every row delivered"))
        << Window->DatabaseLabel->text().toStdString();
    EXPECT_EQ(Window->LedgerLabel->text(), "ledger in the database");
    ASSERT_TRUE(WaitFor([&] {
        return Window->FieldsLabel->text() == "serial: next 100, 900 left";
    })) << Window->FieldsLabel->text().toStdString();

    Window->StartAll();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(DevicesDone(i, 2)) << i;
    Window->StopAll();
    ASSERT_TRUE(AllStopped());
    // The line's table shows both stations, idle again, with what they did.
    EXPECT_TRUE(WaitFor(
        [&] {
            return mDb.Column(
                       "SELECT state || ' ' || (done >= 2) || ' ' || (last_duration_s > 0) "
                       "FROM station_states") == QStringList{"idle true true", "idle true true"};
        },
        10000))
        << mDb.Column("SELECT state || ' ' || done FROM station_states").join("; ").toStdString();
    const std::optional<QList<QStringList>> rows = ReadCsv(record);
    ASSERT_TRUE(rows);
    const int devices = int(rows->size()) - 1;
    ASSERT_GE(devices, 4);
    ASSERT_TRUE(WaitFor(
        [&] {
            return mDb.Column("SELECT count(*) FROM devices") ==
                   QStringList{QString::number(devices)};
        },
        15000));
    EXPECT_TRUE(LabelSays("every row delivered"));
    const QStringList serials = mDb.Column("SELECT fields->>'serial' FROM devices");
    EXPECT_EQ(QSet<QString>(serials.begin(), serials.end()).size(), devices);
    // What the stations took ahead and did not use went back at the end of the run, on a
    // thread of the board's.
    EXPECT_TRUE(WaitFor([&] {
        return mDb.Column("SELECT count(*) FROM ledger_values WHERE state = 'leased'") ==
               QStringList{QString::number(devices)};
    }));

    // A server that goes away is shown as away; the board does not hang on it.
    ASSERT_TRUE(mDb.StopServer());
    EXPECT_TRUE(LabelSays("database away")) << Window->DatabaseLabel->text().toStdString();
    ASSERT_TRUE(mDb.StartServer());
    EXPECT_TRUE(LabelSays("database reachable"));

    // A second run takes the ledger up again: the first has let go of its lease journal.
    const int before = int(Sims[0]->Events("device_done").size());
    Window->StartAll();
    ASSERT_TRUE(DevicesDone(0, before + 1));
    // Closed while it runs: the values taken ahead go back before the window goes.
    Window->Confirm = [](const QString&) { return true; };
    Window->close();
    ASSERT_TRUE(WaitFor([&] { return !Window->isVisible(); }, 10000));
    EXPECT_TRUE(TRecorder::Instance().Errors.isEmpty())
        << TRecorder::Instance().Errors.join("; ").toStdString();
    Window.reset();
    const std::optional<QList<QStringList>> all = ReadCsv(record);
    ASSERT_TRUE(all);
    EXPECT_EQ(mDb.Column("SELECT count(*) FROM ledger_values WHERE state = 'leased'"),
              QStringList{QString::number(all->size() - 1)});

    // Both are remembered.
    TBoardWindow restored;
    EXPECT_EQ(restored.DatabaseEdit->text(), mDb.Url());
    EXPECT_TRUE(restored.LedgerInDatabaseBox->isChecked());
}

TEST_F(BoardDatabase, AStationWaitingForTheLedgerSaysWhyInItsRowAndGoesOnWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(3000)));
    Window->SetRecord(mDir.filePath("records.csv"), true);
    Window->SetDatabase(mDb.Url());
    Window->SetLedgerInDatabase(true);
    Window->SetFields({"serial@0x10:u32le:counter=100..999"});
    ASSERT_TRUE(mDb.StopServer());
    Window->StartAll();
    ASSERT_TRUE(WaitFor([&] { return StateText(0).startsWith("waiting for the ledger: "); }))
        << StateText(0).toStdString();
    EXPECT_GT(StateText(0).size(), QString("waiting for the ledger: ").size());
    RunEventsFor(1500);  // past the station's next look at the ledger
    EXPECT_TRUE(Sims[0]->Events("shake_rx").isEmpty());
    ASSERT_TRUE(mDb.StartServer());
    EXPECT_TRUE(DevicesDone(0, 1));
}

// The board asks the database nothing at Start all: what its tables and rights are, it knows
// from the delivery's own check since the address was given, and a refusal there is one box.
TEST_F(BoardDatabase, ADatabaseThatRefusesTheRowsIsOneBoxAtStartAndNothingRuns) {
    ASSERT_TRUE(mDb.Exec({"UPDATE vardo_schema SET version = 99"}));
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    Window->SetRecord(mDir.filePath("records.csv"), true);
    Window->SetDatabase(mDb.Url());
    EXPECT_TRUE(LabelSays("database refuses rows")) << Window->DatabaseLabel->text().toStdString();
    Window->StartAll();
    const QStringList& boxes = TRecorder::Instance().Messages;
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Cannot start: the database ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("version 99")) << boxes[0].toStdString();
    EXPECT_FALSE(Window->Board().AnyRunning());
    TRecorder::Instance().Clear();

    // Mended by its administrator, it is looked at again and the board starts.
    ASSERT_TRUE(mDb.Exec({QString("UPDATE vardo_schema SET version = %1").arg(kSchemaVersion)}));
    EXPECT_TRUE(LabelSays("database reachable")) << Window->DatabaseLabel->text().toStdString();
    Window->StartAll();
    EXPECT_TRUE(DevicesDone(0, 1));
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());
}

// A database host gone silent: the board starts and burns as it would without a database,
// answers, and lets go of the server the moment it is told to; the rows wait in the record
// file and go once the address is the real server's. The silent address's connect time-out
// outlasts the test, so a wait on it anywhere but the delivery's own thread would show.
TEST_F(BoardDatabase, ASilentDatabaseHoldsUpNoStationNorTheBoardAndTheRowsGoLater) {
    TSilentListener silent;
    ASSERT_TRUE(silent.Ok());
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(3000)));
    const QString record = mDir.filePath("records.csv");
    Window->SetRecord(record, true);
    Window->SetDatabase(silent.Url(600));
    // The same stations on a board without a database, beside it.
    std::vector<std::unique_ptr<TSimProcess>> plainSims;
    TBoard plain;
    for (int i = 0; i < 2; ++i) {
        const QString port = mDir.filePath(QString("plain-%1").arg(i));
        plainSims.push_back(std::make_unique<TSimProcess>());
        ASSERT_TRUE(plainSims.back()->Start({"--link", port}));
        ASSERT_TRUE(plain.Add(port));
    }
    plain.SetImage(mDir.filePath("image.bin"));

    Window->StartAllButton->click();
    // Begun without a word from the database, which its first look still waits for.
    EXPECT_FALSE(Window->Board().Delivery().Known);
    EXPECT_EQ(Window->DatabaseLabel->text(), "database: looking");
    QString error;
    ASSERT_TRUE(plain.StartAll(&error)) << error.toStdString();
    constexpr int kDevices = 4;
    for (const auto& sim : plainSims)
        ASSERT_TRUE(sim->WaitForEvents("device_done", kDevices, kBurnMs));
    // As many devices as the board without a database, but for the one on its way.
    for (int i = 0; i < 2; ++i) EXPECT_GE(Sims[i]->Events("device_done").size(), kDevices - 1) << i;
    plain.StopAll();

    Window->StopAllButton->click();
    ASSERT_TRUE(AllStopped());
    const std::optional<QList<QStringList>> rows = ReadCsv(record);
    ASSERT_TRUE(rows);
    const int recorded = int(rows->size()) - 1;
    EXPECT_GE(recorded, Window->Board().TotalDevices());
    EXPECT_GE(Window->Board().TotalDevices(), 2 * (kDevices - 1));

    // Told the real server's address, the board drops the silent one at once; the rows go.
    Window->SetDatabase(mDb.Url());
    EXPECT_TRUE(WaitFor(
        [&] {
            return mDb.Column("SELECT count(*) FROM devices") ==
                   QStringList{QString::number(recorded)};
        },
        15000));
    EXPECT_TRUE(LabelSays("database reachable; every row delivered"))
        << Window->DatabaseLabel->text().toStdString();
    EXPECT_TRUE(WaitFor([&] { return !plain.AnyRunning(); }, 10000));
}

TEST_F(Board, TheDatabaseLabelSaysASilentServerDoesNotAnswerAndSinceWhen) {
    TSilentListener silent;
    ASSERT_TRUE(silent.Ok());
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    Window->SetRecord(mDir.filePath("records.csv"), true);
    const QDateTime given = QDateTime::currentDateTime();
    Window->SetDatabase(silent.Url());
    ASSERT_TRUE(WaitFor(
        [&] { return Window->DatabaseLabel->text().startsWith("database away since "); }, 30000))
        << Window->DatabaseLabel->text().toStdString();
    const TDeliveryStatus& status = Window->Board().Delivery();
    EXPECT_GE(status.AwaySince, given);
    EXPECT_LE(status.AwaySince, QDateTime::currentDateTime());
    const QString label = Window->DatabaseLabel->text();
    EXPECT_TRUE(label.startsWith("database away since " + status.AwaySince.toString("HH:mm:ss")))
        << label.toStdString();
    EXPECT_TRUE(label.contains("does not answer")) << label.toStdString();
}
