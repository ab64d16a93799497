// SPDX-License-Identifier: Apache-2.0
// The station engine alone, on a worker thread, against vardo-sim in its own process: what
// goes on the wire, what it reports, and how each run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <memory>

#include "core/base/date_time_text.h"
#include "core/link/port_path.h"
#include "core/protocol/protocol.h"
#include "core/station/station_thread.h"
#include "sim/sim_process.h"
#include "support/csv.h"
#include "support/images.h"
#include "support/named_case.h"
#include "support/pty_pair.h"

namespace {

// The address every frame of the first block carries; the timeout test checks that no block frame
// ever goes past it.
constexpr quint32 kFlashBase = 0x08004000;

// One station thread and everything it reported, collected on the test's thread.
class TStationProbe {
  public:
    // Every signal handler is connected before the thread starts, so no report is missed. The run
    // is started with Go only from a successful open.
    explicit TStationProbe(const TStationConfig& config)
        : Thread(std::make_unique<TStationThread>(config)) {
        QObject::connect(Thread.get(), &TStationThread::Opened,
                         [this](bool ok, const TStationFailure& why) {
                             Opened = ok ? 1 : 0;
                             OpenFailure = why;
                             if (ok) Thread->Go();
                         });
        QObject::connect(Thread.get(), &TStationThread::LogLine,
                         [this](const QString& line, const QDateTime&) { Log.append(line); });
        QObject::connect(Thread.get(), &TStationThread::StateChanged,
                         [this](TStationState s) { States.append(s); });
        QObject::connect(Thread.get(), &TStationThread::DeviceFinished,
                         [this](const TDeviceOutcome& o) { Outcomes.append(o); });
        QObject::connect(Thread.get(), &TStationThread::Failed,
                         [this](const TStationFailure& f) { Failures.append(f); });
        QObject::connect(Thread.get(), &TStationThread::PortWaiting,
                         [this](const TStationFailure& f) { PortWaits.append(f); });
        QObject::connect(Thread.get(), &QThread::finished, [this] { Ended = true; });
    }
    // Start waits until the open is reported either way and returns true only for a successful
    // open.
    bool Start() {
        Thread->start();
        return WaitFor([this] { return Opened >= 0; }) && Opened == 1;
    }
    // A run counts as ended when the thread finishes; the timeout is 20 s unless a test passes
    // another.
    bool WaitForEnd(int timeoutMs = 20000) {
        return WaitFor([this] { return Ended; }, timeoutMs);
    }
    // Counts only the outcomes whose result is Done.
    int Done() const {
        int n = 0;
        for (const TDeviceOutcome& o : Outcomes) n += o.Result == TDeviceResult::Done;
        return n;
    }

