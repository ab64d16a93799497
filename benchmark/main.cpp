// SPDX-License-Identifier: Apache-2.0
// The tool's speed against the protocol's floor, its pacing, its CPU while it waits and
// burns, the receive path's cost and the start-up time. The real window runs in this process
// (offscreen), and for the window sections once more in a child on Xvfb, against vardo-sim in
// its own process.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <thread>

#include "benchmark/benchmark_window.h"
#include "benchmark/board.h"
#include "benchmark/figures.h"
#include "benchmark/line_page.h"
#include "benchmark/long_ledger.h"
#include "benchmark/silent_database.h"
#include "benchmark/sim_figures.h"
#include "benchmark/sim_waits.h"
#include "benchmark/stations.h"
#include "core/base/event_loop.h"
#include "core/link/settings_file.h"
#include "core/protocol/protocol.h"
#include "sim/sim_process.h"
#include "support/pty_pair.h"
#include "support/recorder.h"
#include "support/script.h"
#include "window/frm_main.h"
#include "window/ht_class.h"
#include "window/link/com_combo.h"
#include "window/widgets/hex_view.h"

namespace {

constexpr int kImageBlocks = 32;  // 64 KiB
constexpr int kWaitSeconds = 10;
constexpr int kShakeIntervalMs = 20;  // between handshake requests
constexpr qint64 kReceiveBytes = 16 << 20;
constexpr int kReceiveChunk = 4096;
constexpr int kStartupRuns = 5;
constexpr int kTraceCatchUpMs = 5000;
constexpr int kXvfbStartMs = 10000;
constexpr int kXvfbChildMs = 600000;
// A child that runs the named sections and prints its rows for the parent.
constexpr const char* kRowsOption = "--rows";

double Seconds(qint64 us) {
    return double(us) / 1e6;
}

struct TBurnFigures {
    double Seconds = 0;
    double CpuPerWall = 0;
    QList<double> FrameGapsMs;         // at the simulator
    QList<double> WrittenFrameGapsMs;  // at the tool's writes
    bool WritesTraced = false;
    int Frames = 0;
    bool Completed = false;
};

// One 64 KiB burn into the simulator: from the first frame's first byte at the simulator to
// the completion line in the log, both on the same monotonic clock. The simulator acts as the
// next device at once, so frames of a second device may follow before the stop.
TBurnFigures Burn(const QStringList& simArgs, const QString& image) {
    TSimProcess sim;
    TBurnFigures figures;
    if (!sim.Start(simArgs)) return figures;
    TFrameWriteTrace writes;
    figures.WritesTraced = writes.Start();
    TWindow w(sim.DevicePath());
    w->edSendFile->setText(image);
    qint64 completedUs = -1;
    QObject::connect(w->RzMemo3, &QPlainTextEdit::textChanged, [&] {
        if (completedUs < 0 && w->RzMemo3->toPlainText().contains("Update complete. "))
            completedUs = TSimProcess::NowUs();
    });
    double cpu0 = 0, cpuUs0 = 0;
    TScript script;
    script
        .Then(
            "handshake", [&] { return w->Station->ShakeOk(); },
            [&] {
                cpu0 = CpuSeconds();
                cpuUs0 = double(TSimProcess::NowUs());
            })
        .Then(
            "burned", [&] { return w->Station->Flow() >= 1; },
            [&] {
                figures.CpuPerWall =
                    (CpuSeconds() - cpu0) / Seconds(qint64(TSimProcess::NowUs() - cpuUs0));
                figures.Completed = true;
                w->cxBtn_UpdateFirmWare->click();
            });
    Run(w, script, 90000);
    const QList<TFrameWrite> written = writes.Stop();
    // At a line rate the simulator is still reading the stop frames.
    sim.WaitForEvents("frame", int(written.size()), kTraceCatchUpMs);
    const QList<TSimEvent> frames = sim.Events("frame");
    figures.FrameGapsMs = FrameGapsMs(sim);
    figures.WrittenFrameGapsMs = WrittenFrameGapsMs(written, frames);
    if (figures.WritesTraced && figures.WrittenFrameGapsMs.isEmpty())
        std::fprintf(stderr, "vardo-benchmark: %lld frames written, %lld received\n",
                     static_cast<long long>(written.size()), static_cast<long long>(frames.size()));
    qint64 firstStart = -1;
    for (const TSimEvent& e : frames) {
        if (firstStart < 0) firstStart = e.StartUs;
        ++figures.Frames;
        if (e.Kind == "last") break;
    }
    figures.Seconds = firstStart >= 0 && completedUs > 0 ? Seconds(completedUs - firstStart) : -1;
    return figures;
}

void BurnSection(TReport& report, const QString& image) {
    report.Section("Burn time of a 64 KiB image (32 blocks)");
    const double unlimitedFloor = kImageBlocks * kPaceMs / 1000.0;
    const double lineFloor = kImageBlocks * (kPaceMs / 1000.0 + kFrameBytes * 10.0 / 57600.0);
    QList<double> unlimited;
    QList<double> gaps, written;
    bool traced = true;
    for (int run = 0; run < 3; ++run) {
        TBurnFigures f = Burn({}, image);
        unlimited.append(f.Seconds);
        gaps += f.FrameGapsMs;
        written += f.WrittenFrameGapsMs;
        traced = traced && f.WritesTraced;
    }
    const TBurnFigures line = Burn({"--baud", "57600"}, image);
    report.Add("burn_unlimited_s", "unlimited rate, median of 3", Median(unlimited), "s");
    report.Add("burn_unlimited_floor_s", "unlimited rate, floor", unlimitedFloor, "s");
    report.Add("burn_unlimited_ratio", "unlimited rate, over the floor",
               Median(unlimited) / unlimitedFloor, "", "<= 1.01");
    report.Add("burn_57600_completed", "57600 baud, burn completed (1) or not (0)",
               line.Completed ? 1 : 0, "");
    report.Add("burn_57600_s", "57600 baud", line.Seconds, "s");
    report.Add("burn_57600_floor_s", "57600 baud, floor", lineFloor, "s");
    report.Add("burn_57600_ratio", "57600 baud, over the floor", line.Seconds / lineFloor, "",
               "<= 1.01");
    // A pseudo-terminal takes about 64 KiB of writes at once and reports nothing queued, so
    // the tool cannot see the simulated line: frames go out before the last one is read.
    report.Add("burn_57600_frames", "57600 baud, frames sent (pseudo-terminal)", line.Frames, "",
               "32");

    report.Section("Pacing, from the simulator's trace");
    report.Add("frame_gap_median_ms", "end of a frame to the next, median", Median(gaps), "ms",
               "200.0 to 201");
    report.Add("frame_gap_p99_ms", "end of a frame to the next, 99th percentile",
               Percentile(gaps, 99), "ms", "<= 203");
    report.Add("frame_gap_max_ms", "end of a frame to the next, longest", Percentile(gaps, 100),
               "ms");
    report.Add("frame_gap_57600_median_ms", "the same at 57600 baud, median",
               Median(line.FrameGapsMs), "ms");
    report.Add("cpu_burning", "CPU per wall second, burning at 57600 baud", line.CpuPerWall, "",
               "<= 0.05");

    // The kernel's times of the tool's own writes: the pace as the tool keeps it, without the
    // pseudo-terminal's and the simulator's share.
    report.Section(traced ? "Pacing, from the tool's writes (perf, write system call)"
                          : "Pacing, from the tool's writes: perf could not trace here");
    report.Add("written_gap_median_ms", "end of a frame to the next, median", Median(written), "ms",
               "200.0 to 201");
    report.Add("written_gap_p99_ms", "end of a frame to the next, 99th percentile",
               Percentile(written, 99), "ms", "<= 203");
    report.Add("written_gap_max_ms", "end of a frame to the next, longest",
               Percentile(written, 100), "ms");
}

// The least a process can spend to keep the handshake's rhythm on this machine: an event loop
// that only wakes every request interval and writes one byte to a pseudo-terminal. This
// machine's CPU figures drift by a third within a day; the waiting cost over this floor,
// taken side by side, tells the tool's own share better than either figure alone. So does
// its timers' lateness: the bare loop's intervals beside the handshake's.
struct TBareWake {
    double Cpu = -1;  // per wall second
    QList<double> IntervalsMs;
};

TBareWake BareWake() {
    TBareWake bare;
    TPtyPair pty;
    QFile port(pty.Path());
    if (!port.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return bare;
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setInterval(kShakeIntervalMs);
    QElapsedTimer since;
    QObject::connect(&wake, &QTimer::timeout, [&] {
        port.write(ShakeRequest);
        if (since.isValid()) bare.IntervalsMs.append(double(since.nsecsElapsed()) / 1e6);
        since.start();
    });
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wake.start();
    const qint64 spanMs = kWaitSeconds * 1000;
    while (wall.elapsed() < spanMs) PumpMessagesOrWait(int(spanMs - wall.elapsed()));
    bare.Cpu = (CpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
    return bare;
}

// A handshake that nobody answers, for kWaitSeconds.
void WaitSection(TReport& report) {
    // Before the window exists, so that nothing else runs in this process meanwhile.
    const TBareWake bare = BareWake();
    TSimProcess sim;
    if (!sim.Start({"--never-answer"})) return;
    TWindow w(sim.DevicePath());
    double cpu0 = 0, cpu = 0;
    QElapsedTimer wall;
    TScript script;
    script
        .Then(
            "waiting", [&] { return !sim.Events("shake_rx").isEmpty(); },
            [&] {
                cpu0 = CpuSeconds();
                wall.start();
            })
        .Then(
            "waited", [&] { return wall.isValid() && wall.elapsed() >= kWaitSeconds * 1000; },
            [&] {
                cpu = (CpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
                w->cxBtn_UpdateFirmWare->click();
            });
    Run(w, script, (kWaitSeconds + 20) * 1000);
    report.Section("Handshake requests, from the simulator's trace");
    QList<double> intervals;
    qint64 prev = -1;
    for (const TSimEvent& e : sim.Events("shake_rx")) {
        if (prev >= 0) intervals.append(double(e.TUs - prev) / 1000.0);
        prev = e.TUs;
    }
    report.Add("shake_interval_median_ms", "between handshake requests, median", Median(intervals),
               "ms", "20.0 to 20.5");
    report.Add("shake_interval_p99_ms", "between handshake requests, 99th percentile",
               Percentile(intervals, 99), "ms", "<= 22");
    report.Add("bare_interval_p99_ms", "a bare loop's 20 ms timer, 99th percentile",
               Percentile(bare.IntervalsMs, 99), "ms");

    // What a literal reading of the wait would cost: dispatching without ever blocking.
    const double spin0 = CpuSeconds();
    QElapsedTimer spin;
    spin.start();
    while (spin.elapsed() < kWaitSeconds * 1000) PumpMessages();
    const double spinning = (CpuSeconds() - spin0) / (double(spin.elapsed()) / 1000.0);

    report.Section("CPU while waiting 10 s at an unanswered handshake");
    report.Add("cpu_waiting", "CPU per wall second, blocking wait", cpu, "", "<= 0.015");
    report.Add("cpu_spinning", "CPU per wall second, a spinning wait for comparison", spinning, "");
    if (bare.Cpu <= 0) return;  // the pseudo-terminal could not be opened
    report.Add("cpu_bare_wake", "CPU per wall second, a bare loop writing every 20 ms", bare.Cpu,
               "");
    report.Add("cpu_waiting_over_bare", "blocking wait over the bare loop", cpu / bare.Cpu, "");
}

// Renders the hex view's visible page and returns the median time in ms.
double PaintMs(THexView* view) {
    QImage target(view->size(), QImage::Format_RGB32);
    QList<double> times;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        view->render(&target);
        times.append(double(t.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

void ReceiveSection(TReport& report) {
    TPtyPair device;
    TSettingsFile().Modify([&](TRegistryFile& file) {
        TRegValue v;
        v.Name = "bench";
        v.Text = device.Path();
        file.CreateKey("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM").Set(v);
    });
    TWindow w(device.Path());
    THexView* view = w->MPHexEditorEx1;
    view->resize(760, 520);

    const qint64 rss0 = ResidentBytes();
    QElapsedTimer t;
    t.start();
    std::thread writer([&] {
        const QByteArray chunk(kReceiveChunk, '\x5A');
        for (qint64 sent = 0; sent < kReceiveBytes; sent += kReceiveChunk) device.Write(chunk);
    });
    WaitFor([&] { return w->RxCount >= kReceiveBytes; }, 300000);
    const double seconds = double(t.elapsed()) / 1000.0;
    writer.join();
    const qint64 held = ResidentBytes() - rss0;
    const double largePaint = PaintMs(view);
    // A page of the same bytes in a view that holds only 1 KiB.
    THexView small(nullptr);
    small.resize(view->size());
    small.AppendBuffer(QByteArray(1024, '\x5A'));
    const double smallPaint = PaintMs(&small);

    report.Section("Receive path: 16 MiB in 4 KiB chunks into the hex view");
    report.Add("receive_s", "time to take 16 MiB", seconds, "s");
    report.Add("receive_mib_per_s", "rate", double(kReceiveBytes) / (1 << 20) / seconds, "MiB/s");
    report.Add("receive_memory_ratio", "memory grown over the bytes held",
               double(held) / double(kReceiveBytes), "", "<= 1.5");
    report.Add("receive_peak_rss_mib", "peak resident memory of the process",
               double(PeakResidentBytes()) / (1 << 20), "MiB");
    report.Add("paint_small_ms", "painting a page holding 1 KiB", smallPaint, "ms");
    report.Add("paint_large_ms", "painting the last page holding 16 MiB", largePaint, "ms",
               "no growth");
}

// A child of this program shows the window and says when; the parent times it from its start.
int ShowWindowAndSayWhen() {
    TFrm_HtClass htClass;
    Frm_HtClass = &htClass;
    TFrmMain form;
    FrmMain = &form;
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed()) PumpMessagesOrWait(1);
    PumpMessages();
    std::printf("%lld\n", static_cast<long long>(TSimProcess::NowUs()));
    std::fflush(stdout);
    return 0;
}

void StartupSection(TReport& report) {
    QList<double> times;
    for (int run = 0; run < kStartupRuns; ++run) {
        QProcess child;
        const qint64 start = TSimProcess::NowUs();
        child.start(QCoreApplication::applicationFilePath(), {"--startup"});
        child.waitForFinished(10000);
        const qint64 shown = child.readAllStandardOutput().trimmed().toLongLong();
        if (shown > start) times.append(double(shown - start) / 1000.0);
    }
    report.Section("Start-up");
    report.Add("startup_ms", "process start to the window shown, median of 5", Median(times), "ms",
               "< 500");
}

// The window sections again in a real window: this program as a child on a display of its
// own (Xvfb, the xcb platform), its rows reported beside the offscreen ones.
void OnXvfb(TReport& report, const QStringList& sections) {
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(kXvfbStartMs) || !xvfb.waitForReadyRead(kXvfbStartMs)) {
        std::fprintf(
            stderr,
            "vardo-benchmark: Xvfb did not start; the window sections ran offscreen only\n");
        return;
    }
    const QByteArray display = xvfb.readAllStandardOutput().trimmed();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{kRowsOption} + sections);
    child.waitForFinished(kXvfbChildMs);
    if (!report.AddRows(child.readAllStandardOutput(), "_xcb", ", in a window on Xvfb"))
        std::fprintf(stderr, "vardo-benchmark: the sections on Xvfb gave no figures\n");
    xvfb.terminate();
    xvfb.waitForFinished(kXvfbStartMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool startupChild = argc > 1 && QByteArray(argv[1]) == "--startup";
    // The benchmark, its simulators and its children share a settings folder of their own.
    QTemporaryDir config;
    if (!startupChild) qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // As the program does before it makes its window.
    PrepareDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vardo");
    TRecorder dialogs;
    SetDialogs(&dialogs);
    if (startupChild) return ShowWindowAndSayWhen();

    // Sections may be named to run only those: burn, wait, receive, startup, stations,
    // database, board, ports, silent, sim, line, ledger.
    // The window sections (burn, wait) run offscreen and again in a window on Xvfb.
    QStringList sections = app.arguments().mid(1);
    const bool rowsChild = sections.value(0) == kRowsOption;
    if (rowsChild) sections.removeFirst();
    if (sections.isEmpty())
        sections = QStringList{"burn",  "wait",  "receive", "startup", "stations", "database",
                               "board", "ports", "silent",  "sim",     "line",     "ledger"};
    TReport report;
    QTemporaryDir dir;
    if (sections.contains("burn")) BurnSection(report, WriteImage(dir, kImageBlocks * 2048));
    if (sections.contains("wait")) WaitSection(report);
    if (rowsChild) {
        report.PrintRows();
    } else {
        const QStringList windowSections = sections.filter(QRegularExpression("^(burn|wait)$"));
        if (!windowSections.isEmpty()) OnXvfb(report, windowSections);
        if (sections.contains("receive")) ReceiveSection(report);
        if (sections.contains("startup")) StartupSection(report);
        if (sections.contains("stations")) StationsSection(report);
        if (sections.contains("database")) DatabaseSection(report);
        if (sections.contains("board")) BoardSection(report);
        if (sections.contains("ports")) PortsSection(report);
        if (sections.contains("silent")) SilentDatabaseSection(report);
        if (sections.contains("sim")) SimWaitsSection(report);
        if (sections.contains("line")) LinePageSection(report);
        if (sections.contains("ledger")) LongLedgerSection(report);
        report.Print();
    }
    if (!dialogs.Errors.isEmpty() || !dialogs.Messages.isEmpty())
        std::fprintf(stderr, "vardo-benchmark: boxes shown: %s\n",
                     qPrintable((dialogs.Errors + dialogs.Messages).join("; ")));
    return 0;
}
