// SPDX-License-Identifier: Apache-2.0
#include "benchmark/stations.h"

#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmark/benchmark_window.h"
#include "benchmark/figures.h"
#include "benchmark/scratch_database.h"
#include "benchmark/sim_figures.h"
#include "core/database/database.h"
#include "core/database/database_ledger.h"
#include "core/database/record_delivery.h"
#include "core/identity/ledger.h"
#include "core/protocol/protocol.h"
#include "core/station/device_record.h"
#include "sim/sim_process.h"
#include "tools/sim/line_pacer.h"

namespace {

constexpr int kSmallBlocks = 4;
// With 32 blocks making 64 KiB, a block is 2048 bytes, and the small image of 4 blocks is 8 KiB.
constexpr int kLargeBlocks = 32;  // 64 KiB
// About 0.83 s a device at the fixed pace, so each run takes some 13 s.
constexpr int kDevicesPerStation = 16;
// Passed to the simulator as --ack-delay, so each acknowledgement arrives this late.
constexpr int kAckDelayMs = 5;
constexpr int kSlowBaud = 57600;
// Used for the line's floor and the simulator's hold: one byte costs 10 bit times on the line.
constexpr int kLineBitsPerByte = 10;  // start, 8 data bits, stop
// A vardo-burn run still going after three minutes is terminated, and its ExitCode stays -1.
constexpr int kRunTimeoutMs = 180000;
// Bounds how long the read loop sleeps, and so how late the deadline is noticed.
constexpr int kReadPollMs = 50;
// Allowed first after terminate and again after kill.
constexpr int kStopGraceMs = 5000;
// A slow line may still hold frames when the tool has finished.
constexpr int kDeviceDoneWaitMs = 30000;
// One station must come first: its rate is the base that every later scaling figure divides by.
constexpr int kScalingStations[] = {1, 4, 16};
// The gap and CPU figures are taken only at this station count.
constexpr int kMostStations = 16;
constexpr int kTimedAppends = 200;
constexpr int kTimedIssues = 200;
constexpr double kMinutesPerHour = 60;
constexpr int kDeliveredRows = 2000;
constexpr int kDeliveryWaitMs = 120000;

QDateTime ParseTime(const QJsonValue& v) {
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

// What one vardo-burn run said on stdout, and how it ended.
struct TBurnRun {
    int ExitCode = -1;  // -1: crashed, or killed at the deadline
    int Done = 0;
    int Failures = 0;  // timed_out and error events
    int Stopped = 0;   // stopped events with status ok
    QDateTime FirstStart, LastEnd;
    // Of the latest done event.
    double DurationS = -1;
    int FramesSent = 0;
    int Resends = 0;
    // From the first burning event to the last done one.
    double CpuPerWall = -1;

    double DevicesPerMinute() const {
        if (Done == 0 || !FirstStart.isValid() || !LastEnd.isValid()) return -1;
        // For example, 16 done events over 13,280 ms from the earliest start to the latest end
        // give 16 × 60000 / 13280 ≈ 72.3 devices a minute.
        return Done * 60000.0 / double(FirstStart.msecsTo(LastEnd));
    }
};

// Runs vardo-burn --json with `args` to its end; `expectedDone` done events make the end of
// the CPU sample.
TBurnRun RunBurn(const QStringList& args, int expectedDone) {
    TBurnRun run;
    QProcess burn;
    burn.start(VARDO_BURN_PATH, QStringList{"--json"} + args);
    if (!burn.waitForStarted()) {
        std::fprintf(stderr, "vardo-benchmark: vardo-burn did not start\n");
        return run;
    }
    // The process id lets the CPU time be read while the run is still going.
    const qint64 pid = burn.processId();
    double cpu0 = -1;
    qint64 wall0Us = 0;
    auto take = [&](const QJsonObject& e) {
        const QString event = e["event"].toString();
        // The CPU sample starts at the first burning event only; later ones leave cpu0 and the
        // wall start alone.
        if (event == "burning" && cpu0 < 0) {
            cpu0 = ProcessCpuSeconds(pid);
            wall0Us = TSimProcess::NowUs();
        } else if (event == "done") {
            const QDateTime started = ParseTime(e["started"]);
            const QDateTime ended = ParseTime(e["ended"]);
            // Stations finish in any order, so the earliest start and the latest end are kept
            // across every done event.
            if (!run.FirstStart.isValid() || started < run.FirstStart) run.FirstStart = started;
            if (!run.LastEnd.isValid() || ended > run.LastEnd) run.LastEnd = ended;
            // These are overwritten by each done event, so they hold the latest device's values.
            run.DurationS = e["duration_s"].toDouble();
            run.FramesSent = e["frames_sent"].toInt();
            run.Resends = e["resends"].toInt();
            // The sample ends when the done count reaches expectedDone; if fewer devices finish,
            // CpuPerWall stays -1.
            if (++run.Done == expectedDone && cpu0 >= 0) {
                const double cpu1 = ProcessCpuSeconds(pid);
                const qint64 wallUs = TSimProcess::NowUs() - wall0Us;
                if (cpu1 >= 0 && wallUs > 0)
                    run.CpuPerWall = (cpu1 - cpu0) / (double(wallUs) / 1e6);
            }
        } else if (event == "timed_out" || event == "error") {
            ++run.Failures;
            std::fprintf(stderr, "vardo-benchmark: vardo-burn: %s\n",
                         QJsonDocument(e).toJson(QJsonDocument::Compact).constData());
        } else if (event == "stopped" && e["status"].toString() == "ok") {
            ++run.Stopped;
        }
    };
    QDeadlineTimer deadline(kRunTimeoutMs);
    // Lines still buffered after the process exits are read too, so events written just before it
    // ends are counted.
    while (burn.canReadLine() || burn.state() != QProcess::NotRunning) {
        if (burn.canReadLine()) {
            // Each stdout line is one JSON object; a line that does not parse gives an empty
            // object, whose event matches no branch.
            take(QJsonDocument::fromJson(burn.readLine()).object());
            continue;
        }
        // The deadline is checked only when no line is waiting, so pending output is taken first.
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "vardo-benchmark: vardo-burn still ran after %d s; ended\n",
                         kRunTimeoutMs / 1000);
            burn.terminate();
            if (!burn.waitForFinished(kStopGraceMs)) burn.kill();
            burn.waitForFinished(kStopGraceMs);
            return run;
        }
        // Waits at most 50 ms for output, so the loop returns to check the process state and the
        // deadline.
        burn.waitForReadyRead(kReadPollMs);
    }
    // A crash leaves ExitCode at -1.
    if (burn.exitStatus() == QProcess::NormalExit) run.ExitCode = burn.exitCode();
    const QByteArray err = burn.readAllStandardError();
    if (!err.isEmpty()) std::fprintf(stderr, "vardo-benchmark: vardo-burn: %s", err.constData());
    return run;
}

