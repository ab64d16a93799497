// SPDX-License-Identifier: Apache-2.0
// The station board end to end on the offscreen platform: its window, its stations on threads
// of their own, and vardo-sim processes as the devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "board/board_window.h"
#include "board_fixture.h"
#include "core/link/com_port.h"
#include "core/link/settings_file.h"
#include "core/protocol/protocol.h"
#include "sim/sim_process.h"
#include "support/csv.h"
#include "support/images.h"
#include "support/named_case.h"
#include "support/pty_pair.h"
#include "support/recorder.h"

// Four simulators with default arguments and one 3000-byte image. The start button sets all four
// stations going, and each must report three finished devices within kBurnMs.
TEST_F(Board, FourStationsBurnThreeDevicesEachAtTheSameTimeByteForByte) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}, {}, {}}, RandomImage(3000)));
    Window->StartAllButton->click();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(DevicesDone(i, 3)) << i;
    // Every station had begun before any had finished its third device.
    qint64 lastFirstFrame = 0, firstThirdDevice = std::numeric_limits<qint64>::max();
    // lastFirstFrame is the latest moment any simulator saw its first frame begin, and
    // firstThirdDevice is the earliest moment any simulator finished its third device. If the
    // stations ran one after another, for example station 0 finishing three devices before station
    // 3 sent its first frame, the first value would exceed the second and the check below would
    // fail.
    for (const auto& sim : Sims) {
        // first() and the index [2] rely on the assertions above: three device_done events imply
        // at least one frame and at least three entries.
        lastFirstFrame = qMax(lastFirstFrame, sim->Events("frame").first().StartUs);
        firstThirdDevice = qMin(firstThirdDevice, sim->Events("device_done")[2].TUs);
    }
    EXPECT_LT(lastFirstFrame, firstThirdDevice);
    // Stopping before the byte checks means no simulator is mid-device when its image and event
    // counts are read.
    Window->StopAllButton->click();
    ASSERT_TRUE(AllStopped());
    for (int i = 0; i < 4; ++i) {
        // Each simulator's stored image is compared with Padded(Image) rather than with the raw
        // bytes.
        EXPECT_EQ(Sims[i]->Image(), Padded(Image)) << i;
        EXPECT_TRUE(Sims[i]->Events("bad_frame").isEmpty()) << i;
        // The counts are compared after the stop so that neither side can move on while it is
        // read. A station may have finished more than three devices by then, so the row's count is
        // matched to the simulator's rather than to 3.
        EXPECT_EQ(Row(i).Engine.Devices, int(Sims[i]->Events("device_done").size())) << i;
        EXPECT_EQ(Row(i).Status, TRowStatus::Idle) << i;
        EXPECT_TRUE(TwoStopFrames(i)) << i;
        // Exactly one log line for the third device: a duplicate would mean the row logged it
        // twice.
        EXPECT_TRUE(Row(i).Log.filter("No : 3").size() == 1) << i;
    }
    // At least 12, because three devices on each of four stations were awaited and more may have
    // finished before the stop.
    EXPECT_GE(Window->Board().TotalDevices(), 12);
    // The recorder saw no message box and no error during the whole run.
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());
    EXPECT_TRUE(TRecorder::Instance().Errors.isEmpty());
}

// A 100-byte image on a single station. Once the first device is done, the row text begins "done,
// No : " while the station stays running, waiting for the next device.
TEST_F(Board, FinishedDeviceShowsDoneWithItsNumberAndTimeWhileTheStationWaitsForTheNext) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    Window->StartAll();
    ASSERT_TRUE(DevicesDone(0, 1));
    ASSERT_TRUE(WaitFor([&] { return StateText(0).startsWith("done, No : "); }));
    EXPECT_TRUE(Window->Board().AnyRunning());
    // The exact light green of a finished row's state cell.
    EXPECT_EQ(Window->Table->item(0, 1)->background().color(), QColor(176, 232, 176));
}

// One fault scenario for the middle of three stations. The fault is given to simulator 1 through
// SimArgs. Status, StateText and Waits are what row 1 must show afterwards, and TimeoutMs bounds
// how long the test waits for that status.
struct TFaultCase {
    const char* Name;
    QStringList SimArgs;
    TRowStatus Status;
    QString StateText;  // how the row begins
    int TimeoutMs;
    bool Waits;
};

// Board's fixture, parameterised by TFaultCase.
class BoardFault : public Board, public ::testing::WithParamInterface<TFaultCase> {};

