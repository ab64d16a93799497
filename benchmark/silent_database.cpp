// SPDX-License-Identifier: Apache-2.0
#include "benchmark/silent_database.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmark/benchmark_window.h"
#include "benchmark/figures.h"
#include "board/board_window.h"
#include "core/base/event_loop.h"
#include "core/protocol/protocol.h"
#include "sim/sim_process.h"
#include "support/images.h"
#include "support/pty_pair.h"
#include "support/silent_listener.h"

namespace {

// The image is kBlocks blocks of BlockSize bytes.
constexpr int kBlocks = 2;
constexpr int kStations = 2;
constexpr int kBoardRunMs = 10000;
constexpr int kTickMs = 10;  // the GUI thread's pulse, whose longest gap is a stall
constexpr int kCloseWaitMs = 30000;
constexpr int kLabelWaitMs = 30000;
// vardo-burn's run is this many devices, and EndWaitMs needs all of them done.
constexpr int kBurnDevices = 5;
constexpr int kBurnWaitMs = 90000;

// Each figure stays -1 when not measured, as when a simulator does not start.
struct TBoardFigures {
    int Devices = -1;            // done at the simulators within the run's first 10 s
    double LongestStallMs = -1;  // between two turns of the GUI thread, Start all to closed
    double CloseMs = -1;         // close while running to the window gone
    double LabelMs = -1;         // the address given to the label saying it does not answer
};

// Two stations for 10 s from Start all, the record file on, with the database at `database`
// (none when empty); then the window is closed while they run.
TBoardFigures RunBoard(const QString& image, const QString& database) {
    TBoardFigures figures;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TSimProcess>> sims;
    QStringList ports;
    for (int i = 0; i < kStations; ++i) {
        sims.push_back(std::make_unique<TSimProcess>());
        // A simulator that does not start leaves every figure at -1.
        if (!sims.back()->Start()) return figures;
        ports.append(sims.back()->DevicePath());
    }
    auto board = std::make_unique<TBoardWindow>();
    // Any question the board puts through Confirm is answered yes, with no dialog to wait on.
    board->Confirm = [](const QString&) { return true; };
    board->show();
    board->AddPorts(ports);
    board->SetImage(image);
    board->SetRecord(dir.filePath("records.csv"), true);
    // Started just before the address is given, so LabelMs counts from SetDatabase.
    QElapsedTimer given;
    given.start();
    if (!database.isEmpty()) board->SetDatabase(database);

    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer pulse;
    pulse.setInterval(kTickMs);
    // Each tick records the time since the previous one: a tick 45 ms after the last gives 45 ms,
    // the 10 ms interval included.
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        longest = qMax(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    const qint64 startUs = TSimProcess::NowUs();
    sinceTick.start();
    pulse.start();
    // The pulse is already running, so a stall inside StartAll counts.
    board->StartAll();
    const QDeadlineTimer run(kBoardRunMs);
    while (!run.hasExpired()) {
        PumpMessagesOrWait(int(run.remainingTime()));
        // Checked at each wake of the loop; the first time the label's text starts with "database
        // away" is kept.
        if (figures.LabelMs < 0 && board->DatabaseLabel->text().startsWith("database away"))
            figures.LabelMs = double(given.elapsed());
    }
    figures.Devices = 0;
    for (const auto& sim : sims)
        for (const TSimEvent& e : sim->Events("device_done"))
            figures.Devices += e.TUs - startUs <= qint64(kBoardRunMs) * 1000;

    QElapsedTimer closing;
    closing.start();
    board->close();
    WaitFor([&] { return !board->isVisible(); }, kCloseWaitMs);
    // The reset is inside the timing, so the time spent destroying the window counts toward
    // CloseMs.
    board.reset();
    figures.CloseMs = double(closing.nsecsElapsed()) / 1e6;
    // The last gap is folded in, so a stall while closing or destroying counts although the pulse
    // did not fire again.
    longest = qMax(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    figures.LongestStallMs = longest;
    return figures;
}

struct TBurnFigures {
    double FirstHandshakeMs = -1;  // the process's start to the first handshake request
    double EndWaitMs = -1;         // the last device done to the process's end
};

// vardo-burn, one station, five devices at the acknowledgement pace, its rows recorded and
// sent to `database` (none when empty).
TBurnFigures RunBurn(const QString& image, const QString& database) {
    TBurnFigures figures;
    QTemporaryDir dir;
    TSimProcess sim;
    if (!sim.Start()) return figures;
    QStringList args{"-p",       sim.DevicePath(),
                     "-n",       QString::number(kBurnDevices),
                     "--pace",   "ack",
                     "--record", dir.filePath("records.csv")};
    // The database argument is passed only when an address is given.
    if (!database.isEmpty()) args << "--database" << database;
    QProcess burn;
    const qint64 startUs = TSimProcess::NowUs();
    burn.start(VARDO_BURN_PATH, args << image);
    // A timeout or a nonzero exit leaves both figures at -1.
    if (!burn.waitForFinished(kBurnWaitMs) || burn.exitCode() != 0) {
        std::fprintf(stderr, "vardo-benchmark: vardo-burn did not end well: %s\n",
                     burn.readAllStandardError().constData());
        return figures;
    }
    // Taken after waitForFinished returns, so EndWaitMs runs up to the process's end.
    const qint64 endUs = TSimProcess::NowUs();
    const QList<TSimEvent> shakes = sim.Events("shake_rx");
    const QList<TSimEvent> done = sim.Events("device_done");
    if (!shakes.isEmpty()) figures.FirstHandshakeMs = double(shakes.first().TUs - startUs) / 1000;
    // Measured only when exactly kBurnDevices devices were done, from the last one's event.
    if (done.size() == kBurnDevices) figures.EndWaitMs = double(endUs - done.last().TUs) / 1000;
    return figures;
}

}  // namespace

void SilentDatabaseSection(TReport& report) {
    QTemporaryDir dir;
    const QString image = WriteImage(dir, kBlocks * BlockSize);
    // Without the listener the section gives no rows.
    TSilentListener silent;
    if (!silent.Ok()) return;

    report.Section(QString("vardo-stations with the database gone silent: %1 stations, 10 s, "
                           "%2 KiB image at the fixed pace")
                       .arg(kStations)
                       .arg(kBlocks * BlockSize / 1024));
    // The same board run, first with no database and then with the silent one, so each pair of
    // rows compares them.
    const TBoardFigures plain = RunBoard(image, {});
    const TBoardFigures quiet = RunBoard(image, silent.Url());
    report.Add("silent_board_devices_plain", "devices in 10 s without a database", plain.Devices,
               "");
    report.Add("silent_board_devices", "devices in 10 s, the database silent", quiet.Devices, "");
    report.Add("silent_board_ratio", "silent over without",
               plain.Devices > 0 ? double(quiet.Devices) / plain.Devices : -1, "", ">= 0.95");
    report.Add("silent_board_stall_ms", "the GUI thread's longest stall, the database silent",
               quiet.LongestStallMs, "ms", "<= 50");
    report.Add("silent_board_stall_plain_ms", "the same without a database", plain.LongestStallMs,
               "ms");
    report.Add("silent_board_close_ms", "close while running, the database silent", quiet.CloseMs,
               "ms", "<= 1000");
    report.Add("silent_board_close_plain_ms", "the same without a database", plain.CloseMs, "ms");
    report.Add("silent_board_label_ms", "the address given to the label saying it is away",
               quiet.LabelMs, "ms", "<= 10000");

    report.Section(QString("vardo-burn with the database gone silent: 1 station, %1 devices at "
                           "the acknowledgement pace")
                       .arg(kBurnDevices));
    // Likewise for vardo-burn, with no database and then with the silent one's address.
    const TBurnFigures burnPlain = RunBurn(image, {});
    const TBurnFigures burnQuiet = RunBurn(image, silent.Url());
    report.Add("silent_burn_first_handshake_plain_ms", "start to the first handshake, no database",
               burnPlain.FirstHandshakeMs, "ms");
    report.Add("silent_burn_first_handshake_ms",
               "start to the first handshake, the database silent", burnQuiet.FirstHandshakeMs,
               "ms");
    report.Add("silent_burn_end_wait_ms", "the last device to the end, the database silent",
               burnQuiet.EndWaitMs, "ms", "<= 10000");
}