// The image as the device holds it: padded with zeros to whole blocks.
QByteArray PaddedImage(const QString& path) {
    QFile file(path);
    QByteArray image = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The remainder of the remainder gives zero padding for a whole number of blocks: 1500 bytes
    // get (2048 − 1500) % 2048 = 548 zeros, and 4096 bytes get 0.
    image.append(QByteArray((BlockSize - image.size() % BlockSize) % BlockSize, '\0'));
    return image;
}

struct TStationsRun {
    TBurnRun Burn;
    QList<QList<double>> GapsMs;  // one list a station
    bool Exact = true;            // every simulator holds the image
    // At the first simulator: its first frame's first byte to its last device done.
    double DeviceSeconds = -1;
    bool Ok = false;  // exit 0, every device done, every station stopped well
};

// `stations` simulators, one vardo-burn on all of them burning `devices` each.
TStationsRun BurnOnStations(int stations, int devices, const QString& image,
                            const QStringList& simArgs, const QStringList& burnArgs) {
    TStationsRun result;
    // The simulators are owned here until the function returns, so their traces and images can
    // still be read after vardo-burn ends.
    std::vector<std::unique_ptr<TSimProcess>> sims;
    QStringList args = burnArgs + QStringList{"-n", QString::number(devices)};
    for (int i = 0; i < stations; ++i) {
        sims.push_back(std::make_unique<TSimProcess>());
        // If any simulator fails to start, the function returns at once with Ok false, and
        // vardo-burn never runs.
        if (!sims.back()->Start(simArgs)) {
            std::fprintf(stderr, "vardo-benchmark: vardo-sim did not start\n");
            result.Exact = false;
            return result;
        }
        // Each simulator adds its own -p option; the image path goes last, after all of them.
        args += QStringList{"-p", sims.back()->DevicePath()};
    }
    // The CPU sample ends only when every station's devices are done.
    result.Burn = RunBurn(args + QStringList{image}, stations * devices);
    // Devices with an identity of their own each hold other bytes; the tests check those.
    const bool ownBytes = burnArgs.contains("--field");
    const QByteArray expected = PaddedImage(image);
    for (const auto& sim : sims) {
        // A timeout only prints how many devices the simulator saw done; its gaps and image are
        // still taken.
        if (!sim->WaitForEvents("device_done", devices, kDeviceDoneWaitMs))
            std::fprintf(stderr, "vardo-benchmark: vardo-sim saw %d of %d devices done\n",
                         int(sim->Events("device_done").size()), devices);
        result.GapsMs.append(FrameGapsMs(*sim));
        // With --field options each device holds its own bytes, so the comparison is skipped and
        // Exact stays true.
        if (!ownBytes && sim->Image() != expected) result.Exact = false;
    }
    const QList<TSimEvent> frames = sims.front()->Events("frame");
    const QList<TSimEvent> done = sims.front()->Events("device_done");
    // The device time comes from the first simulator alone: for example, a first byte at 1.0 s and
    // the last device done at 2.5 s give 1.5 s.
    if (!frames.isEmpty() && !done.isEmpty())
        result.DeviceSeconds = double(done.back().TUs - frames.front().StartUs) / 1e6;
    const TBurnRun& b = result.Burn;
    // One start error, one failed device, or one station without an ok stopped event makes the
    // whole run not Ok.
    result.Ok = b.ExitCode == 0 && b.Done == stations * devices && b.Failures == 0 &&
                b.Stopped == stations && result.Exact;
    if (!result.Ok)
        std::fprintf(stderr,
                     "vardo-benchmark: %d stations: exit %d, %d of %d done, %d failures, %d of %d "
                     "stopped, image %s\n",
                     stations, b.ExitCode, b.Done, stations * devices, b.Failures, b.Stopped,
                     stations, result.Exact ? "exact" : "differs");
    return result;
}

