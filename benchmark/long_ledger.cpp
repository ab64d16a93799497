// SPDX-License-Identifier: Apache-2.0
#include "benchmark/long_ledger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "benchmark/benchmark_window.h"
#include "benchmark/figures.h"
#include "core/identity/field.h"
#include "core/identity/ledger.h"
#include "sim/sim_process.h"
#include "support/ledger_history.h"

namespace {

// The counters' first values, the lower ends of the two ranges in kFieldTexts (1 and
// 70B3D5000000), so the written history starts where the fields would.
constexpr quint64 kFirstSerial = 1;
constexpr quint64 kFirstMac = 0x70B3D5000000;
// The same texts go to vardo-burn as --field arguments and are parsed in this process by
// DeviceValuesS, so the timed process and the in-process figure use the same two fields.
const QStringList kFieldTexts{"serial@0x10:u32le:counter=1..4000000000",
                              "mac@0x20:mac:counter=70B3D5000000..70B3D5FFFFFF"};
// vardo-burn is started this many times per size; the rows report the median time to the handshake
// and the largest peak.
constexpr int kStarts = 3;
constexpr int kDevices = 20;  // whose values are timed, at each size
// The peak resident size is read every 2 ms while vardo-burn runs.
constexpr int kPeakPollMs = 2;
// Polling stops after this long even when vardo-burn has not finished.
constexpr int kRunTimeoutMs = 60000;

// A figure left at -1 was not obtained; LongLedgerSection ends the whole section when FirstShakeS
// stays negative.
struct TStart {
    double FirstShakeS = -1;  // from starting the process to its first handshake request
    qint64 PeakBytes = -1;
};

// vardo-burn burning one device against the ledger: when its first handshake request reached
// the simulator, and its peak resident size.
TStart StartBurn(const QString& ledger, const QString& image) {
    TStart start;
    TSimProcess sim;
    // Without a simulator both figures stay -1.
    if (!sim.Start()) return start;
    QStringList args{"-p", sim.DevicePath(), "-n", "1", "--ledger", ledger};
    for (const QString& f : kFieldTexts) args << "--field" << f;
    QProcess burn;
    // Taken before the process starts, on the clock the simulator stamps its events with, so the
    // first handshake's TUs minus t0 is the whole start.
    const qint64 t0 = TSimProcess::NowUs();
    burn.start(VARDO_BURN_PATH, args << image);
    if (!burn.waitForStarted()) return start;
    const qint64 pid = burn.processId();
    QElapsedTimer deadline;
    deadline.start();
    // The peak so far, read until the process is gone: its last reading is its peak.
    while (!burn.waitForFinished(kPeakPollMs) && deadline.elapsed() < kRunTimeoutMs) {
        // Only positive readings are kept, so a failed read does not overwrite an earlier peak.
        const qint64 peak = ProcessPeakResidentBytes(pid);
        if (peak > 0) start.PeakBytes = peak;
    }
    // A failing vardo-burn has its error output printed and leaves FirstShakeS at -1.
    if (burn.exitCode() != 0) {
        std::fprintf(stderr, "vardo-benchmark: vardo-burn: %s", burn.readAllStandardError().data());
        return start;
    }
    const QList<TSimEvent> shakes = sim.Events("shake_rx");
    // For example, t0 at 1 000 000 µs and the first shake_rx at 1 250 000 µs give 0.25 s.
    if (!shakes.isEmpty()) start.FirstShakeS = double(shakes.first().TUs - t0) / 1e6;
    return start;
}

// One device's values issued and ended, in this process: seconds, median of kDevices.
double DeviceValuesS(const QString& path) {
    QString error;
    const std::shared_ptr<TLedger> ledger = TLedger::Open(path, &error);
    QList<TFieldDef> fields;
    for (const QString& f : kFieldTexts) fields << *ParseFieldDef(f, &error);
    // A ledger that cannot be opened gives -1 rather than a time.
    if (!ledger) return -1;
    QList<double> seconds;
    // Each turn issues one device's values and ends them as done, both timed; any failure makes
    // the whole figure -1.
    for (int i = 0; i < kDevices; ++i) {
        QElapsedTimer t;
        t.start();
        const auto values = ledger->Issue(fields, "bench", &error);
        if (!values || !ledger->End(*values, "bench", "done", &error)) return -1;
        seconds << double(t.nsecsElapsed()) / 1e9;
    }
    return Median(seconds);
}

QString Size(qint64 devices) {
    // Integer division truncates: 10000 gives "10k", 10000000 gives "10M", 1500000 gives "1M".
    if (devices >= 1000000) return QString("%1M").arg(devices / 1000000);
    return QString("%1k").arg(devices / 1000);
}

}  // namespace