// Only station 1 gets the fault arguments, and stations 0 and 2 run with defaults, so this test
// can check that a fault stays in its own row.
TEST_P(BoardFault, EndsOnlyItsOwnRowWhileTheOthersCarryOn) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, GetParam().SimArgs, {}}, RandomImage(3000)));
    Window->StartAll();
    // The wait uses the case's own deadline, 20 s for the acknowledgement timeout and 10 s for the
    // vanishing port, instead of WaitFor's default.
    ASSERT_TRUE(WaitFor([&] { return Row(1).Status == GetParam().Status; }, GetParam().TimeoutMs));
    // A timed-out station has stopped; one whose port went waits for it to come back.
    EXPECT_TRUE(WaitFor([&] { return Row(1).Running() == GetParam().Waits; }));
    // StateText is a prefix, so it matches any detail the row adds after it.
    ASSERT_TRUE(WaitFor([&] { return StateText(1).startsWith(GetParam().StateText); }));
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());  // a row, never a box
    EXPECT_TRUE(TRecorder::Instance().Errors.isEmpty());
    // The others burn on.
    const int before0 = int(Sims[0]->Events("device_done").size());
    const int before2 = int(Sims[2]->Events("device_done").size());
    EXPECT_TRUE(DevicesDone(0, before0 + 2));
    EXPECT_TRUE(DevicesDone(2, before2 + 2));
    EXPECT_TRUE(Row(0).Running());
    EXPECT_TRUE(Row(2).Running());
    // Row 1 still has the same running state and status after its neighbours have done two more
    // devices, so the fault outcome is settled, not transient.
    EXPECT_EQ(Row(1).Running(), GetParam().Waits);
    EXPECT_EQ(Row(1).Status, GetParam().Status);
}

// Two cases: a simulator started with --never-ack must end its row as TimedOut and stopped, and
// one started with --vanish-after 1 must leave its row as PortGone and still running.
INSTANTIATE_TEST_SUITE_P(, BoardFault,
                         ::testing::Values(TFaultCase{"NeverAcknowledgingTimesOut",
                                                      {"--never-ack"},
                                                      TRowStatus::TimedOut,
                                                      "timed out",
                                                      20000,
                                                      false},
                                           TFaultCase{"VanishingIsPortGone",
                                                      {"--vanish-after", "1"},
                                                      TRowStatus::PortGone,
                                                      "port gone",
                                                      10000,
                                                      true}),
                         RowName());

// The image is 20 blocks of 2048 bytes, large enough that every station is still burning when
// Escape is pressed. The fixture keeps the window active so that the key shortcut reaches it.
TEST_F(Board, StopAllGivesTwoStopFramesAtEverySimulator) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}, {}}, RandomImage(20 * 2048)));
    Window->StartAll();
    // Two frames at each simulator show that every station is mid-burn before the stop.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sims[i]->WaitForEvents("frame", 2)) << i;
    QTest::keyClick(Window.get(), Qt::Key_Escape);
    ASSERT_TRUE(AllStopped());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(TwoStopFrames(i)) << i;
        // Exactly two stop frames each: no fewer and no repeats.
        EXPECT_EQ(Sims[i]->Frames("stop").size(), 2) << i;
        EXPECT_EQ(Row(i).Status, TRowStatus::Idle) << i;
        // The stop is logged once per row.
        EXPECT_EQ(Row(i).Log.filter("Stop.").size(), 1) << i;
    }
}

// The 4 * 2048-byte image keeps devices short, so the stations that are not stopped soon finish
// more.
TEST_F(Board, StoppingOneStationTouchesNoOther) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}, {}}, RandomImage(4 * 2048)));
    Window->StartAll();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sims[i]->WaitForEvents("frame", 2)) << i;
    // The row's own button.
    qobject_cast<QPushButton*>(Window->Table->cellWidget(1, 5))->click();
    ASSERT_TRUE(WaitFor([&] { return !Row(1).Running(); }, 10000));
    EXPECT_TRUE(TwoStopFrames(1));
    // The counts are taken after station 1 has stopped. One more device each at stations 0 and 2
    // proves they kept burning, and the empty stop-frame lists prove they were never sent a stop.
    const int done0 = int(Sims[0]->Events("device_done").size());
    const int done2 = int(Sims[2]->Events("device_done").size());
    EXPECT_TRUE(DevicesDone(0, done0 + 1));
    EXPECT_TRUE(DevicesDone(2, done2 + 1));
    EXPECT_TRUE(Sims[0]->Frames("stop").isEmpty());
    EXPECT_TRUE(Sims[2]->Frames("stop").isEmpty());
    EXPECT_TRUE(Row(0).Running());
    EXPECT_TRUE(Row(2).Running());
    // And it starts again on its own.
    Window->SelectRow(1);
    QTest::keyClick(Window.get(), Qt::Key_Space);
    const int done1 = int(Sims[1]->Events("device_done").size());
    EXPECT_TRUE(DevicesDone(1, done1 + 1));
}

// The Confirm hook replaces the close question. The first close is refused and the second
// accepted, and the test counts how often the window asks.
TEST_F(Board, ClosingWhileStationsRunAsksOnceThenStopsThemAll) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(20 * 2048)));
    int asked = 0;
    bool answer = false;
    // The lambda captures asked and answer by reference, so the test can change the answer between
    // the two closes. TearDown later swaps in an always-yes hook.
    Window->Confirm = [&](const QString&) {
        ++asked;
        return answer;
    };
    Window->StartAll();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Sims[i]->WaitForEvents("frame", 2)) << i;
    // Refused: the question is asked once, the window stays visible and nothing is stopped.
    Window->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Window->Board().AnyRunning());
    answer = true;
    // Accepted: a second question is asked, the window hides within 10 s and every station has
    // stopped, each simulator having received exactly two stop frames.
    Window->close();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(WaitFor([&] { return !Window->isVisible(); }, 10000));
    EXPECT_FALSE(Window->Board().AnyRunning());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Sims[i]->Frames("stop").size(), 2) << i;
}

