// SPDX-License-Identifier: Apache-2.0
#include "core/station/station_thread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUuid>

#include "core/base/event_loop.h"
#include "core/base/system_text.h"
#include "core/link/com_error.h"
#include "core/link/com_port.h"
#include "core/link/hex_codec.h"
#include "core/platform/serial_line.h"
#include "core/station/port_identity.h"
#include "core/station/station_host.h"

namespace {

// How often a station whose port has gone looks for it again.
constexpr int kPortLookMs = 250;
// How often a station waiting for its ledger's database tries it again, and how soon when
// another station was taking values from it.
constexpr int kLedgerRetryMs = 1000;
constexpr int kLedgerBusyRetryMs = 10;

// Every piece goes straight to the port; a piece that cannot go out ends the run.
class TThreadHost : public TStationHost {
  public:
    TThreadHost(TComPort& port, const TImageSnapshot& image, TRunIdentity* identity,
                QString station, std::function<void(TFailureKind, QString)> fail,
                std::function<void(QString)> ledgerWaiting)
        : mPort(port),
          mImage(image),
          mIdentity(identity),
          mStationName(std::move(station)),
          mFail(std::move(fail)),
          mLedgerWaiting(std::move(ledgerWaiting)) {}
    TStation* Station = nullptr;
    bool RecordFailed = false;  // a device's row could not be written
    // The identity of the device being burned: issued, on disk, not yet ended in the ledger.
    QList<TIssuedValue> Values;
    QByteArray DeviceSha256;  // of the bytes it gets; empty without fields

    void WritePiece(const QByteArray& bytes) override {
        try {
            mPort.WriteBytes(bytes.constData(), bytes.size());
        } catch (const std::exception&) {
            // An adapter pulled out mid-frame fails the write before any read has told the
            // port; its queued notice is taken now, so that the device counts as lost.
            QCoreApplication::sendPostedEvents(&mPort, QEvent::MetaCall);
            throw;
        }
    }
    void WriteHexPiece(const QByteArray& bytes) override { WritePiece(bytes); }
    bool SendShakeRequest(const QString& hexText) override {
        WritePiece(HexTextToBytes(hexText.toLatin1()));
        return true;
    }
    void BurnDevice() override {
        if (mImage.ChangedOnDisk()) {
            mFail(TFailureKind::ImageChanged, mImage.Path);
            Station->Toggle();  // the stop path: the device gets its stop frames
            return;
        }
        if (!mIdentity) {
            TSnapshotSource source(mImage);
            Station->BurnImage(source);
        } else if (!BurnWithIdentity()) {
            return;
        }
        // A line that cannot record must not go on burning: the stop path, before the next
        // handshake. A time-out or a stop has taken it already.
        if (RecordFailed && Station->Running()) Station->Toggle();
    }

    // Before a device the station is to burn, and before it answers: a field with nothing
    // left stops the station, naming the field; a ledger that is away is waited for, without
    // guessing, until it is back or the station is stopped.
    void PrepareValues() {
        QString error, said;
        while (mIdentity && !Station->StopRequested()) {
            const TLedgerReady ready =
                mIdentity->Ledger().Prepare(mIdentity->Fields(), mStationName, &error);
            switch (ready) {
                case TLedgerReady::Ready:
                    if (!said.isEmpty()) mLedgerWaiting({});
                    return;
                case TLedgerReady::UsedUp:
                case TLedgerReady::Failed:
                    if (!said.isEmpty()) mLedgerWaiting({});
                    mFail(ready == TLedgerReady::UsedUp ? TFailureKind::FieldUsedUp
                                                        : TFailureKind::LedgerUnusable,
                          error);
                    Station->Toggle();
                    return;
                case TLedgerReady::Waiting:
                case TLedgerReady::Busy: {
                    const bool busy = ready == TLedgerReady::Busy;
                    if (!busy && error != said) mLedgerWaiting(said = error);
                    const auto due =
                        std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(busy ? kLedgerBusyRetryMs : kLedgerRetryMs);
                    while (!Station->StopRequested() && std::chrono::steady_clock::now() < due)
                        PumpMessagesOrWaitUntil(due);
                    break;
                }
            }
        }
        if (!said.isEmpty()) mLedgerWaiting({});
    }

  private:
    // The device's values are issued and on disk before the first frame that carries them.
    bool BurnWithIdentity() {
        QString error;
        std::optional<QList<TIssuedValue>> values =
            mIdentity->Ledger().Issue(mIdentity->Fields(), mStationName, &error);
        if (!values) {
            mFail(TFailureKind::LedgerUnusable, error);
            Station->Toggle();  // nothing of this device went out; it gets the stop frames
            return false;
        }
        Values = *values;
        TImageSnapshot device = mImage;
        device.Bytes = DeviceBytes(mImage.Bytes, mIdentity->Fields(), Values);
        device.Sha256 = QCryptographicHash::hash(device.Bytes, QCryptographicHash::Sha256);
        DeviceSha256 = device.Sha256;
        TSnapshotSource source(device);
        Station->BurnImage(source);
        return true;
    }