void LongLedgerSection(TReport& report) {
    QTemporaryDir dir;
    // A 4096-byte image; only the start and the ledger are measured, not the burn.
    const QString image = WriteImage(dir, 4096);
    report.Section("A ledger file with a long history (two counter fields)");
    // Zero devices is a new ledger, named "fresh"; it gets no first-open row.
    for (const qint64 devices : {qint64(0), qint64(10000), qint64(1000000), qint64(10000000)}) {
        const QString path = dir.filePath(QString("ledger-%1").arg(devices));
        TLedgerHistory history({{"serial", kFirstSerial}, {"mac", kFirstMac}});
        // A history that cannot be written ends the section with no rows for this or the larger
        // sizes.
        if (!history.Append(path, devices)) {
            std::fprintf(stderr, "vardo-benchmark: cannot write %s\n", qPrintable(path));
            return;
        }
        // The name ends each row's key, as in ledger_start_s_10k.
        const QString name = devices == 0 ? "fresh" : Size(devices);
        // The file's size in MiB, shown with no decimals in the row's text.
        const double mib = double(QFileInfo(path).size()) / (1 << 20);
        if (devices > 0) {
            // Written as before summaries: read whole once, and summed up at its end.
            QElapsedTimer t;
            t.start();
            QString error;
            // Only the open is timed; a failed open ends the section.
            if (!TLedger::Open(path, &error)) {
                std::fprintf(stderr, "vardo-benchmark: %s\n", qPrintable(error));
                return;
            }
            report.Add("ledger_first_open_s_" + name,
                       QString("%1 devices (%2 MiB), as written before: first start, once")
                           .arg(name)
                           .arg(mib, 0, 'f', 0),
                       double(t.elapsed()) / 1000, "s");
            // And the most a start then reads: all but a summary's worth of lines after it.
            const qint64 summed = QFileInfo(path).size();
            // The file grows from its measured size S to S + kSummaryEveryBytes - 4096, and the
            // starts below read that larger file.
            history.AppendUpTo(path, summed + TLedger::kSummaryEveryBytes - 4096);
        }
        QList<double> shakes, peaks;
        for (int i = 0; i < kStarts; ++i) {
            const TStart start = StartBurn(path, image);
            // One failed start ends the section, with no rows for this size.
            if (start.FirstShakeS < 0) return;
            shakes << start.FirstShakeS;
            peaks << double(start.PeakBytes) / (1 << 20);
        }
        report.Add("ledger_start_s_" + name,
                   QString("%1 devices: vardo-burn's start to its first handshake").arg(name),
                   Median(shakes), "s", "at most 0.5");
        report.Add("ledger_peak_mib_" + name,
                   QString("%1 devices: vardo-burn's peak resident size").arg(name),
                   *std::max_element(peaks.begin(), peaks.end()), "MiB", "at most 64");
        report.Add("ledger_device_ms_" + name,
                   QString("%1 devices: one device's values, issued and ended (fsync)").arg(name),
                   DeviceValuesS(path) * 1000, "ms");
        // Each size has its own path, so this only frees the disk before the next, larger history
        // is written.
        QFile::remove(path);
    }
}
