// SPDX-License-Identifier: Apache-2.0
#include "cli/burn_console.h"

#include <cstdio>
#include <cstdlib>

#include "cli/burn_options.h"
#include "core/platform/terminal.h"
#include "core/station/line_state.h"
#include "words/station_words.h"

namespace {

// The live view's redraw period; the timer only redraws when something changed since the last
// draw, so there are at most ten draws a second.
constexpr int kRedrawMs = 100;
// Passed to TerminalColumns as the width to use when it has none to report.
constexpr int kDefaultColumns = 80;

}  // namespace

TBurnConsole::TBurnConsole(TOutputMode mode, const QList<TStationConfig>& stations) : mMode(mode) {
    for (const TStationConfig& config : stations) {
        TEntry entry;
        entry.Thread = std::make_unique<TStationThread>(config);
        entry.Live.Port = config.Port;
        // mPortWidth ends as the longest port name, so that every live line pads its port to the
        // same column.
        mPortWidth = qMax(mPortWidth, int(config.Port.size()));
        mEntries.push_back(std::move(entry));
    }
    // Binding waits until every entry is in mEntries; the handlers look their entry up by index at
    // each call instead of holding a reference, because a vector's elements move when it grows.
    for (int i = 0; i < int(mEntries.size()); ++i) Bind(i);
    mRedraw.setInterval(kRedrawMs);
    connect(&mRedraw, &QTimer::timeout, this, [this] {
        if (mLiveDirty) Redraw();
    });
}

TBurnConsole::~TBurnConsole() = default;

void TBurnConsole::Start() {
    for (TEntry& e : mEntries) e.Thread->start();
    // Only the live view needs the timer; Redraw itself draws nothing until every port has
    // reported on opening.
    if (mMode == TOutputMode::Live) mRedraw.start();
}

void TBurnConsole::Interrupt() {
    // Second signal: the live lines are erased and stdout flushed, then std::_Exit ends the
    // process without running destructors or atexit handlers, so no thread is joined or stopped
    // further.
    if (mInterrupted) {
        ClearLive();
        fflush(stdout);
        std::_Exit(kExitInterrupted);
    }
    mInterrupted = true;
    for (TEntry& e : mEntries) e.Thread->RequestStop();
}