// The image is switched to a file that does not exist after the board was set up, so only the
// start can find it missing.
TEST_F(Board, AnImageThatCannotBeReadIsOneBoxAndNothingRuns) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(100)));
    Window->SetImage(mDir.filePath("missing.bin"));
    Window->StartAll();
    // One message box for the whole board, not one per station, and it names the missing file.
    ASSERT_EQ(TRecorder::Instance().Messages.size(), 1);
    EXPECT_TRUE(TRecorder::Instance().Messages[0].contains("missing.bin"));
    EXPECT_FALSE(Window->Board().AnyRunning());
    // 200 ms of event processing gives any station that had started time to reach its simulator.
    // No shake_rx event may appear at either one.
    RunEventsFor(200);
    for (const auto& sim : Sims) EXPECT_TRUE(sim->Events("shake_rx").isEmpty());
}

// The second station's port is a link in the test folder with nothing behind it yet.
TEST_F(Board, AStationWhosePortIsNotThereWaitsForItAsPortGone) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    const QString link = mDir.filePath("by-id-adapter");
    Window->AddPorts({link});
    Window->StartAll();
    // The row says "port gone: " followed by the link, and the station keeps running instead of
    // ending.
    ASSERT_TRUE(WaitFor([&] { return StateText(1).startsWith("port gone: "); }));
    EXPECT_TRUE(StateText(1).contains(link));
    EXPECT_TRUE(Row(1).Running());
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());
    EXPECT_TRUE(DevicesDone(0, 1));  // the other station does not wait for it

    // A simulator started on that link after the station began waiting. The station picks it up
    // without a click and burns a device on it.
    TSimProcess plugged;
    ASSERT_TRUE(plugged.Start({"--link", link}));
    EXPECT_TRUE(plugged.WaitForEvents("device_done", 1, kBurnMs));
    ASSERT_TRUE(WaitFor([&] { return Row(1).Engine.Devices >= 1; }));
    // The row names the adapter and the device it is today.
    ASSERT_TRUE(WaitFor([&] {
        // The first column reads the link, two spaces, an arrow, a space and the simulator's
        // current device path.
        return Window->Table->item(1, 0)->text() == link + "  \u2192 " + plugged.DevicePath();
    }));
}

// The simulator is started on the link before the board, and the link is added as row 1 after
// StartBoard's own station in row 0.
TEST_F(Board, AnAdapterPluggedBackInIsTakenUpAgainWithoutAClick) {
    const QString link = mDir.filePath("by-id-adapter");
    TSimProcess pulled;
    ASSERT_TRUE(pulled.Start({"--link", link}));
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(5 * 2048)));
    const QString record = mDir.filePath("records.csv");
    // Recording to the CSV is switched on before the start, so the device lost by the pull gets a
    // row.
    Window->SetRecord(record, true);
    Window->AddPorts({link});
    Window->StartAll();
    // Pulled out mid-burn.
    ASSERT_TRUE(pulled.WaitForEvents("frame", 2));
    ASSERT_TRUE(pulled.Pull());
    // After the pull the station stays running and waits as PortGone instead of stopping.
    ASSERT_TRUE(WaitFor([&] { return Row(1).Status == TRowStatus::PortGone; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return StateText(1).startsWith("port gone"); }));
    EXPECT_TRUE(Row(1).Running());

    TSimProcess back;
    ASSERT_TRUE(back.Start({"--link", link}));
    ASSERT_TRUE(back.WaitForEvents("device_done", 1, kBurnMs));
    // Exactly one device: the one lost at the pull is not counted.
    ASSERT_TRUE(WaitFor([&] { return Row(1).Engine.Devices == 1; }));
    EXPECT_EQ(back.Image(), Padded(Image));
    Window->StopAll();
    ASSERT_TRUE(AllStopped());
    // The device burning when the adapter went is on record as lost.
    const std::optional<QList<QStringList>> rows = ReadCsv(record);
    ASSERT_TRUE(rows);
    const int station = int(rows->first().indexOf("station")),
              result = int(rows->first().indexOf("result"));
    QStringList results;
    for (const QStringList& row : rows->mid(1))
        if (row[station] == link) results.append(row[result]);
    // At least the lost device and then the one finished on the new simulator.
    ASSERT_GE(results.size(), 2);
    EXPECT_EQ(results[0], "lost");
    EXPECT_EQ(results[1], "done");
}

