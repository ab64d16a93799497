// SPDX-License-Identifier: Apache-2.0
#include "benchmark/benchmark_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QRandomGenerator>
#include <csignal>
#include <cstdio>

#include "core/base/event_loop.h"
#include "window/link/com_combo.h"

namespace {
// The steps are looked at rarely, so that looking costs next to nothing.
constexpr int kBenchTickMs = 100;

// A frame goes out in five writes: header, address, payload, checksum, tail.
const QList<qint64> kFramePieceBytes{2, 4, 2048, 4, 2};
// Bounds perf's start and then, separately, the wait for its data file to appear, so Start can
// take up to about twice this plus kPerfSettleMs before it gives up.
constexpr int kPerfStartMs = 10000;
// perf has attached some time after its file appears; frames before that would be missed.
constexpr int kPerfSettleMs = 500;
// The longest wait for a perf process to end: perf record after SIGINT in Stop, perf script while
// it decodes, and perf record after the kill in the destructor.
constexpr int kPerfEndMs = 30000;

// One write system call as traced: the descriptor and byte count from its enter event, and the
// enter and exit times in microseconds of the trace clock.
struct TWrite {
    qint64 Fd = -1;
    qint64 Count = 0;
    qint64 EnterUs = 0;
    qint64 ExitUs = 0;
};

// "12345 2156.015954260: syscalls:sys_enter_write: fd: 0x0000000d, buf: 0x..., count: 0x2"
QList<TWrite> ParseWrites(const QByteArray& script) {
    // An enter is held per thread until that thread's next exit. The exit of a write whose enter
    // perf filtered out finds nothing open and is dropped.
    QList<TWrite> writes;
    QHash<qint64, TWrite> open;  // by thread: a system call runs to its end before the next
    for (const QByteArray& line : script.split('\n')) {
        // simplified collapses runs of spaces, so for the sample line above f[1] is
        // "2156.015954260:", f[4] is "0x0000000d," and f[8] is "0x2"; blank lines have fewer than
        // three fields and are skipped.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 3) continue;
        const qint64 tid = f[0].toLongLong();
        const QList<QByteArray> secs = f[1].chopped(1).split('.');
        if (secs.size() != 2) continue;
        // With --ns the fraction has nine digits; keeping six gives microseconds, so
        // 2156.015954260 becomes 2156015954.
        const qint64 us = secs[0].toLongLong() * 1000000 + secs[1].left(6).toLongLong();
        if (f[2] == "syscalls:sys_enter_write:" && f.size() >= 9) {
            TWrite w;
            // Base 0 lets toLongLong read the 0x prefix; chopped drops the comma after the
            // descriptor.
            w.Fd = f[4].chopped(1).toLongLong(nullptr, 0);
            w.Count = f[8].toLongLong(nullptr, 0);
            w.EnterUs = us;
            // insert replaces any enter still open on the thread, so only the latest enter pairs
            // with the next exit.
            open.insert(tid, w);
        } else if (f[2] == "syscalls:sys_exit_write:" && open.contains(tid)) {
            TWrite w = open.take(tid);
            w.ExitUs = us;
            // Writes are appended in the order their exits appear in perf script's output.
            writes.append(w);
        }
    }
    return writes;
}

}  // namespace

TWindow::TWindow(const QString& path) {
    // The global pointers are set before the form is made and cleared only after it is gone, so
    // they point at live objects for the form's whole life.
    Frm_HtClass = &mHtClass;
    mForm = std::make_unique<TFrmMain>();
    FrmMain = mForm.get();
    mForm->show();
    // Lets the events posted by show run before the port is picked.
    PumpMessages();
    TComComboBox* box = mForm->ComComboBox1;
    // findText gives -1 when the path is not listed, which leaves the combo with no current item.
    box->setCurrentIndex(box->findText(path));
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted here to run the same handler a pick by hand would.
    emit box->activated(box->currentIndex());
    mForm->btnSwitch->click();
}

TWindow::~TWindow() {
    // The form goes first, while both globals still point at it and at mHtClass; mHtClass, a
    // member, is destroyed only after this body.
    mForm.reset();
    FrmMain = nullptr;
    Frm_HtClass = nullptr;
}

void Run(TWindow& w, TScript& script, int timeoutMs) {
    script.TickMs = kBenchTickMs;
    script.Run([&] { w->cxBtn_UpdateFirmWare->click(); }, timeoutMs,
               [&] { w->cxButton_Stop->click(); });
    if (!script.Failure.isEmpty())
        std::fprintf(stderr, "vardo-benchmark: step not reached: %s\n", qPrintable(script.Failure));
}

