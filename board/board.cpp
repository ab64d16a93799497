// SPDX-License-Identifier: Apache-2.0
#include "board/board.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include "core/station/device_record.h"
#include "core/station/line_state.h"
#include "core/station/port_identity.h"
#include "words/station_words.h"

namespace {

// How often the board asks whether the database answers while no row waits, for its label.
constexpr int kFollowDatabaseMs = 5000;
// How long the values a run took ahead may take to go back to the ledger.
constexpr int kGiveBackMs = 10000;

// Resolves the port to its identity and keeps it only if that path exists now. An empty result
// means the port points to nothing, which is what Device holds then.
QString CurrentDevice(const QString& port) {
    const QString device = PortIdentity(port);
    return QFileInfo::exists(device) ? device : QString();
}

}  // namespace

// The bench is the host name until Bench is set. The publishing timer is started only by
// FollowDatabase once a publisher exists, and stopped there before the publisher is dropped.
TBoard::TBoard() : Bench(QSysInfo::machineHostName()) {
    mPublishing.setInterval(TStatePublisher::kHandInMs);
    connect(&mPublishing, &QTimer::timeout, this, [this] {
        if (mPublisher) mPublisher->Publish(LineReports());
    });
}

// Each row's adapter is refreshed from its live thread first, so a stopped station reports the
// last adapter seen while it ran.
QList<TStationReport> TBoard::LineReports() {
    QList<TStationReport> reports;
    for (const auto& s : mStations) {
        if (s->Thread) s->Adapter = s->Thread->Adapter();
        // The line shows what the row shows: a port gone or busy, or the failure that ended
        // the run.
        TLineFacts facts{s->Running(), std::nullopt, {}, {}};
        // A port gone or busy is named by the status itself. An Error row adds its failure kind
        // only while Apply has left a Failure in place.
        if (s->Status == TRowStatus::PortGone)
            facts.Failure = TFailureKind::PortGone;
        else if (s->Status == TRowStatus::PortBusy)
            facts.Failure = TFailureKind::PortBusy;
        else if (s->Status == TRowStatus::Error && s->Failure)
            facts.Failure = s->Failure->Kind;
        // Failure text and ledger wait both come from Message. A row waiting for the ledger sends
        // its reason as LedgerWait with no failure.
        if (facts.Failure) facts.FailureText = s->Message;
        if (s->Status == TRowStatus::LedgerWaiting) facts.LedgerWait = s->Message;
        reports << LineReportOf(s->Port, s->Adapter, s->Engine, facts);
    }
    return reports;
}

// The stations go first, then any give-back thread is told to give up and waited for. That
// thread's body uses mRun, so it must end before the board does.
TBoard::~TBoard() {
    // Each thread's destructor stops its station and waits for it.
    mStations.clear();
    EndFinishing();
}

// The run is told to give up before the wait, so the wait is on a thread already asked to stop
// rather than the whole kGiveBackMs.
void TBoard::EndFinishing() {
    if (mRun) mRun->GiveUpFinishing();
    if (!mFinishing) return;
    mFinishing->wait();
    mFinishing.reset();
}

// Duplicates are judged by PortIdentity, not by the string, so two spellings that resolve to one
// identity are the same station.
bool TBoard::Add(const QString& port) {
    const QString identity = PortIdentity(port);
    for (const auto& s : mStations)
        if (PortIdentity(s->Port) == identity) return false;
    auto station = std::make_unique<TBoardStation>();
    station->Port = port;
    station->Device = CurrentDevice(port);
    mStations.push_back(std::move(station));
    Touch();
    return true;
}

// Touch runs for each changed row, but only the first change since Shown emits Changed.
void TBoard::RefreshDevices() {
    for (const auto& s : mStations) {
        const QString device = CurrentDevice(s->Port);
        if (device == s->Device) continue;
        s->Device = device;
        Touch();
    }
}

// A running station is refused because erasing it would destroy its thread.
bool TBoard::Remove(int index) {
    if (index < 0 || index >= int(mStations.size()) || mStations[index]->Running()) return false;
    mStations.erase(mStations.begin() + index);
    Touch();
    return true;
}

// Two rows are swapped, not rotated. With index 1 and delta 2, rows 1 and 3 change places and row
// 2 stays.
bool TBoard::Move(int index, int delta) {
    const int to = index + delta;
    if (index < 0 || to < 0 || index >= int(mStations.size()) || to >= int(mStations.size()))
        return false;
    std::swap(mStations[index], mStations[to]);
    Touch();
    return true;
}