// A stop that meets a station taking its adapter up again, at moments around the reopen: the
// device on the adapter sees no stop frame (the stop came first) or exactly two, never one or
// three.
TEST_F(Board, AStopAsTheStationTakesItsAdapterBackGivesItsDeviceNoneOrTwoStopFrames) {
    // StartBoard is given no simulators, so the link is row 0, the only station.
    const QString link = mDir.filePath("by-id-adapter");
    ASSERT_NO_FATAL_FAILURE(StartBoard({}, RandomImage(5 * 2048)));
    Window->AddPorts({link});
    // The delays place StopAll before, around and after the moment the station reopens the port.
    for (const int delayMs : {0, 30, 120, 180, 220, 250, 280, 320, 400}) {
        // pulled and back are local to the pass and end with it, so each pass starts a fresh
        // simulator on the same link name.
        TSimProcess pulled;
        ASSERT_TRUE(pulled.Start({"--link", link}));
        // Every pass ends with a stop, so StartAll runs the station afresh each time.
        Window->StartAll();
        ASSERT_TRUE(pulled.WaitForEvents("frame", 2, kBurnMs)) << delayMs;
        ASSERT_TRUE(pulled.Pull());
        ASSERT_TRUE(WaitFor([&] { return Row(0).Status == TRowStatus::PortGone; }, 10000));
        TSimProcess back;
        ASSERT_TRUE(back.Start({"--link", link}));
        // Events are processed for delayMs after the replacement simulator appears and before the
        // stop.
        RunEventsFor(delayMs);
        Window->StopAll();
        ASSERT_TRUE(AllStopped()) << delayMs;
        // The predicate never succeeds, so this waits the full 500 ms and lets any late stop frame
        // reach the trace before it is counted.
        back.WaitForTrace([&](const QList<TSimEvent>&) { return false; }, 500);  // what came
        const qsizetype stops = back.Frames("stop").size();
        // Zero means the stop came before the reopen and two means a full stop after it. One or
        // three stop frames fail the check.
        EXPECT_TRUE(stops == 0 || stops == 2) << delayMs << " ms: " << stops << " stop frames";
    }
}

// No stations are needed. Only the port list is under test.
TEST_F(Board, ThePortListFollowsPortsThatComeAndGoWithoutAClick) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({}, RandomImage(100)));
    auto listed = [&](const QString& port) {
        return !Window->PortList->findItems(port, Qt::MatchExactly).isEmpty();
    };
    auto sim = std::make_unique<TSimProcess>();
    // Started without --link, so the port that must appear is the simulator's own device path.
    ASSERT_TRUE(sim->Start());
    const QString port = sim->DevicePath();
    // How soon is the benchmark's to say; here, that it comes at all.
    EXPECT_TRUE(WaitFor([&] { return listed(port); }, 3000));
    sim.reset();  // ends it; it takes its registration away
    EXPECT_TRUE(WaitFor([&] { return !listed(port); }, 3000));
}

// An empty regular file at a port path: the path exists but is not a port.
TEST_F(Board, APortThatIsThereButWillNotOpenIsAnErrorInItsRow) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    const QString notAPort = mDir.filePath("not-a-port");
    QFile file(notAPort);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Window->AddPorts({notAPort});
    Window->StartAll();
    // Error and stopped, unlike a missing port, where the station keeps waiting.
    ASSERT_TRUE(WaitFor([&] { return Row(1).Status == TRowStatus::Error && !Row(1).Running(); }));
    EXPECT_TRUE(WaitFor([&] { return StateText(1).startsWith("error: "); }));
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());
    // Station 0 still burns a device despite its neighbour's error.
    EXPECT_TRUE(DevicesDone(0, 1));
}

// holder opens simulator 1's device before the start and stays open until the test ends, so
// station 1 finds the port taken.
TEST_F(Board, APortAnotherProgramHoldsIsBusyInItsRowNotGone) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(100)));
    TComPort holder;
    TComSettings settings;
    settings.Port = Sims[1]->DevicePath();
    holder.SetSettings(settings);
    holder.SetConnected(true);
    Window->StartAll();
    ASSERT_TRUE(WaitFor([&] { return !Row(1).Running(); }));
    // PortBusy, not PortGone: the device is there but held.
    EXPECT_EQ(Row(1).Status, TRowStatus::PortBusy);
    // The exact text is the system's message followed by the board's explanation. On failure, the
    // actual text is printed.
    EXPECT_TRUE(WaitFor([&] {
        return StateText(1) ==
               "port busy: Device or resource busy (another station or program has it open)";
    })) << StateText(1).toStdString();
    // The line report at index 1 belongs to row 1 and carries the same state and message as the
    // table.
    const QList<TStationReport> line = Window->Board().LineReports();
    EXPECT_EQ(line[1].State, "port_busy");
    EXPECT_TRUE(line[1].Message.contains("another station or program has it open"));
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());  // a row, never a box
    EXPECT_TRUE(DevicesDone(0, 1));
}

TEST_F(Board, TheLogViewFollowsAStationPastTheLinesItKeeps) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    // Set before the start, so only 6 lines per station are kept.
    Window->Board().LogLinesKept = 6;
    Window->SelectRow(0);
    Window->StartAll();
    ASSERT_TRUE(DevicesDone(0, 4));  // four lines a device
    // With four lines a device, 12 lines are three devices. More than 12 produced against 6 kept
    // means the oldest lines have been dropped.
    ASSERT_TRUE(WaitFor([&] { return Row(0).LogTotal > 12; }));
    EXPECT_EQ(Row(0).Log.size(), 6);
    // The view shows the latest line, whatever has gone before it.
    ASSERT_TRUE(WaitFor([&] {
        // The view's last line must be the row's newest kept line, even after lines have been
        // dropped.
        const QStringList shown = Window->Log->toPlainText().split('\n');
        return shown.last() == Row(0).Log.last();
    }));
}