QString WriteImage(const QTemporaryDir& dir, int bytes) {
    QByteArray image(bytes, '\0');
    // Each byte is drawn from 0 to 255 by the global generator, so each call writes different
    // content.
    for (char& b : image) b = char(QRandomGenerator::global()->bounded(256));
    const QString path = dir.filePath("image.bin");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The file is closed when it goes out of scope at return, so the image is complete on disk
    // before the path is used.
    file.write(image);
    return path;
}

TFrameWriteTrace::~TFrameWriteTrace() {
    // Only a perf still running needs stopping here; nothing reads its file after this.
    if (mPerf.state() != QProcess::NotRunning) {
        mPerf.kill();
        mPerf.waitForFinished(kPerfEndMs);
    }
}

bool TFrameWriteTrace::Start() {
    // The data file lives in this object's temporary directory, where Stop reads it back; it is
    // removed with the object.
    const QString data = mDir.filePath("writes.data");
    // Only the enters of frame-sized writes are kept; the exit of a kept enter is the next
    // exit on the same thread.
    mPerf.start(
        "perf",
        {"record", "-q", "-k", "CLOCK_MONOTONIC", "-o", data, "-e", "syscalls:sys_enter_write",
         "--filter", "count == 2 || count == 4 || count == 2048", "-e", "syscalls:sys_exit_write",
         "-p", QString::number(QCoreApplication::applicationPid())});
    // False here covers perf not being installed, since the process cannot start.
    if (!mPerf.waitForStarted(kPerfStartMs)) return false;
    QElapsedTimer started;
    started.start();
    // perf creates its output file once it records; polling every 10 ms, this waits for that, for
    // perf to exit, or for kPerfStartMs, whichever comes first.
    while (!QFileInfo::exists(data) && mPerf.state() == QProcess::Running &&
           started.elapsed() < kPerfStartMs)
        PumpMessagesOrWait(10);
    const QDeadlineTimer settle(kPerfSettleMs);
    while (!settle.hasExpired() && mPerf.state() == QProcess::Running)
        PumpMessagesOrWait(int(settle.remainingTime()));
    // A perf that has already exited, for instance because tracing is not allowed, means no trace.
    return mPerf.state() == QProcess::Running;
}

QList<TFrameWrite> TFrameWriteTrace::Stop() {
    // With no running perf there is nothing to read. SIGINT then ends perf record as Ctrl-C would,
    // letting it write out its data before it exits.
    if (mPerf.state() != QProcess::Running) return {};
    ::kill(pid_t(mPerf.processId()), SIGINT);
    if (!mPerf.waitForFinished(kPerfEndMs)) return {};
    // perf script decodes the recording to text with thread id, nanosecond time, event name and
    // trace fields, the layout ParseWrites reads.
    QProcess script;
    script.start("perf", {"script", "-i", mDir.filePath("writes.data"), "--ns", "-F",
                          "tid,time,event,trace"});
    script.waitForFinished(kPerfEndMs);
    const QList<TWrite> writes = ParseWrites(script.readAllStandardOutput());
    QList<TFrameWrite> frames;
    // A frame is five consecutive writes with counts 2, 4, 2048, 4, 2 in that order, all on the
    // first one's descriptor. For counts 2, 4, 2048, 4, 2, 4 the window at i = 0 matches, and i
    // then jumps to 5, so no write is counted in two frames.
    for (qsizetype i = 0; i + kFramePieceBytes.size() <= writes.size(); ++i) {
        bool frame = true;
        for (qsizetype k = 0; k < kFramePieceBytes.size() && frame; ++k) {
            const TWrite& w = writes[i + k];
            frame = w.Count == kFramePieceBytes[k] && w.Fd == writes[i].Fd;
        }
        if (!frame) continue;
        // Start is the header write's enter and end is the tail write's exit.
        frames.append({writes[i].EnterUs, writes[i + kFramePieceBytes.size() - 1].ExitUs});
        i += kFramePieceBytes.size() - 1;
    }
    return frames;
}

QList<double> WrittenFrameGapsMs(const QList<TFrameWrite>& written,
                                 const QList<TSimEvent>& received) {
    QList<double> gaps;
    // Written and received frames are paired by index, so with different counts nothing is
    // returned.
    if (written.size() != received.size()) return gaps;
    qint64 prevEndUs = -1;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QString& kind = received[i].Kind;
        // A stop frame is not timed, and the frame after it gets no gap either.
        if (kind == "stop") {
            prevEndUs = -1;
            continue;
        }
        if (prevEndUs >= 0) gaps.append(double(written[i].StartUs - prevEndUs) / 1000.0);
        // After a "last" frame the next frame belongs to another device, so no gap is taken across
        // it: kinds block, block, last, block give two gaps, frame 0's end to frame 1's start and
        // frame 1's end to frame 2's start.
        prevEndUs = kind == "last" ? -1 : written[i].EndUs;
    }
    return gaps;
}