    std::unique_ptr<TStationThread> Thread;
    // -1 until the open is reported, then 1 for opened and 0 for failed.
    int Opened = -1;
    TStationFailure OpenFailure;
    QStringList Log;
    QList<TStationState> States;
    QList<TDeviceOutcome> Outcomes;
    QList<TStationFailure> Failures;
    QList<TStationFailure> PortWaits;  // why it could not open its port, each time that changed
    bool Ended = false;
};

class Station : public ::testing::Test {
  protected:
    // Each call overwrites image.bin in the temp directory and keeps its path, so tests can later
    // change the file or compare it with the record. A failed load is reported but still
    // dereferenced.
    std::shared_ptr<const TImageSnapshot> Image(const QByteArray& bytes) {
        mImagePath = mDir.filePath("image.bin");
        QFile file(mImagePath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QString error;
        std::optional<TImageSnapshot> image = TImageSnapshot::Load(mImagePath, &error);
        EXPECT_TRUE(image) << error.toStdString();
        return std::make_shared<const TImageSnapshot>(*image);
    }
    // With the default count of 0, the tests that use it end only through a stop, a failure or a
    // lost device, never by finishing a count.
    TStationConfig Config(const QString& port, const QByteArray& image, qint32 count = 0,
                          TPaceMode pace = TPaceMode::Fixed) {
        TStationConfig c;
        c.Port = port;
        c.Count = count;
        c.Pace = pace;
        c.Image = Image(image);
        return c;
    }
    QString RecordPath() const { return mDir.filePath("record.csv"); }
    // Every test opens record.csv in its own temp directory; a failure is reported with its
    // message.
    std::shared_ptr<TDeviceRecordFile> OpenRecord() {
        QString error;
        std::shared_ptr<TDeviceRecordFile> record = TDeviceRecordFile::Open(RecordPath(), &error);
        EXPECT_TRUE(record) << error.toStdString();
        return record;
    }

    QTemporaryDir mDir;
    QString mImagePath;
};

}  // namespace

TEST_F(Station, BurnsOneDeviceByteForByteAndReportsItsFigures) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start());
    // 5000 bytes in 2048-byte blocks is 3 blocks, the last one partly filled. The simulator holds
    // the image padded to whole blocks, and each block goes out once with no resend.
    const QByteArray image = RandomImage(5000);
    TStationProbe probe(Config(sim.DevicePath(), image, 1));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd());
    EXPECT_EQ(sim.Image(), Padded(image));
    EXPECT_TRUE(sim.Events("bad_frame").isEmpty());
    ASSERT_EQ(probe.Outcomes.size(), 1);
    const TDeviceOutcome& o = probe.Outcomes[0];
    EXPECT_EQ(o.Result, TDeviceResult::Done);
    EXPECT_EQ(o.Flow, 1);
    EXPECT_EQ(o.Blocks, 3);
    EXPECT_EQ(o.BlocksAcked, 3);
    EXPECT_EQ(o.FramesSent, 3);
    EXPECT_EQ(o.Resends, 0);
    EXPECT_LE(o.Started, o.Ended);
    // Five log lines: waiting, updating, device number, completion, then Stop. The count of 1 is
    // reached after one device, which triggers the stop.
    ASSERT_EQ(probe.Log.size(), 5);
    EXPECT_EQ(probe.Log.mid(0, 3), (QStringList{"Waiting...", "Updating...", "No : 1"}));
    EXPECT_TRUE(probe.Log[3].startsWith("Update complete. "));
    EXPECT_EQ(probe.Log[4], "Stop.");
    // With its count reached the station takes its stop path.
    EXPECT_TRUE(sim.WaitForTwoStopFrames());
    EXPECT_EQ(probe.States.first(), TStationState::Waiting);
    EXPECT_EQ(probe.States.last(), TStationState::Stopped);
    EXPECT_TRUE(probe.Failures.isEmpty());
}

TEST_F(Station, BurnsDevicesInARowAndCountsThem) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start());
    // 2049 bytes is two blocks, the second holding one byte. This covers the smallest image that
    // spills into an extra block, burned on three devices in a row.
    const QByteArray image = RandomImage(2049);
    TStationProbe probe(Config(sim.DevicePath(), image, 3));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd());
    EXPECT_EQ(probe.Done(), 3);
    EXPECT_EQ(probe.Log.count("Waiting..."), 3);
    EXPECT_EQ(probe.Log.filter("No : ").join(","), "No : 1,No : 2,No : 3");
    EXPECT_EQ(sim.Events("device_done").size(), 3);
    EXPECT_EQ(sim.Image(), Padded(image));
    // Flow numbers the devices done by this station, so the third gets 3.
    EXPECT_EQ(probe.Outcomes.last().Flow, 3);
}

TEST_F(Station, DeviceThatNeverAcknowledgesTimesOutAndTheStationStops) {
    TSimProcess sim;
    // The simulator never acknowledges. The first block is sent again and again until the timeout,
    // so every frame after the first is a resend, and Flow stays 0 because no device was done.
    ASSERT_TRUE(sim.Start({"--never-ack"}));
    TStationProbe probe(Config(sim.DevicePath(), RandomImage(3000)));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd(20000));
    ASSERT_EQ(probe.Outcomes.size(), 1);
    const TDeviceOutcome& o = probe.Outcomes[0];
    EXPECT_EQ(o.Result, TDeviceResult::TimedOut);
    EXPECT_EQ(o.BlocksAcked, 0);
    EXPECT_GE(o.FramesSent, 40);
    EXPECT_EQ(o.Resends, o.FramesSent - 1);
    EXPECT_EQ(o.Flow, 0);
    EXPECT_TRUE(sim.WaitForTwoStopFrames());
    for (const TSimEvent& f : sim.Frames("block")) EXPECT_EQ(f.Address, kFlashBase);
    EXPECT_EQ(probe.Log.last(), "Stop.");
}