void TBurnConsole::Bind(int index) {
    TStationThread* t = mEntries[index].Thread.get();
    // The port name is copied once here, so every handler below prints it without going back to
    // the thread's config.
    const QString port = t->Config().Port;
    connect(t, &TStationThread::Opened, this,
            [=](bool ok, const TStationFailure& failure) { OnOpened(index, ok, failure); });
    connect(t, &TStationThread::LogLine, this, [=](const QString& line, const QDateTime& when) {
        // Log lines are printed in Text mode only; the Live and Json outputs leave them out.
        if (mMode == TOutputMode::Text) WriteOut((DatedLine(when, port, line) + "\n").toUtf8());
    });
    connect(t, &TStationThread::BurnBegun, this,
            [=](qint32 blocks) { mEntries[index].Live.Status.BurnBegun(blocks); });
    connect(t, &TStationThread::StateChanged, this, [=](TStationState state) {
        TStationStatus& live = mEntries[index].Live.Status;
        live.StateChanged(state);
        mLiveDirty = true;
        const QDateTime now = QDateTime::currentDateTime();
        if (mMode != TOutputMode::Json) return;
        // Device numbers are Devices + 1 because Devices counts the finished ones; after two
        // finished devices, the one now waiting or burning is "device": 3.
        if (state == TStationState::Waiting)
            WriteOut(JsonEvent(now, port, "waiting", {{"device", live.Devices + 1}}) + "\n");
        else if (state == TStationState::PortLost)
            WriteOut(JsonEvent(now, port, "port_gone") + "\n");
        else if (state == TStationState::Burning)
            WriteOut(JsonEvent(now, port, "burning",
                               {{"device", live.Devices + 1}, {"blocks", live.Blocks}}) +
                     "\n");
    });
    connect(t, &TStationThread::Progress, this, [=](qint32 block, qint32 blocks, qint32 resends) {
        TStationStatus& live = mEntries[index].Live.Status;
        // When live.Progress returns false, neither the redraw flag nor a JSON event follows.
        if (!live.Progress(block, blocks, resends)) return;
        mLiveDirty = true;
        if (mMode == TOutputMode::Json)
            WriteOut(JsonEvent(QDateTime::currentDateTime(), port, "progress",
                               {{"device", live.Devices + 1},
                                {"block", block},
                                {"blocks", blocks},
                                {"resends", resends}}) +
                     "\n");
    });
    connect(t, &TStationThread::DeviceFinished, this, [=](const TDeviceOutcome& o) {
        TEntry& e = mEntries[index];
        // The status counts the device before DeviceFinished goes out, so anything woken by that
        // signal sees it counted.
        e.Live.Status.DeviceFinished(o);
        emit DeviceFinished();
        // A station that waits for its port comes back to it: the device is lost, the run goes on.
        if (DeviceFailsStation(o.Result, e.Thread->Config().WaitForPort)) {
            e.Ends << TStationEnd::DeviceFailed;
            // The failure text is the result's text, followed by ": " and the message only when
            // the message is not empty.
            e.Live.Failure = ResultText(o.Result) + (o.Message.isEmpty() ? "" : ": " + o.Message);
        }
        const TStationThread& thread = *e.Thread;
        const QJsonObject fields = OutcomeFields(DeviceRecordOf(
            port, thread.Adapter(), *thread.Config().Image, o, thread.Config().Bench));
        Report(JsonEvent(o.Ended, port, OutcomeEvent(o.Result), fields),
               DatedLine(o.Ended, port, OutcomeText(o)));
        // A timed-out device also gets a line on stderr, in every output mode.
        if (o.Result == TDeviceResult::TimedOut)
            ErrorLine(QString("%1: the device timed out (%2)").arg(port, o.Message));
    });
    connect(t, &TStationThread::LedgerWaiting, this, [=](const QString& why) {
        // An empty reason means the ledger is back; LineReports passes this field on, and the
        // stderr line below is written in every mode.
        mEntries[index].LedgerWait = why;
        const QDateTime now = QDateTime::currentDateTime();
        if (mMode == TOutputMode::Json)
            WriteOut(JsonEvent(now, port, why.isEmpty() ? "ledger_back" : "ledger_waiting",
                               why.isEmpty() ? QJsonObject() : QJsonObject{{"message", why}}) +
                     "\n");
        ErrorLine(why.isEmpty() ? QString("%1: the ledger is back").arg(port)
                                : QString("%1: waiting for the ledger: %2").arg(port, why));
    });
    connect(t, &TStationThread::PortWaiting, this, [=](const TStationFailure& why) {
        if (mMode == TOutputMode::Text)
            WriteOut((DatedLine(QDateTime::currentDateTime(), port, PortWaitingText(why)) + "\n")
                         .toUtf8());
    });
    // A run failure is kept three ways: as an end for the exit status, as text for the live line,
    // and as the failure itself for LineReports.
    connect(t, &TStationThread::Failed, this, [=](const TStationFailure& failure) {
        TEntry& e = mEntries[index];
        const QString message = FailureText(failure);
        e.Ends << TStationEnd::RunFailed;
        e.Live.Failure = message;
        e.Failure = failure;
        const QDateTime now = QDateTime::currentDateTime();
        Report(JsonEvent(now, port, "error", {{"message", message}}),
               DatedLine(now, port, "error: " + message));
        ErrorLine(QString("%1: %2").arg(port, message));
    });
    // The handler runs in this object's thread, so OnEnded never runs on the station's own thread.
    connect(t, &QThread::finished, this, [=] { OnEnded(index); });
}

QList<TStationReport> TBurnConsole::LineReports() const {
    QList<TStationReport> reports;
    for (const TEntry& e : mEntries) {
        // A station counts as running only while its thread runs and OnEnded has not yet marked it
        // ended; a failure's kind and text are passed on only when one was recorded.
        const TLineFacts facts{e.Thread->isRunning() && !e.Ended,
                               e.Failure ? std::optional(e.Failure->Kind) : std::nullopt,
                               e.Failure ? FailureText(*e.Failure) : QString(), e.LedgerWait};
        reports << LineReportOf(e.Live.Port, e.Thread->Adapter(), e.Live.Status, facts);
    }
    return reports;
}

bool TBurnConsole::TEntry::Failed() const {
    // True when any recorded end is one that EndRuleOf marks as failing; with no ends it is false.
    for (TStationEnd end : Ends)
        if (EndRuleOf(end).Fails) return true;
    return false;
}