    TComPort& mPort;
    const TImageSnapshot& mImage;
    TRunIdentity* mIdentity;
    const QString mStationName;
    std::function<void(TFailureKind, QString)> mFail;
    std::function<void(QString)> mLedgerWaiting;
};

QList<TDeviceValue> DeviceValuesOf(const QList<TIssuedValue>& values) {
    QList<TDeviceValue> device;
    for (const TIssuedValue& v : values) device.append({v.Field, v.Text});
    return device;
}

}  // namespace

TStationThread::TStationThread(const TStationConfig& config, QObject* parent)
    : QThread(parent), mConfig(config) {
    qRegisterMetaType<TStationState>();
    qRegisterMetaType<TDeviceOutcome>();
    qRegisterMetaType<TStationFailure>();
}

TStationThread::~TStationThread() {
    Cancel();
    RequestStop();
    wait();
}

void TStationThread::Go() {
    QMutexLocker lock(&mMutex);
    mGo = true;
    mGoChanged.wakeAll();
}

void TStationThread::Cancel() {
    QMutexLocker lock(&mMutex);
    if (!mGo) mCancelled = true;
    mGoChanged.wakeAll();
}

bool TStationThread::WaitForGo() {
    QMutexLocker lock(&mMutex);
    while (!mGo && !mCancelled) mGoChanged.wait(&mMutex);
    return mGo && !mCancelled;
}

void TStationThread::RequestStop() {
    QMutexLocker lock(&mMutex);
    if (!mGo) {
        mCancelled = true;
        mGoChanged.wakeAll();
        return;
    }
    mStopPending = true;
    mGoChanged.wakeAll();  // a station waiting for its port
    if (mStation)
        QMetaObject::invokeMethod(
            mStation, [this] { StopInside(); }, Qt::QueuedConnection);
}

void TStationThread::StopInside() {
    // Runs in the station's thread, nested in one of its run's waits.
    if (!mStation->Running()) return;
    try {
        mStation->Toggle();
    } catch (const std::exception& e) {
        Fail(TFailureKind::WriteFailed, QString::fromUtf8(e.what()));
    }
}

void TStationThread::Fail(TFailureKind kind, const QString& detail) {
    emit Failed({kind, detail, 0});
}

QString TStationThread::Adapter() const {
    QMutexLocker lock(&mMutex);
    return mAdapter;
}

bool TStationThread::Record(const TDeviceOutcome& outcome, QString* error) {
    return !mConfig.Record ||
           mConfig.Record->Append(
               DeviceRecordOf(mConfig.Port, Adapter(), *mConfig.Image, outcome, mConfig.Bench),
               error);
}

bool TStationThread::EndValues(const QList<TIssuedValue>& values, const QString& result,
                               QString* error) {
    return values.isEmpty() || mConfig.Identity->Ledger().End(values, mConfig.Port, result, error);
}

bool TStationThread::TryOpen(TComPort& port, TStationFailure* failure) {
    try {
        port.SetConnected(true);
    } catch (const EComPort& e) {
        // The system's own words: what an engineer at a bench can act on.
        const int code = e.SystemError();
        *failure = {OpenFailureKind(code),
                    code ? SystemErrorText(code) : QString::fromUtf8(e.what()), code};
        return false;
    } catch (const std::exception& e) {
        *failure = {TFailureKind::PortUnusable, QString::fromUtf8(e.what()), 0};
        return false;
    }
    QMutexLocker lock(&mMutex);
    mAdapter = AdapterOf(mConfig.Port);
    return true;
}

bool TStationThread::WaitForPortBack(TComPort& port, bool pauseFirst) {
    const QString path = PortPath(mConfig.Port);
    TStationFailure failure;
    std::optional<TStationFailure> said;
    for (bool pause = pauseFirst;; pause = true) {
        QMutexLocker lock(&mMutex);
        // A port that fails again as soon as it opens is not taken up again at once.
        if (pause && !mStopPending && !mCancelled) mGoChanged.wait(&mMutex, kPortLookMs);
        if (mStopPending || mCancelled) return false;
        lock.unlock();
        // A missing path is looked at only; one that is there is opened, and an adapter whose
        // node is not yet ready is tried again at the next look.
        if (!PortPresent(SystemPath(path)))
            failure = {TFailureKind::PortMissing, path, 0};
        else if (TryOpen(port, &failure))
            return true;
        if (!said || said->Kind != failure.Kind || said->Detail != failure.Detail) {
            emit PortWaiting(failure);
            said = failure;
        }
    }
}