TEST_F(Board, DuringARunTheImageLabelShowsTheBytesTheDevicesGet) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    // The first 12 hex digits of SHA-256, the same length the image label shows.
    auto digest = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(12));
    };
    const QString path = Window->Board().ImagePath();
    // Truncate makes a shorter rewrite replace the old bytes entirely.
    auto rewrite = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QByteArray rebuilt = RandomImage(300);
    ASSERT_NO_FATAL_FAILURE(rewrite(rebuilt));  // after it was chosen, before the start
    Window->StartAll();
    // The label shows the 300 bytes read at the start, not the 100 written when the image was
    // chosen.
    EXPECT_TRUE(Window->ImageLabel->text().endsWith(digest(rebuilt)));
    EXPECT_TRUE(Window->ImageLabel->text().contains("300 bytes"));
    ASSERT_TRUE(DevicesDone(0, 1));
    // The device received the rewritten bytes too.
    EXPECT_EQ(Sims[0]->Image(), Padded(rebuilt));
}

TEST_F(Board, TheImageShowsItsNameSizeAndTheStartOfItsDigest) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({}, QByteArray("abc")));
    // SHA-256 of "abc" begins ba7816bf8f01.
    EXPECT_EQ(Window->ImageLabel->text(), "image.bin, 3 bytes, SHA-256 ba7816bf8f01");
}

// Adding an existing port, whether by AddPorts or by typing it, must not add a second station.
TEST_F(Board, StationsAreAddedOnceMovedAndRemovedOnlyWhenIdle) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(100)));
    const QString a = Ports[0], b = Ports[1];
    Window->AddPorts({a});  // already there
    Window->PortEdit->setText(b);
    Window->AddSelectedPorts();
    ASSERT_EQ(Window->Board().Stations().size(), 2u);
    Window->SelectRow(1);
    // Row 1 moves up one place, so b comes first and the selection follows it to row 0.
    Window->MoveSelected(-1);
    EXPECT_EQ(Row(0).Port, b);
    EXPECT_EQ(Window->SelectedRow(), 0);
    Window->ToggleSelected();
    ASSERT_TRUE(WaitFor([&] { return Row(0).Running(); }));
    // Delete on a running station is ignored.
    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_EQ(Window->Board().Stations().size(), 2u);  // a running station stays
    // The same toggle stops the selected station again.
    Window->ToggleSelected();
    ASSERT_TRUE(AllStopped());
    // Now idle, the selected station b is removed, which leaves a.
    QTest::keyClick(Window.get(), Qt::Key_Delete);
    ASSERT_EQ(Window->Board().Stations().size(), 1u);
    EXPECT_EQ(Row(0).Port, a);
}

// With the lock on, adding, changing the image, removing and moving do nothing.
TEST_F(Board, TheLockKeepsStationsAndImageButNotStartAndStop) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(100)));
    const QString image = Window->Board().ImagePath();
    Window->SetLocked(true);
    Window->AddPorts({mDir.filePath("other")});
    Window->SetImage(mDir.filePath("other.bin"));
    Window->SelectRow(0);
    Window->RemoveSelected();
    Window->MoveSelected(1);
    EXPECT_EQ(Window->Board().Stations().size(), 2u);
    EXPECT_EQ(Row(0).Port, Ports[0]);
    EXPECT_EQ(Window->Board().ImagePath(), image);
    EXPECT_FALSE(Window->AddButton->isEnabled());
    EXPECT_FALSE(Window->ImageButton->isEnabled());
    // The port field is disabled as well as the add button.
    EXPECT_FALSE(Window->PortEdit->isEnabled());  // a path typed there would add nothing
    // Ctrl+Return still starts every station under the lock, as a device finished on each shows.
    QTest::keyClick(Window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(DevicesDone(0, 1));
    EXPECT_TRUE(DevicesDone(1, 1));
    Window->StopAll();
    EXPECT_TRUE(AllStopped());
}

TEST_F(Board, RestoresItsStationsImagePaceAndLockAndKeepsThePortSettings) {
    // The window's port settings live in the same file and must survive the board's saves.
    ASSERT_TRUE(TSettingsFile().Modify([](TRegistryFile& file) {
        TRegValue v;
        v.Name = "Port";
        v.Text = "ttyUSB7";
        file.CreateKey("HKEY_CURRENT_USER\\Software\\Other").Set(v);
    }));
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(100)));
    Window->SelectRow(1);
    Window->MoveSelected(-1);
    Window->SetPace(TPaceMode::Ack);
    Window->SetRecord(mDir.filePath("records.csv"), true);
    Window->SetLocked(true);
    const QString image = Window->Board().ImagePath();
    // The window is destroyed before a second one is built, so the restored window reads only what
    // the first left in the settings file.
    Window.reset();

    // A local window, so TearDown finds Window empty and has nothing to stop.
    TBoardWindow restored;
    ASSERT_EQ(restored.Board().Stations().size(), 2u);
    EXPECT_EQ(restored.Board().Stations()[0]->Port, Ports[1]);
    EXPECT_EQ(restored.Board().Stations()[1]->Port, Ports[0]);
    EXPECT_EQ(restored.Board().ImagePath(), image);
    EXPECT_EQ(restored.Board().Pace, TPaceMode::Ack);
    // Index 1 of the pace box is the Ack pace.
    EXPECT_EQ(restored.PaceBox->currentIndex(), 1);
    EXPECT_TRUE(restored.LockBox->isChecked());
    EXPECT_TRUE(restored.RecordBox->isChecked());
    EXPECT_EQ(restored.Board().RecordPath, mDir.filePath("records.csv"));
    TRegistryFile file;
    ASSERT_TRUE(TSettingsFile().Read(file));
    const TRegValue* port = file.FindKey("HKEY_CURRENT_USER\\Software\\Other")->Find("Port");
    ASSERT_TRUE(port);
    // The other key's value is still there after the board's saves.
    EXPECT_EQ(port->Text, "ttyUSB7");
}