void ScalingFigures(TReport& report, const QString& image, bool& allOk) {
    report.Section(QString("vardo-burn on many stations: %1 KiB image (%2 blocks), %3 devices each")
                       .arg(kSmallBlocks * BlockSize / 1024)
                       .arg(kSmallBlocks)
                       .arg(kDevicesPerStation));
    double single = -1;
    for (int stations : kScalingStations) {
        const TStationsRun run = BurnOnStations(stations, kDevicesPerStation, image, {}, {});
        allOk = allOk && run.Ok;
        const double perMinute = run.Burn.DevicesPerMinute();
        // Safe to read in later passes only because one station comes first in kScalingStations.
        if (stations == 1) single = perMinute;
        report.Add(
            QString("stations_%1_devices_per_min").arg(stations),
            QString("%1 station%2, devices per minute").arg(stations).arg(stations == 1 ? "" : "s"),
            perMinute, "1/min");
        if (stations > 1)
            report.Add(QString("stations_%1_scaling").arg(stations),
                       QString("%1 stations, over %1 times one station").arg(stations),
                       perMinute / (stations * single), "", ">= 0.95");
        if (stations != kMostStations) continue;
        const TStationGaps gaps = SummariseGaps(run.GapsMs);
        report.Add("stations_16_gap_p99_ms", "16 stations, frame end to next, worst station p99",
                   gaps.WorstP99Ms, "ms", "<= 203");
        report.Add("stations_16_gap_median_ms", "16 stations, frame end to next, median of all",
                   gaps.MedianMs, "ms");
        report.Add("stations_16_cpu", "16 stations, the tool's CPU per wall second",
                   run.Burn.CpuPerWall, "", "<= 0.05");
    }
}