void TBurnConsole::OnOpened(int index, bool ok, const TStationFailure& failure) {
    TEntry& e = mEntries[index];
    e.Opened = ok;
    if (!ok) {
        e.Failure = failure;
        e.Ends << TStationEnd::NotOpened;
    }
    // Nothing is decided until every station has reported. With three ports where the second
    // fails, the first two reports return here; the third sets mGone, prints the one error, and
    // cancels all three stations, the two that opened included.
    if (++mOpenReports < int(mEntries.size())) return;
    for (const TEntry& each : mEntries)
        if (!each.Opened) mGone = true;
    for (TEntry& each : mEntries) {
        if (!each.Opened)
            ErrorLine(
                QString("cannot open %1: %2").arg(each.Live.Port, FailureText(*each.Failure)));
        // An interrupt that arrived before every port reported also cancels every station instead
        // of letting them go.
        if (mGone || mInterrupted)
            each.Thread->Cancel();
        else
            each.Thread->Go();
    }
    // The first drawing of the live view; before this point nothing has been drawn, so ClearLive
    // has nothing to erase.
    if (mMode == TOutputMode::Live && !mGone) DrawLive();
}

void TBurnConsole::OnEnded(int index) {
    TEntry& e = mEntries[index];
    e.Ended = true;
    if (e.Opened && !mGone) {
        // Failed takes priority over interrupted, and interrupted over ok.
        const QString status = e.Failed() ? "failed" : mInterrupted ? "interrupted" : "ok";
        const QDateTime now = QDateTime::currentDateTime();
        e.Live.Status.StateChanged(TStationState::Stopped);
        mLiveDirty = true;
        Report(JsonEvent(now, e.Live.Port, "stopped",
                         {{"devices", e.Live.Status.Devices}, {"status", status}}),
               DatedLine(now, e.Live.Port,
                         QString("stopped after %1")
                             .arg(e.Live.Status.Devices == 1
                                      ? QString("1 device")
                                      : QString("%1 devices").arg(e.Live.Status.Devices))));
    }
    // The exit status is only worked out once every station has ended.
    for (const TEntry& each : mEntries)
        if (!each.Ended) return;
    if (mMode == TOutputMode::Live) {
        // Redraw, not DrawLive: it erases the previous lines first and draws nothing when a port
        // failed to open.
        Redraw();
        mRedraw.stop();
    }
    fflush(stdout);
    QList<TStationEnd> ends;
    for (const TEntry& each : mEntries) ends << each.Ends;
    // An interrupt adds an end of its own, so ExitStatusOf sees it even when no station recorded
    // anything.
    if (mInterrupted) ends << TStationEnd::Interrupted;
    emit Finished(ExitStatusOf(ends));
}

void TBurnConsole::Report(const QByteArray& json, const QString& dated) {
    if (mMode == TOutputMode::Json) {
        WriteOut(json + "\n");
        return;
    }
    // Outside Json, the live lines are erased, the dated line goes above them, and they are drawn
    // again beneath it, so the view stays at the bottom; outside Live mode ClearLive does nothing.
    ClearLive();
    WriteOut((dated + "\n").toUtf8());
    if (mMode == TOutputMode::Live) DrawLive();
}

void TBurnConsole::ErrorLine(const QString& text) {
    ClearLive();
    // stdout is flushed before stderr is written, so the two streams appear in order on a shared
    // terminal.
    fflush(stdout);
    fprintf(stderr, "vardo-burn: %s\n", qPrintable(text));
    fflush(stderr);
    // The live lines come back only once the view exists, meaning every port has reported and none
    // failed to open.
    if (mMode == TOutputMode::Live && mOpenReports == int(mEntries.size()) && !mGone) DrawLive();
}

void TBurnConsole::WriteOut(const QByteArray& bytes) {
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // In Live mode flushing is left to DrawLive, so an erase and its redraw reach the terminal
    // together.
    if (mMode != TOutputMode::Live) fflush(stdout);
}

void TBurnConsole::ClearLive() {
    if (mMode != TOutputMode::Live || mLiveDrawn == 0) return;
    // Up to the first live line, and clear from there to the end of the screen.
    WriteOut(QString("\x1b[%1A\r\x1b[J").arg(mLiveDrawn).toLatin1());
    // With nothing left on screen, a second ClearLive before the next draw does nothing.
    mLiveDrawn = 0;
}

void TBurnConsole::DrawLive() {
    // ClearLive moves up one row for each entry, so each line must fit in one row; it is given one
    // column less than the terminal reports.
    const int width = TerminalColumns(kDefaultColumns) - 1;
    QByteArray out;
    for (const TEntry& e : mEntries) out += LiveLine(e.Live, mPortWidth, width).toUtf8() + "\n";
    WriteOut(out);
    fflush(stdout);
    mLiveDrawn = int(mEntries.size());
    mLiveDirty = false;
}

void TBurnConsole::Redraw() {
    // Nothing is drawn before every port has reported, or at all when one failed to open.
    if (mOpenReports < int(mEntries.size()) || mGone) return;
    ClearLive();
    DrawLive();
}
