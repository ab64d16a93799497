// SPDX-License-Identifier: Apache-2.0
#include "sim/sim_process.h"

#include <signal.h>
#include <time.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/base/event_loop.h"

namespace {

// The longest single wait in PumpUntil. Conditions it checks by polling, such as the trace file
// growing or the child exiting, are looked at again at least this often.
constexpr int kPollMs = 5;

// Keys a line lacks read as an empty string, 0 or false. Numbers arrive as JSON doubles. The
// address is hex text, so "08004000" becomes 0x08004000, and text that does not parse becomes 0.
TSimEvent ParseEvent(const QJsonObject& o) {
    TSimEvent e;
    e.Event = o["event"].toString();
    e.TUs = qint64(o["t_us"].toDouble());
    e.StartUs = qint64(o["start_us"].toDouble());
    e.Kind = o["kind"].toString();
    e.Address = o["address"].toString().toUInt(nullptr, 16);
    e.ChecksumOk = o["checksum_ok"].toBool();
    e.Ack = o["ack"].toString();
    e.Reason = o["reason"].toString();
    e.Byte = o["byte"].toString();
    e.N = qint64(o["n"].toDouble());
    e.Count = qint64(o["count"].toDouble());
    e.Answered = o["answered"].toBool();
    return e;
}

// The condition is tested before the deadline, so one that already holds returns true even with a
// timeout of 0. Each wait is the smaller of the time left and kPollMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        PumpMessagesOrWait(int(qMin<qint64>(deadline.remainingTime(), kPollMs)));
    }
    return true;
}

}  // namespace

TSimProcess::TSimProcess() = default;

// SIGTERM comes first so the simulator can take down its own registration and link. Only after 5 s
// does it get a hard kill.
TSimProcess::~TSimProcess() {
    if (!Running()) return;
    ::kill(pid_t(mProcess.processId()), SIGTERM);
    if (!mProcess.waitForFinished(5000)) {
        mProcess.kill();
        mProcess.waitForFinished(1000);
    }
}

// The simulator's first line on standard output is its device path. The wait ends once a whole
// line is readable or the process has stopped, and a process that ends without printing one gives
// false. Only the spelled-apart "--link path" form is remembered for Pull.
bool TSimProcess::Start(const QStringList& extraArgs, int timeoutMs) {
    mProcess.start(VARDO_SIM_PATH,
                   QStringList{"--out", OutPath(), "--trace", TracePath()} + extraArgs);
    if (!mProcess.waitForStarted(timeoutMs)) return false;
    const bool gotLine = PumpUntil(
        [&] { return mProcess.canReadLine() || mProcess.state() == QProcess::NotRunning; },
        timeoutMs);
    if (!gotLine || !mProcess.canReadLine()) return false;
    mDevicePath = QString::fromLocal8Bit(mProcess.readLine()).trimmed();
    const qsizetype link = extraArgs.indexOf("--link");
    if (link >= 0 && link + 1 < extraArgs.size()) mLink = extraArgs[link + 1];
    return !mDevicePath.isEmpty();
}

QString TSimProcess::ProgramPath() {
    return VARDO_SIM_PATH;
}

qint64 TSimProcess::NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

QString TSimProcess::OutPath() const {
    return mDir.filePath("image.bin");
}

QString TSimProcess::TracePath() const {
    return mDir.filePath("trace.jsonl");
}

qint64 TSimProcess::Pid() const {
    return mProcess.processId();
}

bool TSimProcess::Running() const {
    return mProcess.state() != QProcess::NotRunning;
}

// Parsing resumes at mTraceRead, so each line is parsed once. Given new bytes "A\nB", end is 2:
// only A is taken, and B is read again on the next call. A missing trace file leaves the events as
// they were.
const QList<TSimEvent>& TSimProcess::Trace() {
    QFile file(TracePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(mTraceRead)) return mEvents;
    const QByteArray more = file.readAll();
    // Only whole lines: the last one may still be on its way.
    const qsizetype end = more.lastIndexOf('\n') + 1;
    for (const QByteArray& line : more.left(end).split('\n')) {
        if (!line.isEmpty()) mEvents.append(ParseEvent(QJsonDocument::fromJson(line).object()));
    }
    mTraceRead += end;
    return mEvents;
}

QList<TSimEvent> TSimProcess::Events(const QString& event) {
    QList<TSimEvent> found;
    for (const TSimEvent& e : Trace())
        if (e.Event == event) found.append(e);
    return found;
}

bool TSimProcess::WaitForTrace(const std::function<bool(const QList<TSimEvent>&)>& done,
                               int timeoutMs) {
    return PumpUntil([&] { return done(Trace()); }, timeoutMs);
}

bool TSimProcess::WaitForEvents(const QString& event, int count, int timeoutMs) {
    return PumpUntil([&] { return Events(event).size() >= count; }, timeoutMs);
}

QList<TSimEvent> TSimProcess::Frames(const QString& kind) {
    QList<TSimEvent> frames;
    for (const TSimEvent& e : Events("frame"))
        if (e.Kind == kind) frames.append(e);
    return frames;
}

// The test is for exactly two, so a third stop frame keeps it false until the timeout.
bool TSimProcess::WaitForTwoStopFrames(int timeoutMs) {
    return PumpUntil([&] { return Frames("stop").size() == 2; }, timeoutMs);
}

// No signal is sent once the process has ended, and WaitForExit then returns true at once.
bool TSimProcess::Stop(int signal, int timeoutMs) {
    if (Running()) ::kill(pid_t(mProcess.processId()), signal);
    return WaitForExit(timeoutMs);
}

bool TSimProcess::Pull(int timeoutMs) {
    // The link first: once the simulator is gone its number is free for the next one.
    if (!mLink.isEmpty() && QFileInfo(mLink).symLinkTarget() == mDevicePath) QFile::remove(mLink);
    return Stop(SIGKILL, timeoutMs);
}

bool TSimProcess::WaitForExit(int timeoutMs) {
    return PumpUntil([&] { return !Running(); }, timeoutMs);
}

// A process ended by a signal, as Pull's SIGKILL does, reports -1, not a code.
int TSimProcess::ExitCode() const {
    if (Running() || mProcess.exitStatus() != QProcess::NormalExit) return -1;
    return mProcess.exitCode();
}

QByteArray TSimProcess::Stderr() {
    // readAllStandardError hands each byte out only once, so the text is kept in mErr across
    // calls.
    mErr += mProcess.readAllStandardError();
    return mErr;
}

QByteArray TSimProcess::Image() const {
    QFile file(OutPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