bool TStationThread::RunOnPort(TComPort& port, TTally& tally) {
    TThreadHost host(
        port, *mConfig.Image, mConfig.Identity.get(), mConfig.Port,
        [this](TFailureKind kind, const QString& detail) { Fail(kind, detail); },
        [this](const QString& why) {
            if (!why.isEmpty())
                emit LogLine("waiting for the ledger: " + why, QDateTime::currentDateTime());
            emit LedgerWaiting(why);
        });
    TStation station(&port, &host);
    host.Station = &station;
    station.SetPace(mConfig.Pace);
    station.SetStopAfterDevices(mConfig.Count > 0 ? mConfig.Count - tally.Done : 0);
    station.SetFlow(tally.Flow);
    port.OnRxChar = [&](TComPort*, int count) {
        try {
            station.Capture(port.ReadBytes(count));
        } catch (const std::exception&) {
            // A port that cannot be read has gone; the next write says so.
        }
    };
    connect(&station, &TStation::LogLine, &station,
            [this](const QString& line) { emit LogLine(line, QDateTime::currentDateTime()); });
    connect(&station, &TStation::StateChanged, &station,
            [this](TStationState s) { emit StateChanged(s); });
    connect(&station, &TStation::BurnBegun, &station, [this](qint32 n) { emit BurnBegun(n); });
    connect(&station, &TStation::DeviceStarting, &station, [&](qint32) { host.PrepareValues(); });
    // The ledger hears how the device ended, and its row is on disk, before anyone else
    // hears of it.
    connect(&station, &TStation::DeviceFinished, &station, [&](const TDeviceOutcome& finished) {
        TDeviceOutcome o = finished;
        o.Values = DeviceValuesOf(host.Values);
        o.DeviceSha256 = host.DeviceSha256;
        o.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (o.Result == TDeviceResult::Done) ++tally.Done;
        // Neither note is skipped for the other: a row is written even when the ledger
        // cannot hear how the device ended.
        QString endError, recordError;
        const bool ended = EndValues(host.Values, ResultWord(o.Result), &endError);
        host.Values.clear();
        host.DeviceSha256.clear();
        const bool recorded = Record(o, &recordError);
        emit DeviceFinished(o);
        if (!ended || !recorded) {
            host.RecordFailed = true;
            if (ended)
                Fail(TFailureKind::RecordNotWritten, recordError);
            else
                Fail(TFailureKind::LedgerNotNoted, endError);
        }
    });
    connect(&station, &TStation::Progress, &station,
            [this](qint32 block, qint32 blocks, qint32 resends) {
                emit Progress(block, blocks, resends);
            });
    {
        QMutexLocker lock(&mMutex);
        mStation = &station;
        // A stop asked for before the station was there is taken inside its run.
        if (mStopPending)
            QMetaObject::invokeMethod(
                &station, [this] { StopInside(); }, Qt::QueuedConnection);
    }
    bool lost = false;
    try {
        station.Toggle();
    } catch (const std::exception& e) {
        // A port lost on the stop path (after a stop, a time-out or the last device) ends
        // the run as it was ending anyway; only a run lost on its way is taken up again.
        lost = !port.Connected() && !station.StopRequested();
        if (lost && mConfig.WaitForPort) {
            // The station waits for its port.
        } else {
            Fail(port.Connected() ? TFailureKind::WriteFailed : TFailureKind::PortGone,
                 QString::fromUtf8(e.what()));
        }
    }
    {
        QMutexLocker lock(&mMutex);
        mStation = nullptr;
    }
    tally.Flow = station.Flow();
    port.OnRxChar = nullptr;
    // Values of a device whose end was never reported are not left without one.
    QString error;
    if (!EndValues(host.Values, lost ? "lost" : "error", &error))
        Fail(TFailureKind::LedgerNotNoted, error);
    return lost;
}

void TStationThread::run() {
    TComPort port;
    TComSettings settings;
    settings.Port = mConfig.Port;
    settings.BaudRate = brCustom;
    settings.CustomBaudRate = mConfig.Baud;
    port.SetSettings(settings);
    TStationFailure failure;
    // A port that is there but will not open (no permission, held by another program) is an
    // error now, even for a station that waits for its port: waiting would not mend it.
    if (!TryOpen(port, &failure) &&
        (!mConfig.WaitForPort || PortPresent(SystemPath(PortPath(mConfig.Port))))) {
        emit Opened(false, failure);
        return;
    }
    emit Opened(true, {});
    if (WaitForGo()) {
        TTally tally;
        if (!port.Connected()) emit StateChanged(TStationState::PortLost);
        for (bool back = port.Connected() || WaitForPortBack(port, false); back;
             back = WaitForPortBack(port, true)) {
            const bool lost = RunOnPort(port, tally);
            port.CloseKeepingOutput();
            const bool countReached = mConfig.Count > 0 && tally.Done >= mConfig.Count;
            if (!lost || !mConfig.WaitForPort || countReached) break;
        }
    }
    port.CloseKeepingOutput();
}