TEST_F(Board, TheLedgerFileIsKeptWhileTheLedgerIsInTheDatabaseAndAcrossARestart) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    const QString ledger = mDir.filePath("ledger");
    // A ledger path is set before the database option is turned on, so it can be checked after the
    // option is turned off.
    Window->SetLedger(ledger);
    // An address only: nothing here needs a server to answer.
    Window->SetDatabase("postgresql://vardo@127.0.0.1:1/line");
    Window->SetLedgerInDatabase(true);
    EXPECT_EQ(Window->LedgerLabel->text(), "ledger in the database");
    // Turning the database off shows the file path again. Switching to the database did not
    // discard it.
    Window->SetLedgerInDatabase(false);
    EXPECT_EQ(Window->LedgerLabel->text(), "ledger " + ledger);
    Window->SetLedgerInDatabase(true);
    Window.reset();

    // After a restart the database choice is restored, and the file path comes back once it is
    // turned off.
    TBoardWindow restored;
    EXPECT_TRUE(restored.LedgerInDatabaseBox->isChecked());
    restored.SetLedgerInDatabase(false);
    EXPECT_EQ(restored.Board().LedgerPath, ledger);
}

TEST_F(Board, ASettingsFileThatCannotBeReadIsReportedAndLeftByteForByte) {
    // Bytes that do not form a settings file.
    const QByteArray garbage("\xff\xfe not a settings file\n[broken\n");
    QFile file(TSettingsFile::DefaultPath());
    // The settings file's folder may not exist yet. SetUp only removes the file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();
    TBoardWindow window;
    // Building the window reports the bad file once.
    ASSERT_EQ(TRecorder::Instance().Messages.size(), 1);
    EXPECT_TRUE(TRecorder::Instance().Messages[0].startsWith("Failed to load settings"));
    // These three changes would be saved in other tests. Here they must neither report again nor
    // overwrite the file.
    window.AddPorts({"ttyUSB0"});
    window.SetPace(TPaceMode::Ack);
    window.SetLocked(true);
    EXPECT_EQ(TRecorder::Instance().Messages.size(), 1);  // said once
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The unreadable file is left exactly as it was.
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(Board, RecordsEveryDeviceOfEveryStationInOneFile) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(3000)));
    const QString record = mDir.filePath("records.csv");
    // The recorder's OpenAnswers is set to the record path before the button is clicked. After the
    // click the record box must be checked.
    TRecorder::Instance().OpenAnswers = {record};
    Window->RecordButton->click();
    EXPECT_TRUE(Window->RecordBox->isChecked());
    Window->StartAll();
    EXPECT_FALSE(Window->RecordButton->isEnabled());  // one run, one file
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(DevicesDone(i, 2)) << i;
    Window->StopAll();
    ASSERT_TRUE(AllStopped());
    const std::optional<QList<QStringList>> rows = ReadCsv(record);
    ASSERT_TRUE(rows);
    // A header plus at least two devices on each of two stations gives 5 rows or more.
    ASSERT_GE(rows->size(), 5);
    const QStringList header = rows->first();
    const int station = int(header.indexOf("station")), result = int(header.indexOf("result"));
    const int sha = int(header.indexOf("image_sha256"));
    // For each station, the number of "done" rows in the one shared file equals the row's device
    // count.
    for (int i = 0; i < 2; ++i) {
        int done = 0;
        for (const QStringList& row : rows->mid(1))
            if (row[station] == Ports[i] && row[result] == "done") ++done;
        EXPECT_EQ(done, Row(i).Engine.Devices) << i;
    }
    // The first data row carries the full hex SHA-256 of the image the run burned.
    EXPECT_EQ(
        (*rows)[1][sha],
        QString::fromLatin1(QCryptographicHash::hash(Image, QCryptographicHash::Sha256).toHex()));
}

TEST_F(Board, ARecordFileWithAnotherFirstLineIsOneBoxAndNothingRuns) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    const QString record = mDir.filePath("other.csv");
    // A CSV whose first line is not the board's header.
    const QByteArray other("name,price\r\nbolt,3\r\n");
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(other);
    file.close();
    Window->SetRecord(record, true);
    Window->StartAll();
    // One box naming the file. Nothing runs, no simulator sees a shake_rx event, and the file is
    // left as it was.
    ASSERT_EQ(TRecorder::Instance().Messages.size(), 1);
    EXPECT_TRUE(TRecorder::Instance().Messages[0].contains(record));
    EXPECT_FALSE(Window->Board().AnyRunning());
    RunEventsFor(200);
    EXPECT_TRUE(Sims[0]->Events("shake_rx").isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), other);
}