// When the test asks for the stop, and the outcome it expects for the device under way;
// Interrupted is ignored when Outcomes is 0.
struct TStopCase {
    const char* Name;
    QStringList SimArgs;
    // When the test asks for the stop.
    std::function<bool(TSimProcess&)> When;
    TDeviceResult Interrupted;  // the outcome of the device under way, if any
    int Outcomes;
};

class StationStopped : public Station, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StationStopped, TakesTheStopPathWithTwoStopFramesAndEnds) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(GetParam().SimArgs));
    // Twenty blocks, so the burn is still going when the stop comes after three frames.
    TStationProbe probe(Config(sim.DevicePath(), RandomImage(20 * 2048)));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(WaitFor([&] { return GetParam().When(sim); }));
    probe.Thread->RequestStop();
    ASSERT_TRUE(probe.WaitForEnd());
    EXPECT_TRUE(sim.WaitForTwoStopFrames());
    const QList<TSimEvent> stops = sim.Frames("stop");
    // At the simulator, which may read the first frame a few ms late under load; a
    // missing pace would show as no gap at all.
    EXPECT_GE((stops[1].StartUs - stops[0].TUs) / 1000, 190);
    EXPECT_EQ(probe.Log.count("Stop."), 1);
    ASSERT_EQ(probe.Outcomes.size(), GetParam().Outcomes);
    if (GetParam().Outcomes > 0) {
        EXPECT_EQ(probe.Outcomes[0].Result, GetParam().Interrupted);
    }
    EXPECT_TRUE(probe.Failures.isEmpty());
    EXPECT_EQ(probe.States.last(), TStationState::Stopped);
    // Nothing more goes out once the run is over.
    const int frames = int(sim.Events("frame").size());
    // Events are processed for 300 ms after the end, and the simulator must see no further frame.
    RunEventsFor(300);
    EXPECT_EQ(sim.Events("frame").size(), frames);
}

// A stop during the handshake leaves no device outcome, so its Done is only a placeholder. A stop
// after three frames ends the device under way as Stopped.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationStopped,
    ::testing::Values(TStopCase{"DuringTheHandshake",
                                {"--never-answer"},
                                [](TSimProcess& s) { return s.Events("shake_rx").size() >= 3; },
                                TDeviceResult::Done,
                                0},
                      TStopCase{"DuringABurn",
                                {},
                                [](TSimProcess& s) { return s.Events("frame").size() >= 3; },
                                TDeviceResult::Stopped,
                                1}),
    RowName());

// This thread is never told to Go. A stop asked for after the open ends it before any handshake
// reaches the simulator.
TEST_F(Station, StopAskedForBeforeTheRunBeganSendsNothing) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start());
    TStationConfig config = Config(sim.DevicePath(), RandomImage(100));
    auto thread = std::make_unique<TStationThread>(config);
    bool opened = false, ended = false;
    QObject::connect(thread.get(), &TStationThread::Opened, [&] { opened = true; });
    QObject::connect(thread.get(), &QThread::finished, [&] { ended = true; });
    thread->start();
    ASSERT_TRUE(WaitFor([&] { return opened; }));
    thread->RequestStop();
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    RunEventsFor(200);
    EXPECT_TRUE(sim.Events("shake_rx").isEmpty());
}

