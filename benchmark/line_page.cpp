// SPDX-License-Identifier: Apache-2.0
#include "benchmark/line_page.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmark/figures.h"
#include "benchmark/scratch_database.h"
#include "core/database/database.h"

namespace {

constexpr int kDevices = 1000000;
constexpr int kBenches = 8;
constexpr int kStations = 16;
// The span of the month queries.
constexpr int kDays = 30;
// Each timed GET is made this many times and the median reported.
constexpr int kRuns = 20;
// Live streams held open while the server's idle CPU is measured.
constexpr int kIdlePages = 50;
// Wall seconds of the idle measurement, and its divisor.
constexpr int kIdleSeconds = 10;
// Station changes timed from commit to their event at a page.
constexpr int kChanges = 10;
// The limit on every connect and every read; a read that times out ends rather than fails.
constexpr int kAnswerMs = 120000;

// The rows, made in the database in one statement each; the hourly counts made as the
// upgrade makes them, for speed, with the trigger off meanwhile.
const char* kGenerate[] = {
    "SET statement_timeout = 0",
    "ALTER TABLE devices DISABLE TRIGGER devices_hourly_count",
    "INSERT INTO devices (record_id, bench, started, ended, station, adapter, result, flow, "
    "image, image_bytes, image_sha256, blocks, frames_sent, resends, duration_s, message, "
    "device_sha256, fields) "
    "SELECT gen_random_uuid(), 'bench-' || (i % 8), t, t + interval '2 seconds', "
    "'/dev/ttyUSB' || (i / 8 % 16), 'FTDI', "
    "CASE WHEN i % 50 = 0 THEN 'timed_out' WHEN i % 97 = 0 THEN 'error' ELSE 'done' END, "
    "i, 'fw-' || (i % 3) || '.bin', 65536, md5((i % 3)::text) || md5((i % 3)::text), 32, 33, "
    "i % 4, 1.5 + (i % 100) / 100.0, CASE WHEN i % 50 = 0 THEN 'no answer to block 7' "
    "WHEN i % 97 = 0 THEN 'write error' ELSE '' END, md5(i::text) || md5(i::text), "
    "jsonb_build_object('serial', (100000 + i)::text, 'mac', "
    "'70:B3:D5:' || lpad(to_hex(i), 6, '0')) "
    "FROM (SELECT i, now() - interval '30 days' * (i::float8 / 1000000) AS t "
    "FROM generate_series(1, 1000000) i) g",
    "INSERT INTO devices_hourly SELECT date_trunc('hour', started, 'UTC'), bench, station, result, "
    "count(*), sum(duration_s), sum(resends) FROM devices GROUP BY 1, 2, 3, 4",
    "INSERT INTO line_hourly SELECT hour, bench, result, sum(devices) FROM devices_hourly "
    "GROUP BY 1, 2, 3",
    "ALTER TABLE devices ENABLE TRIGGER devices_hourly_count",
    "INSERT INTO station_states SELECT 'bench-' || b, '/dev/ttyUSB' || s, 'FTDI', 'burning', "
    "3, 32, '', 100, 1.6, 0, now() FROM generate_series(0, 7) b, generate_series(0, 15) s",
    "VACUUM ANALYZE",
};

// Listening on port 0 makes the system pick a free port; the probe closes on return, leaving the
// number free for vardo-line to listen on.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One GET, its whole answer read; milliseconds, or -1.
double GetMs(quint16 port, const QByteArray& path, qint64* bytes = nullptr) {
    // The clock starts before the connect, so each figure includes making the connection; -1 comes
    // only from a failed connect.
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kAnswerMs)) return -1;
    // Connection: close makes the server end the connection after its answer, which is what ends a
    // read without Content-Length.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    qint64 read = 0;  // of the body
    QByteArray head;
    bool headRead = false;
    qint64 length = -1;  // -1: to the end (a chunked or closed answer)
    while (true) {
        // Reading stops when nothing arrives within kAnswerMs, which includes the server closing.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kAnswerMs)) break;
        const QByteArray part = socket.readAll();
        if (headRead) {
            read += part.size();
        } else {
            head += part;
            // The head is gathered up to the blank line; body bytes that came in the same reads
            // count toward read. "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd" gives length
            // 10 and read 4, and the loop reads on until 10.
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) continue;
            headRead = true;
            const qsizetype at = head.indexOf("Content-Length: ");
            // Only a Content-Length inside the head counts; 16 is the length of "Content-Length:
            // ".
            if (at >= 0 && at < end)
                length = head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong();
            read = head.size() - end - 4;
        }
        if (length >= 0 && read >= length) break;
    }
    if (bytes) *bytes = read;
    return double(clock.nsecsElapsed()) / 1e6;
}

double MedianGetMs(quint16 port, const QByteArray& path) {
    QList<double> times;
    // Each of the kRuns GETs opens its own connection; a failed connect adds -1 to the values.
    for (int i = 0; i < kRuns; ++i) times << GetMs(port, path);
    return Median(times);
}

// An open page: the live stream, read as events come.
std::unique_ptr<QTcpSocket> OpenPage(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(kAnswerMs)) return nullptr;
    // Without Connection: close the stream stays open; the first reply is read and discarded so
    // later reads hold only events.
    socket->write("GET /api/live HTTP/1.1\r\nHost: localhost\r\n\r\n");
    socket->waitForReadyRead(kAnswerMs);
    socket->readAll();
    return socket;
}

}  // namespace

