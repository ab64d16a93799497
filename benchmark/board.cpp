// SPDX-License-Identifier: Apache-2.0
#include "benchmark/board.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmark/benchmark_window.h"
#include "benchmark/figures.h"
#include "benchmark/sim_figures.h"
#include "board/board_window.h"
#include "core/base/event_loop.h"
#include "core/protocol/protocol.h"
#include "sim/sim_process.h"
#include "support/images.h"
#include "support/pty_pair.h"

namespace {

// The image is this many blocks of BlockSize bytes.
constexpr int kBlocks = 4;
constexpr int kDevicesPerStation = 16;
// The station count of the large run, and the factor the single station's throughput is multiplied
// by in the scaling figure.
constexpr int kMostStations = 16;
// The limit for every device to finish, and again for every station to stop.
constexpr int kRunTimeoutMs = 180000;
// The benchmark looks at the board's counters this often: rarely enough to cost it nothing.
constexpr int kLookMs = 100;
// How long each station may take to send a stop frame after its click; PortsSection also uses it
// as the limit for its waiting station to stop.
constexpr int kStopFrameWaitMs = 5000;
// The table column whose cell widget is a row's button, clicked as that row's Stop.
constexpr int kActionColumn = 5;
// 3600 s times 1e6 µs, which turns a span in microseconds into a rate per hour.
constexpr double kUsPerHour = 3600e6;
constexpr int kIdleMs = 10000;

// One board run's figures; -1 and false mean not measured, as when a simulator fails to start and
// RunBoard returns early.
struct TBoardRun {
    double DevicesPerHour = -1;
    double CpuPerWall = -1;
    QList<QList<double>> GapsMs;  // one list a station
    QList<double> ClickMs;        // click on a row's Stop to its first stop frame
    bool Ok = false;
};

// Checks done before each wait, so a condition already true returns at once. Otherwise it runs the
// event loop for up to kLookMs between checks, and gives false once timeoutMs has passed with done
// still false.
bool WaitLong(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        PumpMessagesOrWait(kLookMs);
    }
    return true;
}