void AckPaceFigures(TReport& report, const QString& image, bool& allOk) {
    const QStringList delayed{"--ack-delay", QString::number(kAckDelayMs)};
    report.Section(QString("Pace by acknowledgement: 64 KiB (%1 blocks), acks %2 ms late")
                       .arg(kLargeBlocks)
                       .arg(kAckDelayMs));
    // Both runs face the same late acknowledgements on one device; only the tool's pace differs.
    const TStationsRun fixed = BurnOnStations(1, 1, image, delayed, {"--pace", "fixed"});
    const TStationsRun ack = BurnOnStations(1, 1, image, delayed, {"--pace", "ack"});
    allOk = allOk && fixed.Ok && ack.Ok;
    report.Add("pace_fixed_s", "fixed pace, burn time", fixed.Burn.DurationS, "s");
    report.Add("pace_ack_s", "ack pace, burn time", ack.Burn.DurationS, "s");
    // The ack-paced burn must take at most 12 % of the fixed-paced time.
    report.Add("pace_ack_ratio", "ack pace over fixed pace",
               ack.Burn.DurationS / fixed.Burn.DurationS, "", "<= 0.12");
    report.Add("pace_fixed_exact", "fixed pace, image byte-exact (1) or not (0)",
               fixed.Exact ? 1 : 0, "", "1");
    report.Add("pace_ack_exact", "ack pace, image byte-exact (1) or not (0)", ack.Exact ? 1 : 0, "",
               "1");

    const QString baud = QString::number(kSlowBaud);
    // The floor is the pure wire time: 32 frames of kFrameBytes bytes, each 10 bits at 57600 bits
    // a second.
    const double floor = double(kLargeBlocks) * kFrameBytes * kLineBitsPerByte / kSlowBaud;
    const TStationsRun line =
        BurnOnStations(1, 1, image, {"--baud", baud}, {"--baud", baud, "--pace", "ack"});
    allOk = allOk && line.Ok;
    report.Section(
        QString("Pace by acknowledgement at %1 baud on both sides, 64 KiB").arg(kSlowBaud));
    report.Add("pace_ack_57600_s", "burn time", line.Burn.DurationS, "s");
    report.Add("pace_ack_57600_floor_s", "the line's floor", floor, "s");
    report.Add("pace_ack_57600_ratio", "over the floor, as the tool times its burn",
               line.Burn.DurationS / floor, "", "<= 1.02");
    // Where a frame's time beyond the line goes: from the device's acknowledgement to the
    // next frame's first byte at the device. The simulator's line holds the next read for
    // the wire time of the frame's last, partial chunk; the rest is the tool's reaction and
    // the pseudo-terminal's.
    const int chunk = sim::TLinePacer(kSlowBaud / kLineBitsPerByte).ChunkSize();
    // A frame that divides evenly ends in a full chunk; otherwise its last chunk is the remainder.
    const int lastChunk = kFrameBytes % chunk == 0 ? chunk : kFrameBytes % chunk;
    // For instance, a 250-byte last chunk holds 1000 × 250 × 10 / 57600 ≈ 43.4 ms.
    const double holdMs = 1000.0 * lastChunk * kLineBitsPerByte / kSlowBaud;
    // A single station, so this is the median of that station's gaps.
    const double gapMs = SummariseGaps(line.GapsMs).MedianMs;
    report.Add("pace_ack_57600_gap_median_ms", "an acknowledgement to the next frame, median",
               gapMs, "ms");
    report.Add("pace_ack_57600_sim_hold_ms", "of which the simulator's line holds", holdMs, "ms");
    // Whatever the simulator's hold leaves of the median gap is put down to the tool and the
    // pseudo-terminal.
    report.Add("pace_ack_57600_tool_ms", "of which the tool and the pseudo-terminal",
               gapMs - holdMs, "ms");
    // The tool cannot see a pseudo-terminal's queue: a frame still on the line is sent again
    // after the pace, and the device may still be reading when the tool reports done.
    report.Add("pace_ack_57600_device_s", "at the device, first frame to device done",
               line.DeviceSeconds, "s");
    report.Add("pace_ack_57600_device_ratio", "at the device, over the floor",
               line.DeviceSeconds / floor, "");
    report.Add("pace_ack_57600_frames", "frames sent", line.Burn.FramesSent, "",
               QString::number(kLargeBlocks));
    report.Add("pace_ack_57600_exact", "image byte-exact (1) or not (0)", line.Exact ? 1 : 0, "",
               "1");
}