bool TBoard::AnyRunning() const {
    for (const auto& s : mStations)
        if (s->Running()) return true;
    return false;
}

// An already running station counts as started. Only the first station of a run reads the fields,
// checks the database and prepares the run; stations started while another runs join the existing
// mRun and burn its image.
bool TBoard::Start(int index, QString* error) {
    if (index < 0 || index >= int(mStations.size())) return false;
    TBoardStation& s = *mStations[index];
    if (s.Running()) return true;
    if (!AnyRunning()) {
        // A new run takes the image afresh; stations joining a run get the run's bytes.
        const std::optional<QList<TFieldDef>> fields = Fields(error);
        if (!fields) return false;
        // The database's tables and rights were checked when it was given, on the delivery's
        // thread: the board asks it nothing here, and waits on nothing.
        if (!Database.isEmpty() && mDelivery.Known &&
            mDelivery.Is(TDeliveryProblem::TKind::Refused)) {
            *error = QString("the database %1: %2").arg(Database, mDelivery.Problem->Message);
            return false;
        }
        // The last run lets go of what it held (a lease journal's lock) before the next takes it.
        EndFinishing();
        mRun.reset();
        std::optional<TRunSetup> run = TRunSetup::Prepare(
            {mImagePath, RecordPath, *fields, LedgerPath, Database, Bench}, error);
        if (!run) return false;
        // The notice goes out only after Prepare has succeeded, so it accompanies a run that
        // really starts.
        if (!Database.isEmpty() && mDelivery.Known && !mDelivery.Reachable())
            emit Notice(QString("the database %1 cannot be reached now (%2); device rows wait "
                                "in the record file until it is back")
                            .arg(Database, mDelivery.Problem->Message));
        for (const QString& warning : run->Warnings()) emit Notice(warning);
        mRun = std::move(run);
        // The clock and the device count are reset only here, when no station runs, so a joining
        // station keeps the run's time and rate.
        mRunClock.start();
        mRunDevices = 0;
        mLastRunMs = 0;
    }
    TStationConfig settings;
    settings.Pace = Pace;
    // Stations are bound to their adapter: one that goes is waited for and taken up again.
    settings.WaitForPort = true;
    s.Thread = std::make_unique<TStationThread>(mRun->StationFor(s.Port, settings));
    Apply(s, {TRowEvent::TKind::Started});
    s.Message.clear();
    s.Engine.Restart();
    // Bind connects before start, so nothing the thread emits from its first moment is missed.
    Bind(s);
    s.Thread->start();
    Touch();
    return true;
}

// Nothing is rebuilt when the deliverer already serves the same record file and connect options
// and the bench is unchanged. Any change drops the deliverer, its status, the publisher and the
// timer, and builds them anew. An empty Database or RecordPath gives no address and no error, so
// delivery just stops.
void TBoard::FollowDatabase() {
    QString error;
    const std::optional<TDatabaseAddress> address = Database.isEmpty() || RecordPath.isEmpty()
                                                        ? std::nullopt
                                                        : ParseDatabaseAddress(Database, &error);
    if (mDeliverer && address && mDeliverer->RecordPath() == RecordPath &&
        mDeliverer->Address().ConnectOptions == address->ConnectOptions && mPublisherBench == Bench)
        return;
    mDeliverer.reset();
    mDelivery = {};
    mPublishing.stop();
    mPublisher.reset();
    if (!address) {
        // An address that does not read is never tried.
        if (!error.isEmpty())
            mDelivery.Problem = TDeliveryProblem{TDeliveryProblem::TKind::Refused, error};
        Touch();
        return;
    }
    mPublisher = std::make_unique<TStatePublisher>(*address, Bench);
    mPublisherBench = Bench;
    mPublishing.start();
    mDeliverer = std::make_unique<TRecordDelivery>(*address, RecordPath, kFollowDatabaseMs);
    connect(mDeliverer.get(), &TRecordDelivery::StatusChanged, this,
            [this](const TDeliveryStatus& status) {
                // Each report replaces the whole status.
                mDelivery = status;
                Touch();
            });
    mDeliverer->start();
    Touch();
}

std::optional<QList<TFieldDef>> TBoard::Fields(QString* error) const {
    return ParseFieldLines(FieldDefinitions, "field", error);
}