TEST_F(Board, ARowThatCannotBeWrittenStopsTheStationAndSaysWhyInItsRow) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    const QString record = mDir.filePath("full.csv");
    // The record is a link to /dev/full, where every write fails with "No space left on device".
    // symlink returns 0 on success.
    ASSERT_EQ(::symlink("/dev/full", qPrintable(record)), 0);
    Window->SetRecord(record, true);
    Window->StartAll();
    ASSERT_TRUE(WaitFor([&] { return !Row(0).Running(); }, 10000));
    // The station stops as an Error in its row and sends its device the usual two stop frames.
    EXPECT_EQ(Row(0).Status, TRowStatus::Error);
    EXPECT_TRUE(StateText(0).contains("No space left on device")) << StateText(0).toStdString();
    EXPECT_TRUE(TwoStopFrames(0));
    EXPECT_EQ(Sims[0]->Events("device_done").size(), 1);  // no second device unrecorded
    EXPECT_TRUE(TRecorder::Instance().Messages.isEmpty());
}

TEST_F(Board, FieldsDefinedInThePanelGiveEachDeviceItsOwnValuesShownAndRecorded) {
    const QString images = mDir.filePath("images");
    ASSERT_TRUE(QDir().mkpath(images));
    // Simulator 0 is given --out-dir pointing at the images folder. The test later reads every
    // file found there.
    ASSERT_NO_FATAL_FAILURE(StartBoard({{"--out-dir", images}, {}}, RandomImage(3000)));
    const QString ledger = mDir.filePath("ledger");
    const QString record = mDir.filePath("records.csv");
    // Counter 500..999 gives 500 values, and {dec6} prints 500 as "000500", hence the label below.
    Window->FieldsEdit->setPlainText("serial@0x10:SN-{dec6}:counter=500..999");
    Window->SetLedger(ledger);
    EXPECT_EQ(Window->FieldsLabel->text(), "serial: next SN-000500, 500 left");
    EXPECT_FALSE(QFile::exists(ledger));  // looking at it does not make it
    Window->SetRecord(record, true);
    Window->StartAll();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(DevicesDone(i, 2)) << i;
    // Each row names the value of its latest device, which its bytes hold.
    ASSERT_TRUE(WaitFor([&] { return StateText(0).contains("\u00B7 serial SN-000"); }));
    // The text after "serial ", such as "SN-000503", is 9 characters: "SN-" plus six digits. This
    // is why 9 bytes from offset 0x10 of each image are compared with it.
    const QByteArray shown = StateText(0).section("serial ", 1).toLatin1();
    bool held = false;
    for (const QString& name : QDir(images).entryList(QDir::Files)) {
        QFile image(images + "/" + name);
        held = held || (image.open(QIODevice::ReadOnly) && image.readAll().mid(0x10, 9) == shown);
    }
    EXPECT_TRUE(held) << shown.toStdString();
    // While it runs, the panel cannot change and says what is left.
    Window->SetFields({"other@0:u8:counter=1..9"});
    EXPECT_EQ(Window->Board().FieldDefinitions,
              QStringList{"serial@0x10:SN-{dec6}:counter=500..999"});
    EXPECT_TRUE(Window->FieldsEdit->isReadOnly());
    Window->StopAll();
    ASSERT_TRUE(AllStopped());
    const std::optional<QList<QStringList>> rows = ReadCsv(record);
    ASSERT_TRUE(rows);
    const int serial = int(rows->first().indexOf("serial")),
              result = int(rows->first().indexOf("result"));
    // Greater than 0 also fails if the column is missing (-1).
    ASSERT_GT(serial, 0);
    QSet<QString> values;
    int done = 0;
    for (const QStringList& row : rows->mid(1)) {
        values.insert(row[serial]);
        if (row[result] == "done") ++done;
    }
    // One distinct value per data row, whichever way the device ended.
    EXPECT_EQ(values.size(), rows->size() - 1);  // none twice, whatever ended the device
    EXPECT_GE(done, 4);
    // Each data row used one value, so with 6 data rows the label reads "serial: next SN-000506,
    // 494 left".
    ASSERT_TRUE(WaitFor([&] {
        return Window->FieldsLabel->text() == QString("serial: next SN-%1, %2 left")
                                                  .arg(500 + rows->size() - 1, 6, 10, QChar('0'))
                                                  .arg(500 - (rows->size() - 1));
    })) << Window->FieldsLabel->text().toStdString();
    // The panel is remembered with the other settings.
    Window.reset();
    // The field text and the ledger path survive a restart.
    TBoardWindow restored;
    EXPECT_EQ(restored.FieldsEdit->toPlainText(), "serial@0x10:SN-{dec6}:counter=500..999");
    EXPECT_EQ(restored.Board().LedgerPath, ledger);
}