void LinePageSection(TReport& report) {
    report.Section("The line's page over 1,000,000 devices (30 days, 8 benches of 16 stations)");
    TScratchDatabase db;
    // Without a scratch database the section keeps only its title.
    if (!db.Ok()) return;
    TDbError error;
    QSqlDatabase connection = DbConnection(db.Address(), &error);
    QSqlQuery query(connection);
    QElapsedTimer made;
    made.start();
    // The statements run in order: the hourly inserts read the rows just inserted, and the trigger
    // comes back on only after them. The first failure prints the database's error and ends the
    // section.
    for (const char* statement : kGenerate) {
        if (!query.exec(statement)) {
            std::fprintf(stderr, "vardo-benchmark: generator: %s\n",
                         qPrintable(query.lastError().text()));
            return;
        }
    }
    // Wall time of every statement, VACUUM ANALYZE included.
    report.Add("line_generate_s", "rows made by the generator", double(made.elapsed()) / 1000, "s");

    const quint16 port = FreePort();
    QProcess line;
    line.start(VARDO_LINE_PATH,
               {"--database", db.Url(), "--listen", QString("127.0.0.1:%1").arg(port)});
    // The first output from vardo-line is taken as its being ready to answer.
    if (!line.waitForReadyRead(kAnswerMs)) {
        std::fprintf(stderr, "vardo-benchmark: vardo-line did not start\n");
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();  // written with Z: nothing to escape
    // From 30 days before now to an hour after, so the current partial hour is in range.
    const QByteArray month = "from=" + now.addDays(-kDays).toString(Qt::ISODate).toUtf8() +
                             "&to=" + now.addSecs(3600).toString(Qt::ISODate).toUtf8();
    // An untimed first request, so no median includes the server's first answer.
    GetMs(port, "/api/now");  // the connection made
    report.Add("line_now_ms", "line now, 128 stations (median of 20)",
               MedianGetMs(port, "/api/now"), "ms", "< 20");
    report.Add("line_per_hour_ms", "devices per hour over 30 days (median of 20)",
               MedianGetMs(port, "/api/per-hour?" + month), "ms", "< 50");
    report.Add("line_stations_ms", "30 days' devices by station and result (median of 20)",
               MedianGetMs(port, "/api/stations?" + month), "ms");
    report.Add("line_resends_ms", "30 days' resends by station and day (median of 20)",
               MedianGetMs(port, "/api/resends?" + month), "ms");
    report.Add("line_failures_ms", "30 days' failures by result and message (median of 20)",
               MedianGetMs(port, "/api/failures?" + month), "ms");
    report.Add("line_durations_ms", "30 days' duration median and p95 by station (median of 20)",
               MedianGetMs(port, "/api/durations?" + month), "ms");
    report.Add("line_search_ms", "search by serial (median of 20)",
               MedianGetMs(port, "/api/devices?q=654321"), "ms", "< 5");
    report.Add("line_devices_page_ms", "a page of 50 devices, newest (median of 20)",
               MedianGetMs(port, "/api/devices"), "ms");

    // 100,000 rows: bench-1's last 24 days hold about that many.
    const qint64 before = ProcessPeakResidentBytes(line.processId());
    qint64 bytes = 0;
    const QByteArray from = now.addDays(-24).toString(Qt::ISODate).toUtf8().replace("+", "%2B");
    const double exportMs = GetMs(port, "/api/devices.csv?bench=bench-1&from=" + from, &bytes);
    // The server's peak resident size before and after the export; the difference is how far the
    // export raised the peak, zero when it stayed under the earlier peak.
    const qint64 after = ProcessPeakResidentBytes(line.processId());
    report.Add("line_export_s", "CSV export of bench-1's last 24 days", exportMs / 1000, "s");
    // Body bytes over 2^20.
    report.Add("line_export_mib", "its size", double(bytes) / (1 << 20), "MiB");
    report.Add("line_export_peak_growth_mib", "the server's peak resident growth for it",
               double(after - before) / (1 << 20), "MiB", "flat");

    // Idle pages: their streams open, nothing changing.
    std::vector<std::unique_ptr<QTcpSocket>> pages;
    // A page that fails to connect is left out, so fewer than kIdlePages may be open.
    for (int i = 0; i < kIdlePages; ++i)
        if (auto page = OpenPage(port)) pages.push_back(std::move(page));
    const double cpuBefore = ProcessCpuSeconds(line.processId());
    // This thread sleeps without running its event loop; the pages' sockets just buffer what
    // arrives.
    QThread::sleep(kIdleSeconds);
    // CPU seconds over wall seconds is cores in use: 0.1 s in 10 s gives 0.01.
    const double cpu = (ProcessCpuSeconds(line.processId()) - cpuBefore) / kIdleSeconds;
    report.Add("line_idle_pages_cpu", "50 idle pages, server CPU", cpu, "cores", "< 0.02");

    // A station's change, committed, to its event at an open page.
    QList<double> latencies;
    // The first page watches; readAll drops what it buffered during the idle wait, so an older
    // event is not taken for the first change's.
    QTcpSocket& watcher = *pages.front();
    watcher.readAll();
    for (int i = 0; i < kChanges; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Each UPDATE adds one to the same station's done, so every pass makes a real change; the
        // clock covers its commit and the wait for the event.
        query.exec(
            QString("UPDATE station_states SET done = done + 1 WHERE bench = 'bench-0' "
                    "AND station = '/dev/ttyUSB0'"));
        // Reads until a chunk holding "data:"; a wait that times out ends the loop, and the
        // latency then holds the timeout.
        while (watcher.waitForReadyRead(kAnswerMs))
            if (watcher.readAll().contains("data:")) break;
        latencies << double(clock.elapsed());
    }
    report.Add("line_change_to_page_ms", "a station's change to an open page (median of 10)",
               Median(latencies), "ms", "< 1000");
    // The pages close before the server is terminated; waitForFinished then waits for its exit.
    pages.clear();
    line.terminate();
    line.waitForFinished();
}