// Starting stops at the first station that fails; stations started before it keep running, and
// `error` holds that failure.
bool TBoard::StartAll(QString* error) {
    for (int i = 0; i < int(mStations.size()); ++i)
        if (!Start(i, error)) return false;
    return true;
}

void TBoard::Stop(int index) {
    if (index < 0 || index >= int(mStations.size())) return;
    TBoardStation& s = *mStations[index];
    // The row shows Stopping until the thread's finished report arrives; a station still starting
    // is cancelled as well as asked to stop.
    if (!s.Running()) return;
    s.Thread->RequestStop();
    if (s.Status == TRowStatus::Starting) s.Thread->Cancel();
    Apply(s, {TRowEvent::TKind::Stopping});
    Touch();
}

void TBoard::StopAll() {
    for (int i = 0; i < int(mStations.size()); ++i) Stop(i);
}

qint32 TBoard::TotalDevices() const {
    qint32 n = 0;
    for (const auto& s : mStations) n += s->Engine.Devices;
    return n;
}

// While a run goes on, this is the live elapsed time; otherwise it is the length frozen when the
// last station ended, and 0 before any run.
qint64 TBoard::RunMs() const {
    return AnyRunning() && mRunClock.isValid() ? mRunClock.elapsed() : mLastRunMs;
}

double TBoard::DevicesPerHour() const {
    const qint64 ms = RunMs();
    // For example, 30 devices in 900000 ms gives 30 × 3600000 / 900000 = 120 an hour. Zero ms
    // gives 0 instead of a division by zero.
    return ms > 0 ? double(mRunDevices) * 3600000.0 / double(ms) : 0;
}

void TBoard::Touch() {
    if (mDirty) return;
    mDirty = true;
    emit Changed();
}

// Reports look up their station by its thread pointer because Move and Remove change indices. The
// result is null once the row is gone or its thread has been reset.
TBoardStation* TBoard::Find(TStationThread* thread) {
    for (const auto& s : mStations)
        if (s->Thread.get() == thread) return s.get();
    return nullptr;
}

void TBoard::Append(TBoardStation& s, const QString& line, const QDateTime& when) {
    s.Log.append(when.toString("yyyy-MM-dd HH:mm:ss ") + line);
    ++s.LogTotal;
    while (s.Log.size() > LogLinesKept) s.Log.removeFirst();
}

void TBoard::Apply(TBoardStation& s, const TRowEvent& event) {
    s.Status = RowStatusAfter(s.Status, event);
    // A failure is held only while the row shows one.
    if (s.Status != TRowStatus::Error && s.Status != TRowStatus::PortGone &&
        s.Status != TRowStatus::PortBusy)
        s.Failure.reset();
}

// The status before Apply is taken first so that the port-gone case can be recognised. Message is
// always replaced, but the Failure is kept only outside that case.
void TBoard::ApplyFailure(TBoardStation& s, TRowEvent::TKind kind, const TStationFailure& failure) {
    const TRowStatus before = s.Status;
    TRowEvent event{kind};
    event.Failure = failure.Kind;
    Apply(s, event);
    s.Message = FailureText(failure);
    // A run's failure after its port was lost leaves the row showing the port gone.
    if (kind == TRowEvent::TKind::Failed && before == TRowStatus::PortGone) return;
    s.Failure = failure;
}