TEST_F(Station, VanishedDeviceEndsTheRunAsLostAndNamesThePort) {
    TSimProcess sim;
    // The simulator vanishes after two blocks. At least one block was acknowledged first, and
    // without WaitForPort the run ends with a PortGone failure and the PortLost state.
    ASSERT_TRUE(sim.Start({"--vanish-after", "2"}));
    TStationProbe probe(Config(sim.DevicePath(), RandomImage(6 * 2048)));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd());
    ASSERT_EQ(probe.Outcomes.size(), 1);
    EXPECT_EQ(probe.Outcomes[0].Result, TDeviceResult::Lost);
    EXPECT_GE(probe.Outcomes[0].BlocksAcked, 1);
    ASSERT_EQ(probe.Failures.size(), 1);
    EXPECT_EQ(probe.Failures[0].Kind, TFailureKind::PortGone);
    EXPECT_EQ(probe.States.last(), TStationState::PortLost);
}

TEST_F(Station, PortThatCannotBeOpenedIsReportedAndNothingRuns) {
    // A path that does not exist in the temp directory gives ENOENT, mapped to PortMissing, with
    // the system's message as detail.
    TStationConfig config = Config(mDir.filePath("no-such-port"), RandomImage(10));
    TStationProbe probe(config);
    probe.Thread->start();
    ASSERT_TRUE(WaitFor([&] { return probe.Opened == 0; }));
    EXPECT_EQ(probe.OpenFailure.Kind, TFailureKind::PortMissing);
    EXPECT_EQ(probe.OpenFailure.SystemError, ENOENT);
    EXPECT_EQ(probe.OpenFailure.Detail, "No such file or directory");
    // Cancel is called after the failed open, and the thread must finish.
    probe.Thread->Cancel();
    EXPECT_TRUE(probe.WaitForEnd());
}

TEST_F(Station, ImageChangedOnDiskEndsTheRunBeforeTheNextDevice) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start());
    const QByteArray image = RandomImage(3000);
    TStationProbe probe(Config(sim.DevicePath(), image));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(WaitFor([&] { return probe.Done() == 1; }));
    QFile file(mImagePath);
    // ReadWrite without truncation overwrites only the first byte, so the size stays the same
    // while the content changes. The station notices before its next device and fails with
    // ImageChanged, naming the image path.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("X");
    file.close();
    ASSERT_TRUE(probe.WaitForEnd());
    // The first device got the image; the changed one went to no device.
    EXPECT_EQ(probe.Done(), 1);
    EXPECT_EQ(sim.Image(), Padded(image));
    ASSERT_EQ(probe.Failures.size(), 1);
    EXPECT_EQ(probe.Failures[0].Kind, TFailureKind::ImageChanged);
    EXPECT_EQ(probe.Failures[0].Detail, mImagePath);
    EXPECT_TRUE(sim.WaitForTwoStopFrames());
    // Only one last frame reached the simulator, so only the first device's burn was completed.
    EXPECT_EQ(sim.Frames("last").size(), 1);
}

struct TAckPaceCase {
    const char* Name;
    QStringList SimArgs;
    int Size;
};

class AckPace : public Station, public ::testing::WithParamInterface<TAckPaceCase> {};

TEST_P(AckPace, BurnsByteForByteWithoutWaitingOutThePace) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(GetParam().SimArgs));
    const QByteArray image = RandomImage(GetParam().Size);
    TStationProbe probe(Config(sim.DevicePath(), image, 1, TPaceMode::Ack));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd());
    EXPECT_EQ(probe.Done(), 1);
    EXPECT_EQ(sim.Image(), Padded(image));
    EXPECT_TRUE(sim.Events("bad_frame").isEmpty());
}

// Acknowledgement pace is checked with prompt acks, with acks dropped twice per block, with every
// third ack dropped, and with acks late by 60 ms and by 150 ms; every case must still burn the
// image byte for byte with no bad frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, AckPace,
    ::testing::Values(TAckPaceCase{"Prompt", {}, 9000},
                      TAckPaceCase{"AcksDroppedTwicePerBlock", {"--drop-acks", "2"}, 5000},
                      TAckPaceCase{"EveryThirdAckDropped", {"--drop-every", "3"}, 9000},
                      TAckPaceCase{"AcksLate", {"--ack-delay", "60"}, 9000},
                      TAckPaceCase{"AcksLateWithinThePace", {"--ack-delay", "150"}, 5000}),
    RowName());