TEST_F(Board, TheValueOfADeviceStoppedMidBurnIsNoLongerShownAsNext) {
    // 20 blocks of 2048 bytes keep the first device mid-burn when the stop comes after one frame.
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(20 * 2048)));
    Window->SetFields({"serial@0x10:SN-{dec6}:counter=500..999"});
    Window->SetLedger(mDir.filePath("ledger"));
    Window->StartAll();
    ASSERT_TRUE(Sims[0]->WaitForEvents("frame", 1));
    Window->StopAll();
    ASSERT_TRUE(AllStopped());
    // No device finished.
    EXPECT_EQ(Row(0).Engine.Devices, 0);
    // Value 500 went to the stopped device and is not offered again, so the next is 501 and 499
    // remain.
    EXPECT_TRUE(WaitFor([&] {
        return Window->FieldsLabel->text() == "serial: next SN-000501, 499 left";
    })) << Window->FieldsLabel->text().toStdString();
}

TEST_F(Board, AFieldThatDoesNotParseIsOneBoxAndNothingRuns) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}}, RandomImage(100)));
    Window->SetFields({"serial@0:u32le:counter=1..9", "mac@0x20:float:counter=1..2"});
    Window->SetLedger(mDir.filePath("ledger"));
    EXPECT_TRUE(Window->FieldsLabel->text().startsWith("field line 2: unknown format 'float'"));
    Window->StartAll();
    ASSERT_EQ(TRecorder::Instance().Messages.size(), 1);
    // The start gives one box naming the same line, and nothing runs.
    EXPECT_TRUE(TRecorder::Instance().Messages[0].startsWith("Cannot start: field line 2"));
    EXPECT_FALSE(Window->Board().AnyRunning());
}

namespace {

// What the accessibility bus shows of the window, depth first, by name and role.
QAccessibleInterface* FindAccessible(QAccessibleInterface* at, const QString& name,
                                     QAccessible::Role role) {
    // Depth first, children in order. The first interface whose name and role both match is
    // returned, and nullptr if none is found.
    if (!at) return nullptr;
    if (at->text(QAccessible::Name) == name && at->role() == role) return at;
    for (int i = 0; i < at->childCount(); ++i)
        if (QAccessibleInterface* found = FindAccessible(at->child(i), name, role)) return found;
    return nullptr;
}

}  // namespace

TEST_F(Board, AfterStopAllTheRunsFiguresAndEachRowsLastDeviceStayInSight) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({{}, {}}, RandomImage(20 * 2048)));
    Window->StartAll();
    // Both finish a device, then are stopped mid-burn of the next.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(DevicesDone(i, 1));
        // The predicate ignores the events passed to it and reads Sims[i]'s block frames itself. i
        // is captured by reference, which holds only within this pass of the loop.
        ASSERT_TRUE(Sims[i]->WaitForTrace(
            [&](const QList<TSimEvent>&) { return Sims[i]->Frames("block").size() >= 25; },
            kBurnMs));
    }
    // Screen readers and test tools reach each row's button and bar, named after the station
    // they serve, and its text cells.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Window.get());
    // The row's button and bar carry accessible names built from the station's port.
    EXPECT_TRUE(FindAccessible(window, "Stop " + Ports[1], QAccessible::Button));
    EXPECT_TRUE(FindAccessible(window, "Progress of " + Ports[1], QAccessible::ProgressBar));
    EXPECT_TRUE(FindAccessible(window, StateText(1), QAccessible::Cell));
    Window->StopAll();
    ASSERT_TRUE(AllStopped());
    Window->ShowBoard();
    // The totals line counts every device, shows a nonzero hourly rate and a nonzero running time,
    // and is read after ShowBoard.
    EXPECT_TRUE(Window->Totals->text().startsWith(
        QString("Devices: %1    per hour: ").arg(Window->Board().TotalDevices())));
    // The trailing space rejects a rate of exactly 0 without rejecting one that merely begins with
    // 0.
    EXPECT_FALSE(Window->Totals->text().contains("per hour: 0 "));
    EXPECT_FALSE(Window->Totals->text().endsWith("running for 0:00:00"))
        << Window->Totals->text().toStdString();
    // Once stopped, the same button is named Start.
    EXPECT_TRUE(FindAccessible(window, "Start " + Ports[1], QAccessible::Button));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(StateText(i), "idle, last device stopped") << i;
        // Column 4 of each row begins "stopped after " once its device is stopped mid-burn.
        EXPECT_TRUE(Window->Table->item(i, 4)->text().startsWith("stopped after "))
            << Window->Table->item(i, 4)->text().toStdString();
    }
    // The next start takes the row's last device off it.
    Window->ToggleStation(1);
    EXPECT_FALSE(StateText(1).contains("last device"));
}

TEST_F(Board, AnEmptyTableSaysWhatToDoFirst) {
    // No stations, so the hint must show.
    ASSERT_NO_FATAL_FAILURE(StartBoard({}, RandomImage(100)));
    Window->ShowBoard();
    EXPECT_TRUE(Window->EmptyHint->isVisible());
    EXPECT_TRUE(Window->EmptyHint->text().contains("add a port"));
    // After one station is added and ShowBoard runs again, the hint is hidden.
    Window->AddPorts({mDir.filePath("jig")});
    Window->ShowBoard();
    EXPECT_FALSE(Window->EmptyHint->isVisible());
}