void TBoard::Bind(TBoardStation& station) {
    TStationThread* t = station.Thread.get();
    // Every report finds its station anew: rows may have been moved meanwhile.
    connect(t, &TStationThread::Opened, this, [this, t](bool ok, const TStationFailure& failure) {
        TBoardStation* s = Find(t);
        if (!s) return;
        if (ok) {
            // Go is called only after a successful open. A failed open logs the text ApplyFailure
            // has just put in Message.
            t->Go();
            Apply(*s, {TRowEvent::TKind::Opened});
        } else {
            ApplyFailure(*s, TRowEvent::TKind::OpenFailed, failure);
            Append(*s, s->Message, QDateTime::currentDateTime());
        }
        Touch();
    });
    connect(t, &TStationThread::LogLine, this,
            [this, t](const QString& line, const QDateTime& when) {
                if (TBoardStation* s = Find(t)) Append(*s, line, when);
                Touch();
            });
    connect(t, &TStationThread::StateChanged, this, [this, t](TStationState state) {
        TBoardStation* s = Find(t);
        if (!s) return;
        s->Engine.StateChanged(state);
        TRowEvent event{TRowEvent::TKind::StateChanged};
        event.State = state;
        Apply(*s, event);
        // The port may be back under another number, or gone.
        if (state == TStationState::Waiting || state == TStationState::PortLost)
            s->Device = CurrentDevice(s->Port);
        Touch();
    });
    connect(t, &TStationThread::BurnBegun, this, [this, t](qint32 blocks) {
        TBoardStation* s = Find(t);
        if (!s) return;
        s->Engine.BurnBegun(blocks);
        // This count is never reset, so it runs across runs.
        ++mDevicesBegun;
        Touch();
    });
    connect(t, &TStationThread::Progress, this,
            [this, t](qint32 block, qint32 blocks, qint32 resends) {
                TBoardStation* s = Find(t);
                // Only progress that Engine reports as a change marks the board, which keeps a
                // flood of reports from waking the view.
                if (s && s->Engine.Progress(block, blocks, resends)) Touch();
            });
    connect(t, &TStationThread::DeviceFinished, this, [this, t](const TDeviceOutcome& o) {
        TBoardStation* s = Find(t);
        if (!s) return;
        s->Engine.DeviceFinished(o);
        // Its row is on disk: on its way to the database.
        if (mDeliverer) mDeliverer->Wake();
        // Only devices Done count toward the rate; timed-out ones do not.
        if (o.Result == TDeviceResult::Done) ++mRunDevices;
        TRowEvent event{TRowEvent::TKind::DeviceFinished};
        event.Result = o.Result;
        Apply(*s, event);
        if (o.Result == TDeviceResult::TimedOut) {
            s->Message = o.Message;
            Append(*s, "timed out: " + o.Message, o.Ended);
        }
        Touch();
    });
    connect(t, &TStationThread::PortWaiting, this, [this, t](const TStationFailure& why) {
        TBoardStation* s = Find(t);
        if (!s) return;
        ApplyFailure(*s, TRowEvent::TKind::PortWaiting, why);
        Append(*s, PortWaitingText(why), QDateTime::currentDateTime());
        Touch();
    });
    connect(t, &TStationThread::LedgerWaiting, this, [this, t](const QString& why) {
        TBoardStation* s = Find(t);
        if (!s) return;
        // The status is read before Apply. An empty reason means the ledger is back, and Message
        // is cleared only if the row had been waiting, so a back report never wipes another
        // message.
        const bool waiting = s->Status == TRowStatus::LedgerWaiting;
        Apply(*s, {why.isEmpty() ? TRowEvent::TKind::LedgerBack : TRowEvent::TKind::LedgerWaiting});
        if (!why.isEmpty())
            s->Message = why;
        else if (waiting)
            s->Message.clear();
        Touch();
    });
    connect(t, &TStationThread::Failed, this, [this, t](const TStationFailure& failure) {
        TBoardStation* s = Find(t);
        if (!s) return;
        ApplyFailure(*s, TRowEvent::TKind::Failed, failure);
        Append(*s, FailureText(failure), QDateTime::currentDateTime());
        Touch();
    });
    connect(t, &QThread::finished, this, [this, t] {
        TBoardStation* s = Find(t);
        if (!s) return;
        Apply(*s, {TRowEvent::TKind::Ended});
        // The report came queued, so the thread's own emission is long over.
        s->Thread.reset();
        Touch();
        if (AnyRunning()) return;
        // When the last station ends, the run's length is frozen, and the values taken ahead go
        // back on a thread of their own.
        mLastRunMs = mRunClock.isValid() ? mRunClock.elapsed() : 0;
        if (mRun) {
            // Finish runs off the board's thread with a kGiveBackMs budget. The outcome is then
            // queued back to the board's thread, which emits Notice with what was held when not
            // all went back, and then GivenBack. mRun stays, so the next Start ends this thread
            // before replacing it.
            mFinishing.reset(QThread::create([this] {
                QString held;
                const bool given = mRun->Finish(&held, kGiveBackMs);
                QMetaObject::invokeMethod(
                    this,
                    [this, given, held] {
                        if (!given) emit Notice(held);
                        emit GivenBack();
                    },
                    Qt::QueuedConnection);
            }));
            mFinishing->start();
        }
        // AllStopped is emitted even when there was no run to finish.
        emit AllStopped();
    });
}