// Acks come back after about 5 ms, so eight blocks must finish under 7 pace periods; the fixed
// pace would need at least 8.
TEST_F(AckPace, NextFrameGoesOutAsSoonAsTheAcknowledgementIsIn) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start({"--ack-delay", "5"}));
    TStationProbe probe(Config(sim.DevicePath(), RandomImage(8 * 2048), 1, TPaceMode::Ack));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd());
    ASSERT_EQ(probe.Done(), 1);
    // Eight frames under the fixed pace take at least 8 x 200 ms.
    EXPECT_LT(probe.Outcomes[0].Started.msecsTo(probe.Outcomes[0].Ended), 7 * kPaceMs);
}

// Each station has its own simulator, and all three share one image and a count of 2.
TEST_F(Station, StationsOnSeveralThreadsBurnAtOnce) {
    constexpr int kStations = 3;
    std::vector<std::unique_ptr<TSimProcess>> sims;
    std::vector<std::unique_ptr<TStationProbe>> probes;
    const QByteArray image = RandomImage(4 * 2048);
    for (int i = 0; i < kStations; ++i) {
        sims.push_back(std::make_unique<TSimProcess>());
        ASSERT_TRUE(sims.back()->Start());
        probes.push_back(
            std::make_unique<TStationProbe>(Config(sims.back()->DevicePath(), image, 2)));
    }
    for (auto& p : probes) ASSERT_TRUE(p->Start());
    for (auto& p : probes) ASSERT_TRUE(p->WaitForEnd());
    // Every first device was under way while every other station's first device was.
    QDateTime latestStart, earliestEnd;
    for (int i = 0; i < kStations; ++i) {
        EXPECT_EQ(probes[i]->Done(), 2);
        EXPECT_EQ(sims[i]->Image(), Padded(image));
        const TDeviceOutcome& first = probes[i]->Outcomes[0];
        if (!latestStart.isValid() || first.Started > latestStart) latestStart = first.Started;
        if (!earliestEnd.isValid() || first.Ended < earliestEnd) earliestEnd = first.Ended;
    }
    // If the latest first-device start is earlier than the earliest first-device end, every first
    // device was under way at the same moment. For example, starts at 1.0, 1.1 and 1.2 s and ends
    // at 2.0, 2.1 and 2.2 s meet, since 1.2 < 2.0.
    EXPECT_LT(latestStart, earliestEnd);
}

// Result is the word expected in the record, and Count is 0 except for the Burned case.
struct TRecordCase {
    const char* Name;
    QStringList SimArgs;
    qint32 Count;
    // When the test asks for the stop; null: it does not.
    std::function<bool(TSimProcess&)> StopWhen;
    const char* Result;
    const char* Message;  // null: any, but not empty
};

class RecordedDevice : public Station, public ::testing::WithParamInterface<TRecordCase> {};