// One row's append on its own: lock, write, fsync, on this machine's disk.
QList<double> AppendTimesMs(const QString& path) {
    QList<double> times;
    QString error;
    const std::shared_ptr<TDeviceRecordFile> file = TDeviceRecordFile::Open(path, &error);
    if (!file) {
        std::fprintf(stderr, "vardo-benchmark: %s\n", qPrintable(error));
        return times;
    }
    TDeviceRecord record;
    // The station, image and zero hash only fill the row; the timing covers the append alone.
    record.Station = "/dev/ttyUSB0";
    record.Image = path;
    record.ImageSha256 = QString(64, '0');
    record.Outcome.Started = record.Outcome.Ended = QDateTime::currentDateTime();
    for (int i = 0; i < kTimedAppends; ++i) {
        // Each row gets its own flow number, 1 to 200.
        record.Outcome.Flow = i + 1;
        QElapsedTimer clock;
        clock.start();
        // The first failed append ends the timing; the times gathered so far are still returned.
        if (!file->Append(record, &error)) {
            std::fprintf(stderr, "vardo-benchmark: %s\n", qPrintable(error));
            break;
        }
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

void RecordFigures(TReport& report, const QString& image, bool& allOk) {
    QTemporaryDir dir;
    const QString record = dir.filePath("record.csv");
    report.Section(QString("Device records: %1 stations, %2 devices each, the row fsynced")
                       .arg(kMostStations)
                       .arg(kDevicesPerStation));
    // The timed rows go to their own file, so they never count toward the burn's record rows.
    const QList<double> appends = AppendTimesMs(dir.filePath("timed.csv"));
    report.Add("record_append_median_ms", "one row alone: lock, write, fsync, median",
               Median(appends), "ms");
    report.Add("record_append_p99_ms", "one row alone, 99th percentile", Percentile(appends, 99),
               "ms");
    const TStationsRun plain = BurnOnStations(kMostStations, kDevicesPerStation, image, {}, {});
    // The same fleet is burned twice, once without a record and once with one, so the ratio
    // isolates the cost of recording.
    const TStationsRun recorded =
        BurnOnStations(kMostStations, kDevicesPerStation, image, {}, {"--record", record});
    QFile file(record);
    // Done devices' rows hold no line breaks: one a line, after the header.
    const int rows = file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\r\n")) - 1 : -1;
    allOk = allOk && plain.Ok && recorded.Ok;
    const double plainPerHour = plain.Burn.DevicesPerMinute() * kMinutesPerHour;
    const double recordedPerHour = recorded.Burn.DevicesPerMinute() * kMinutesPerHour;
    report.Add("record_off_devices_per_hour", "not recording, devices per hour", plainPerHour,
               "1/h");
    report.Add("record_on_devices_per_hour", "recording, devices per hour", recordedPerHour, "1/h");
    report.Add("record_ratio", "recording over not recording", recordedPerHour / plainPerHour, "",
               ">= 0.99");
    report.Add("record_rows", "rows in the record", rows, "",
               QString::number(kMostStations * kDevicesPerStation));
}

// One device's values of two fields issued on their own: lock, read, write, fsync.
QList<double> IssueTimesMs(const QString& path, const QList<TFieldDef>& fields) {
    QList<double> times;
    QString error;
    const std::shared_ptr<TLedger> ledger = TLedger::Open(path, &error);
    // If the ledger fails to open, nothing is timed and the open error is printed below.
    for (int i = 0; ledger && i < kTimedIssues; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The first failed issue ends the timing, and its error is printed once after the loop.
        if (!ledger->Issue(fields, "/dev/ttyUSB0", &error)) break;
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    if (!error.isEmpty()) std::fprintf(stderr, "vardo-benchmark: %s\n", qPrintable(error));
    return times;
}

void IdentityFigures(TReport& report, const QString& image, bool& allOk) {
    QTemporaryDir dir;
    // Two counter fields: a 32-bit little-endian serial at offset 0x10 and a MAC address at 0x20.
    const QStringList definitions{"serial@0x10:u32le:counter=1..99999999",
                                  "mac@0x20:mac:counter=70B3D5A00000..70B3D5AFFFFF"};
    report.Section(QString("Device identity: two fields, %1 stations, %2 devices each")
                       .arg(kMostStations)
                       .arg(kDevicesPerStation));
    QList<TFieldDef> fields;
    QString error;
    for (const QString& d : definitions)
        if (const std::optional<TFieldDef> f = ParseFieldDef(d, &error)) fields.append(*f);
    const QList<double> issues = IssueTimesMs(dir.filePath("timed-ledger"), fields);
    report.Add("identity_issue_median_ms", "one device's values: lock, write, fsync, median",
               Median(issues), "ms");
    report.Add("identity_issue_p99_ms", "one device's values, 99th percentile",
               Percentile(issues, 99), "ms");
    // One --ledger option, then a --field option for each definition, passed to vardo-burn on
    // every run with fields.
    QStringList fieldArgs{"--ledger", dir.filePath("ledger")};
    for (const QString& d : definitions) fieldArgs << "--field" << d;
    // In the order none, fields, fields, none: a machine that grows faster or slower over the
    // four runs weighs on both sides alike, and each side is the mean of its two runs.
    double plainPerHour = 0, identifiedPerHour = 0;
    for (const bool withFields : {false, true, true, false}) {
        const TStationsRun run = BurnOnStations(kMostStations, kDevicesPerStation, image, {},
                                                withFields ? fieldArgs : QStringList());
        allOk = allOk && run.Ok;
        (withFields ? identifiedPerHour : plainPerHour) +=
            run.Burn.DevicesPerMinute() * kMinutesPerHour / 2;
    }
    report.Add("identity_off_devices_per_hour", "no fields, devices per hour", plainPerHour, "1/h");
    report.Add("identity_on_devices_per_hour", "two fields, devices per hour", identifiedPerHour,
               "1/h");
    report.Add("identity_ratio", "two fields over none", identifiedPerHour / plainPerHour, "",
               ">= 0.99");
}

// Rows written to a record file, then delivered in one go: rows a second.
double DeliveryRowsPerSecond(const TScratchDatabase& db, const QString& record) {
    QString error;
    const std::shared_ptr<TDeviceRecordFile> file = TDeviceRecordFile::Open(record, &error);
    for (int i = 0; file && i < kDeliveredRows; ++i) {
        TDeviceRecord r;
        r.Station = "/dev/ttyUSB0";
        r.Image = "/srv/fw.bin";
        r.ImageSha256 = r.DeviceSha256 = QString(64, 'a');
        r.Bench = "bench";
        r.Outcome.Flow = i + 1;
        r.Outcome.Started = r.Outcome.Ended = QDateTime::currentDateTime();
        r.Outcome.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!file->Append(r, &error)) break;
    }
    QElapsedTimer clock;
    clock.start();
    // Only delivery is timed: the 2000 rows are written before the clock starts, and Flush waits
    // up to two minutes.
    TRecordDelivery delivery(db.Address(), record);
    const TDeliveryStatus s = delivery.Flush(kDeliveryWaitMs);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Any row still waiting, or an error while writing the file, yields 0 instead of a rate.
    if (s.Waiting > 0 || !error.isEmpty()) {
        std::fprintf(stderr, "vardo-benchmark: %lld rows not delivered: %s\n",
                     static_cast<long long>(s.Waiting),
                     qPrintable((s.Problem ? s.Problem->Message : QString()) + error));
        return 0;
    }
    // For example, 2000 rows delivered in 0.8 s give 2500 rows a second.
    return kDeliveredRows / seconds;
}

// One device's values drawn from the database on their own: a transaction, then the
// journal's fsync.
QList<double> DatabaseIssueTimesMs(const TScratchDatabase& db, const QString& journal,
                                   const QList<TFieldDef>& fields) {
    QList<double> times;
    QString error;
    const std::shared_ptr<TDatabaseLedger> ledger =
        TDatabaseLedger::Open(db.Address(), "bench", journal, 0, &error);
    for (int i = 0; ledger && i < kTimedIssues; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!ledger->Issue(fields, "/dev/ttyUSB0", &error)) break;
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    // Finish is called even after a failed issue, and its error is added to the one printed below.
    if (ledger) ledger->Finish(&error);
    if (!error.isEmpty()) std::fprintf(stderr, "vardo-benchmark: %s\n", qPrintable(error));
    return times;
}

}  // namespace

void DatabaseSection(TReport& report) {
    report.Section(QString("The line's database: %1 stations, %2 devices each, records and a "
                           "serial number")
                       .arg(kMostStations)
                       .arg(kDevicesPerStation));
    // Without PGHOST the section gets its heading and no figures.
    if (qEnvironmentVariableIsEmpty("PGHOST")) {
        std::fprintf(stderr,
                     "vardo-benchmark: no database server (run it under pg_virtualenv, as "
                     "scripts/benchmark does)\n");
        return;
    }
    QTemporaryDir dir;
    TScratchDatabase db;
    // If the scratch database is not ready, the section stops after its heading.
    if (!db.Ok()) return;
    report.Add("database_delivery_rows_per_s", "record rows delivered into the table",
               DeliveryRowsPerSecond(db, dir.filePath("delivered.csv")), "1/s");
    QString error;
    const std::optional<TFieldDef> serial =
        ParseFieldDef("serial@0x10:u32le:counter=1..99999999", &error);
    const QList<double> issues = DatabaseIssueTimesMs(db, dir.filePath("timed.lease"), {*serial});
    report.Add("database_issue_median_ms", "one device's value from the database, median",
               Median(issues), "ms");
    report.Add("database_issue_p99_ms", "one device's value, 99th percentile",
               Percentile(issues, 99), "ms");
    QTemporaryDir imageDir;
    // The same 8 KiB image as the scaling runs.
    const QString image = WriteImage(imageDir, kSmallBlocks * BlockSize);
    const QString field = "serial@0x10:u32le:counter=1..99999999";
    // Each way twice, in the order local, line, line, local: a later run on this machine is
    // slower than an earlier one by about as much as the goal allows (local against local
    // measured 0.985), and the order cancels that drift.
    const QStringList localArgs{"--record", dir.filePath("local.csv"),
                                "--ledger", dir.filePath("ledger"),
                                "--field",  field};
    // The database's URL serves both the record delivery and the ledger, so the serial number is
    // drawn from it.
    const QStringList lineArgs{"--record",   dir.filePath("line.csv"),
                               "--database", db.Url(),
                               "--ledger",   db.Url(),
                               "--field",    field};
    QList<TStationsRun> locals, lines;
    for (const bool line : {false, true, true, false})
        (line ? lines : locals)
            .append(BurnOnStations(kMostStations, kDevicesPerStation, image, {},
                                   line ? lineArgs : localArgs));
    auto perHour = [](const QList<TStationsRun>& runs) {
        double sum = 0;
        for (const TStationsRun& r : runs) sum += r.Burn.DevicesPerMinute() * kMinutesPerHour;
        // The mean hourly rate of the given runs.
        return sum / double(runs.size());
    };
    bool ok = true;
    // These runs are not folded into StationsSection's allOk; they are reported as their own
    // figure.
    for (const TStationsRun& r : locals + lines) ok = ok && r.Ok;
    const double localPerHour = perHour(locals);
    const double linePerHour = perHour(lines);
    report.Add("database_off_devices_per_hour",
               "record file and ledger file, devices per hour, mean of 2", localPerHour, "1/h");
    report.Add("database_on_devices_per_hour", "with the database, devices per hour, mean of 2",
               linePerHour, "1/h");
    report.Add("database_ratio", "with the database over local files", linePerHour / localPerHour,
               "", ">= 0.99");
    report.Add("database_runs_ok", "every run exit 0, all devices done (1) or not (0)", ok ? 1 : 0,
               "", "1");
}

void StationsSection(TReport& report) {
    QTemporaryDir smallDir, largeDir;
    // Each temporary directory lives until the section returns, so its image file stays on disk
    // through every run.
    const QString small = WriteImage(smallDir, kSmallBlocks * BlockSize);
    const QString large = WriteImage(largeDir, kLargeBlocks * BlockSize);
    // Each figures call ANDs its runs' Ok into this one flag.
    bool allOk = true;
    ScalingFigures(report, small, allOk);
    RecordFigures(report, small, allOk);
    IdentityFigures(report, small, allOk);
    AckPaceFigures(report, large, allOk);
    report.Section("vardo-burn's runs");
    report.Add("stations_runs_ok", "every run exit 0, all devices done (1) or not (0)",
               allOk ? 1 : 0, "", "1");
}