// `stations` simulators on one board, each burning `kDevicesPerStation` devices; with `clicks`
// each station is then stopped from its row's button while the others still burn.
TBoardRun RunBoard(int stations, const QString& image, bool clicks) {
    TBoardRun run;
    // Each simulator runs in a process of its own; one that fails to start ends the run with every
    // figure unset and Ok false.
    std::vector<std::unique_ptr<TSimProcess>> sims;
    QStringList ports;
    for (int i = 0; i < stations; ++i) {
        sims.push_back(std::make_unique<TSimProcess>());
        if (!sims.back()->Start()) {
            std::fprintf(stderr, "vardo-benchmark: vardo-sim did not start\n");
            return run;
        }
        ports.append(sims.back()->DevicePath());
    }
    TBoardWindow board;
    // Confirm answers yes to every question the board asks, so no dialog holds up the run.
    board.Confirm = [](const QString&) { return true; };
    board.show();
    board.AddPorts(ports);
    board.SetImage(image);
    const TBoard& model = board.Board();
    // True once every station's engine has counted at least kDevicesPerStation devices.
    auto allDone = [&] {
        for (const auto& s : model.Stations())
            if (s->Engine.Devices < kDevicesPerStation) return false;
        return true;
    };

    // Both clocks are read right before StartAll, so the CPU and wall spans cover only the
    // burning.
    const qint64 startUs = TSimProcess::NowUs();
    const double cpu0 = CpuSeconds();
    board.StartAll();
    const bool done = WaitLong(allDone, kRunTimeoutMs);
    const qint64 endUs = TSimProcess::NowUs();
    // The board's CPU seconds over wall seconds; 3 s of CPU in 60 s gives 0.05.
    run.CpuPerWall = (CpuSeconds() - cpu0) / (double(endUs - startUs) / 1e6);

    if (clicks) {
        for (int i = 0; i < stations; ++i) {
            // Row i is paired with simulator i, as the ports were added in that order.
            auto* button = qobject_cast<QPushButton*>(board.Table->cellWidget(i, kActionColumn));
            // Queued, as the pointer's click would be, behind whatever the board has to do.
            const qint64 clickUs = TSimProcess::NowUs();
            // The click time is taken before the click is queued, so the figure includes the wait
            // behind queued work as well as the stop itself.
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
            TSimProcess& sim = *sims[i];
            auto stopFrame = [&]() -> qint64 {
                // The first stop frame among the simulator's frame events; its StartUs minus the
                // click time is the delay. A station whose stop frame does not come within
                // kStopFrameWaitMs adds no entry, and the short list makes Ok false.
                for (const TSimEvent& e : sim.Events("frame"))
                    if (e.Kind == "stop") return e.StartUs;
                return -1;
            };
            if (WaitFor([&] { return stopFrame() > 0; }, kStopFrameWaitMs))
                run.ClickMs.append(double(stopFrame() - clickUs) / 1000.0);
        }
    }
    // StopAll stops the stations not clicked, and every station in a run without clicks.
    board.StopAll();
    const bool stopped = WaitLong([&] { return !model.AnyRunning(); }, kRunTimeoutMs);

    QFile file(image);
    // The image each simulator should hold is the file's bytes after Padded; an unreadable file is
    // compared as Padded of nothing.
    const QByteArray expected =
        Padded(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    qint64 lastUs = 0;
    bool exact = true;
    for (const auto& sim : sims) {
        const QList<TSimEvent> devices = sim->Events("device_done");
        // Each simulator's kDevicesPerStation-th device (index 15) marks its end, and the latest
        // of these over all simulators ends the span; devices past that count are not included.
        if (devices.size() >= kDevicesPerStation)
            lastUs = qMax(lastUs, devices[kDevicesPerStation - 1].TUs);
        run.GapsMs.append(FrameGapsMs(*sim));
        exact = exact && sim->Image() == expected;
    }
    if (lastUs > startUs)
        run.DevicesPerHour =
            double(stations * kDevicesPerStation) * kUsPerHour / double(lastUs - startUs);
    // With clicks, every station must also have had its click timed.
    run.Ok = done && stopped && exact && (!clicks || run.ClickMs.size() == stations);
    if (!run.Ok)
        std::fprintf(
            stderr, "vardo-benchmark: board of %d: %s, %s, image %s, %d clicks took effect\n",
            stations, done ? "all done" : "not all done", stopped ? "stopped" : "not stopped",
            exact ? "exact" : "differs", int(run.ClickMs.size()));
    return run;
}

// This process's CPU per wall second while its event loop runs undisturbed for `ms`.
double CpuWhileIdle(int ms) {
    // A nested event loop, quit by a single-shot timer, keeps timers and sockets served while CPU
    // is measured; dividing by the real wall time gives CPU per wall second.
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (CpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
}

}  // namespace

void BoardSection(TReport& report) {
    QTemporaryDir dir;
    // The same image serves both runs.
    const QString image = WriteImage(dir, kBlocks * BlockSize);
    report.Section(QString("vardo-stations: %1 KiB image (%2 blocks), %3 devices a station")
                       .arg(kBlocks * BlockSize / 1024)
                       .arg(kBlocks)
                       .arg(kDevicesPerStation));
    // The single station runs without clicks; its throughput is the base of the scaling figure.
    const TBoardRun one = RunBoard(1, image, false);
    const TBoardRun many = RunBoard(kMostStations, image, true);
    report.Add("board_1_devices_per_hour", "1 station, devices per hour", one.DevicesPerHour,
               "1/h");
    report.Add("board_16_devices_per_hour", "16 stations, devices per hour", many.DevicesPerHour,
               "1/h");
    // 960 an hour for one station and 14592 for sixteen give 14592 / (16 × 960) = 0.95; a failed
    // run leaves its -1 in the ratio.
    report.Add("board_16_scaling", "16 stations over 16 times one station",
               many.DevicesPerHour / (kMostStations * one.DevicesPerHour), "", ">= 0.95");
    const TStationGaps gaps = SummariseGaps(many.GapsMs);
    report.Add("board_16_gap_median_ms", "16 stations, frame end to next, median of all",
               gaps.MedianMs, "ms");
    report.Add("board_16_gap_p99_ms", "16 stations, frame end to next, worst station p99",
               gaps.WorstP99Ms, "ms", "<= 203");
    report.Add("board_16_cpu_per_wall", "16 stations, the board's CPU per wall second",
               many.CpuPerWall, "", "<= 0.10");
    report.Add("board_click_median_ms", "click on Stop to its stop frame, median",
               Median(many.ClickMs), "ms");
    // With no click timed the worst is reported as -1.
    report.Add(
        "board_click_max_ms", "click on Stop to its stop frame, worst of 16",
        many.ClickMs.isEmpty() ? -1 : *std::max_element(many.ClickMs.begin(), many.ClickMs.end()),
        "ms", "<= 50");
    report.Add("board_runs_ok", "all devices done, images exact, clicks in",
               one.Ok && many.Ok ? 1 : 0, "", "1");
}

void PortsSection(TReport& report) {
    TBoardWindow board;
    board.show();
    PumpMessages();
    // Measured with the board shown and no stations, so only the live port list is at work.
    const double idle = CpuWhileIdle(kIdleMs);

    QTemporaryDir dir;
    // The path is inside a fresh temporary directory and nothing creates it, so the station added
    // for it waits for a port that is not there.
    const QString link = dir.filePath("by-id-adapter");
    board.AddPorts({link});
    board.SetImage(WriteImage(dir, kBlocks * BlockSize));
    board.StartAll();
    // The waiting figure is taken only once the station reports its port gone.
    WaitFor([&] { return board.Board().Stations()[0]->Status == TRowStatus::PortGone; });
    const double waiting = CpuWhileIdle(kIdleMs);
    board.StopAll();
    // The station is stopped before the simulator's port appears.
    WaitLong([&] { return !board.Board().AnyRunning(); }, kStopFrameWaitMs);

    TSimProcess sim;
    double listedMs = -1;
    const qint64 startUs = TSimProcess::NowUs();
    // Timed from just before the simulator starts to the first time its device path is an exact
    // item of the port list; stays -1 if the simulator does not start or its path is not listed in
    // time.
    if (sim.Start() && WaitFor([&] {
            return !board.PortList->findItems(sim.DevicePath(), Qt::MatchExactly).isEmpty();
        }))
        listedMs = double(TSimProcess::NowUs() - startUs) / 1000.0;

    report.Section("vardo-stations: ports that come and go");
    report.Add("board_idle_cpu", "no stations, the live port list: CPU per wall second", idle, "",
               "<= 0.005");
    report.Add("board_port_wait_cpu", "a station waiting for its port: CPU per wall second",
               waiting, "", "<= 0.005");
    report.Add("board_port_listed_ms", "a new port listed after it came", listedMs, "ms",
               "<= 1000");
}