TEST_P(RecordedDevice, HasOneRowWithWhatTheStationReportedOfIt) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(GetParam().SimArgs));
    // 6*2048 - 7 bytes is six blocks, the last one 7 bytes short, hence the "6" in the row.
    const QByteArray image = RandomImage(6 * 2048 - 7);
    TStationConfig config = Config(sim.DevicePath(), image, GetParam().Count);
    config.Record = OpenRecord();
    TStationProbe probe(config);
    ASSERT_TRUE(probe.Start());
    if (GetParam().StopWhen) {
        ASSERT_TRUE(WaitFor([&] { return GetParam().StopWhen(sim); }));
        probe.Thread->RequestStop();
    }
    ASSERT_TRUE(probe.WaitForEnd());
    ASSERT_EQ(probe.Outcomes.size(), 1);
    const TDeviceOutcome& o = probe.Outcomes[0];
    EXPECT_EQ(ResultWord(o.Result), GetParam().Result);
    if (GetParam().Message)
        EXPECT_EQ(o.Message, GetParam().Message);
    else
        EXPECT_FALSE(o.Message.isEmpty());
    const auto records = ReadCsv(RecordPath());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2);
    // The first row must be the record header, compared without its trailing line break.
    EXPECT_EQ(records->at(0).join(','), QString(DeviceRecordHeader().trimmed()));
    // A pseudo-terminal has no USB adapter.
    const QStringList expected{
        IsoTime(o.Started),
        IsoTime(o.Ended),
        sim.DevicePath(),
        "",
        GetParam().Result,
        QString::number(o.Flow),
        mImagePath,
        QString::number(image.size()),
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex(),
        "6",
        QString::number(o.FramesSent),
        QString::number(o.Resends),
        QString::number(double(o.Started.msecsTo(o.Ended)) / 1000.0, 'f', 3),
        o.Message,
        // Without fields the device gets the image's own bytes.
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex(),
        "",  // no bench named
        o.RecordId,
    };
    // The one data row has 17 fields, in this order: start, end, port, an empty adapter, result
    // word, flow, image path, size, SHA-256 of the image, block count, frames sent, resends,
    // seconds with three decimals, message, hash of the bytes sent, an empty bench and the record
    // id.
    EXPECT_EQ(records->at(1), expected);
    // The record id must parse as a non-null UUID.
    EXPECT_FALSE(QUuid::fromString(o.RecordId).isNull()) << o.RecordId.toStdString();
}

// A burned device records an empty message; a timeout records the 10 s message; a lost device
// records a message that is not empty; a stop after three frames records Stopped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedDevice,
    ::testing::Values(
        TRecordCase{"Burned", {}, 1, nullptr, "done", ""},
        TRecordCase{
            "TimedOut", {"--never-ack"}, 0, nullptr, "timed_out", "No acknowledgement for 10 s"},
        TRecordCase{"Vanished", {"--vanish-after", "2"}, 0, nullptr, "lost", nullptr},
        TRecordCase{"Stopped",
                    {},
                    0,
                    [](TSimProcess& s) { return s.Events("frame").size() >= 3; },
                    "stopped",
                    "Stopped"}),
    RowName());

// Four stations write three devices each through one shared record object.
TEST_F(Station, FourStationsAppendToOneRecordWithoutInterleaving) {
    constexpr int kStations = 4;
    constexpr int kDevices = 3;
    std::vector<std::unique_ptr<TSimProcess>> sims;
    std::vector<std::unique_ptr<TStationProbe>> probes;
    const QByteArray image = RandomImage(2048);
    const std::shared_ptr<TDeviceRecordFile> record = OpenRecord();
    for (int i = 0; i < kStations; ++i) {
        sims.push_back(std::make_unique<TSimProcess>());
        ASSERT_TRUE(sims.back()->Start());
        TStationConfig config = Config(sims.back()->DevicePath(), image, kDevices);
        config.Record = record;
        probes.push_back(std::make_unique<TStationProbe>(config));
    }
    for (auto& p : probes) ASSERT_TRUE(p->Start());
    for (auto& p : probes) ASSERT_TRUE(p->WaitForEnd());
    const auto records = ReadCsv(RecordPath());
    ASSERT_TRUE(records);
    // One header plus 12 rows. Each row must have all 17 fields, and each port's flows must read
    // 1, 2, 3 in file order, so no row was lost, split or taken out of sequence.
    ASSERT_EQ(records->size(), 1 + kStations * kDevices);
    QMap<QString, QStringList> flows;
    for (const QStringList& row : records->mid(1)) {
        ASSERT_EQ(row.size(), 17);
        EXPECT_EQ(row[4], "done");
        flows[row[2]].append(row[5]);
    }
    for (const auto& sim : sims)
        EXPECT_EQ(flows.value(sim->DevicePath()), (QStringList{"1", "2", "3"}));
}

// Before acts on the record path before the file is opened, and After acts on it once it is open.
struct TUnrecordedCase {
    const char* Name;
    // Makes the record file unwritable: before it is opened, or after.
    std::function<void(const QString&path)> Before, After;
    const char* Says;  // the message, after the file's path
};

class UnrecordedDevice : public Station, public ::testing::WithParamInterface<TUnrecordedCase> {};

TEST_P(UnrecordedDevice, StopsTheStationBeforeItsNextHandshakeAndSaysWhy) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start());
    TStationConfig config = Config(sim.DevicePath(), RandomImage(2048), 3);
    if (GetParam().Before) GetParam().Before(RecordPath());
    config.Record = OpenRecord();
    ASSERT_TRUE(config.Record);
    if (GetParam().After) GetParam().After(RecordPath());
    TStationProbe probe(config);
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(probe.WaitForEnd());
    // The first device is burned, its row fails, and the station stops with a single
    // RecordNotWritten failure whose detail names the file.
    EXPECT_EQ(probe.Done(), 1);
    ASSERT_EQ(probe.Failures.size(), 1);
    EXPECT_EQ(probe.Failures[0].Kind, TFailureKind::RecordNotWritten);
    EXPECT_EQ(probe.Failures[0].Detail, QString(GetParam().Says).arg(RecordPath()));
    EXPECT_TRUE(sim.WaitForTwoStopFrames());
    EXPECT_EQ(probe.Log.last(), "Stop.");
    EXPECT_EQ(probe.States.last(), TStationState::Stopped);
    // No handshake for another device once the row could not be written.
    const QList<TSimEvent> done = sim.Events("device_done");
    ASSERT_EQ(done.size(), 1);
    // Every handshake the simulator saw comes before the first device_done, so no second device
    // was started.
    for (const TSimEvent& shake : sim.Events("shake_rx")) EXPECT_LT(shake.TUs, done[0].TUs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnrecordedDevice,
    ::testing::Values(TUnrecordedCase{"DiskFull",
                                      [](const QString& path) {
                                          // The record path becomes a link to /dev/full, so
                                          // opening succeeds but each write fails with no space
                                          // left.
                                          ASSERT_EQ(::symlink("/dev/full", qPrintable(path)), 0);
                                      },
                                      nullptr,
                                      "cannot write the record file %1: No space left on device"},
                      TUnrecordedCase{"FileRemoved", nullptr,
                                      [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
                                      "cannot open the record file %1: No such file or directory"},
                      TUnrecordedCase{"FolderInItsPlace", nullptr,
                                      [](const QString& path) {
                                          // After the open, the file is replaced by a folder; the
                                          // expected message shows the path is opened again when
                                          // the row is written.
                                          ASSERT_TRUE(QFile::remove(path));
                                          ASSERT_TRUE(QDir().mkdir(path));
                                      },
                                      "cannot open the record file %1: Is a directory"}),
    RowName());

// Adapters that come and go: a station bound to a stable name (a link here, as
// /dev/serial/by-id/... is) waits for its port and comes back to it by itself.
class StationOnALink : public Station {
  protected:
    // The port is a link path in the temp directory that the simulator creates, and WaitForPort
    // keeps the station waiting while the link is absent.
    TStationConfig LinkConfig(const QByteArray& image, qint32 count) {
        TStationConfig c = Config(mDir.filePath("by-id-adapter"), image, count);
        c.WaitForPort = true;
        return c;
    }
    QString Link() { return mDir.filePath("by-id-adapter"); }
};

TEST_F(StationOnALink, ComesBackToAPortThatWentAwayMidBurnAndCountsOn) {
    // One device burned, the adapter pulled out during the second (its second good block
    // overall), then plugged back in for the last device of the count.
    TSimProcess gone;
    // The image is one block, so the second good block overall is the second device's only block;
    // that device is lost when the simulator vanishes.
    ASSERT_TRUE(gone.Start({"--link", Link(), "--vanish-after", "2"}));
    const QByteArray image = RandomImage(2048);
    TStationProbe probe(LinkConfig(image, 2));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(WaitFor([&] { return probe.States.contains(TStationState::PortLost); }, 10000));
    // The first device is Done and the second Lost, and the thread stays alive in PortLost waiting
    // for the link.
    ASSERT_EQ(probe.Outcomes.size(), 2);
    EXPECT_EQ(probe.Outcomes[0].Result, TDeviceResult::Done);
    EXPECT_EQ(probe.Outcomes[1].Result, TDeviceResult::Lost);
    EXPECT_FALSE(probe.Ended);  // it waits for the port

    TSimProcess back;
    ASSERT_TRUE(back.Start({"--link", Link()}));
    ASSERT_TRUE(probe.WaitForEnd());
    ASSERT_EQ(probe.Outcomes.size(), 3);
    EXPECT_EQ(probe.Outcomes[2].Result, TDeviceResult::Done);
    // The lost device did not count, so the new device is flow 2 and reaches the count of 2.
    EXPECT_EQ(probe.Outcomes[2].Flow, 2);             // the count goes on where it was
    EXPECT_EQ(back.Events("device_done").size(), 1);  // and stops at two done
    EXPECT_EQ(back.Image(), Padded(image));
    EXPECT_TRUE(back.WaitForTwoStopFrames());
    EXPECT_TRUE(probe.Failures.isEmpty());  // a port that comes back is no failure
    const qsizetype lost = probe.States.indexOf(TStationState::PortLost);
    // Once the port is back, the station goes straight from PortLost to Waiting and then Burning.
    EXPECT_EQ(probe.States.mid(lost + 1, 2),
              (QList<TStationState>{TStationState::Waiting, TStationState::Burning}));
}

TEST_F(StationOnALink, APortThatIsThereButWillNotOpenIsAnErrorAtOnce) {
    // Not a serial device: as a port held by another program or without permission, waiting
    // would not mend it.
    const QString notAPort = mDir.filePath("not-a-port");
    QFile file(notAPort);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TStationConfig c = LinkConfig(RandomImage(100), 1);
    // The path is a plain file, not a serial device. Even with WaitForPort set, the open fails at
    // once as PortUnusable, and the thread ends by itself within 2 s.
    c.Port = notAPort;
    TStationProbe probe(c);
    EXPECT_FALSE(probe.Start());
    EXPECT_EQ(probe.Opened, 0);
    EXPECT_EQ(probe.OpenFailure.Kind, TFailureKind::PortUnusable);
    EXPECT_FALSE(probe.OpenFailure.Detail.isEmpty());
    EXPECT_TRUE(probe.WaitForEnd(2000));
}

TEST_F(StationOnALink, WaitsForAPortThatIsNotThereYet) {
    const QByteArray image = RandomImage(3000);
    TStationProbe probe(LinkConfig(image, 2));
    ASSERT_TRUE(probe.Start());  // opened at once: the port is opened inside the run
    ASSERT_TRUE(WaitFor([&] { return !probe.PortWaits.isEmpty(); }));
    // Before the link exists, the only state reported is PortLost.
    EXPECT_EQ(probe.States, QList<TStationState>{TStationState::PortLost});
    ASSERT_EQ(probe.PortWaits.size(), 1);  // said once, not each look
    EXPECT_EQ(probe.PortWaits[0].Kind, TFailureKind::PortMissing);
    // The detail is the path as PortPath gives it for the link.
    EXPECT_EQ(probe.PortWaits[0].Detail, PortPath(Link()));

    TSimProcess sim;
    ASSERT_TRUE(sim.Start({"--link", Link()}));
    ASSERT_TRUE(probe.WaitForEnd());
    EXPECT_EQ(probe.Done(), 2);
    EXPECT_EQ(sim.Image(), Padded(image));
}

TEST_F(StationOnALink, AStopWhileWaitingForThePortEndsItWithNothingSent) {
    // A count of 0 with no port present: a stop while waiting ends the thread within 2 s with no
    // outcome and no failure.
    TStationProbe probe(LinkConfig(RandomImage(100), 0));
    ASSERT_TRUE(probe.Start());
    ASSERT_TRUE(WaitFor([&] { return probe.States.contains(TStationState::PortLost); }));
    probe.Thread->RequestStop();
    ASSERT_TRUE(probe.WaitForEnd(2000));
    EXPECT_TRUE(probe.Outcomes.isEmpty());
    EXPECT_TRUE(probe.Failures.isEmpty());
}
