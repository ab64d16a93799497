// SPDX-License-Identifier: Apache-2.0
#include "core/station/station.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <stdexcept>

#include "core/base/counters.h"
#include "core/base/date_time_text.h"
#include "core/base/event_loop.h"
#include "core/link/com_port.h"
#include "core/link/hex_codec.h"
#include "core/protocol/protocol.h"
#include "core/station/image_source.h"
#include "core/station/station_host.h"

namespace {
// Pause between handshake requests; kWaitingEveryPasses sets how many requests pass between
// "Waiting..." lines.
constexpr qint32 kShakePaceMs = 20;
constexpr qint32 kWaitingEveryPasses = 99;
}  // namespace

// The timers' callbacks only set flags; the waiting loops poll those flags between message pumps.
TStation::TStation(TComPort* port, TStationHost* host, QObject* parent)
    : QObject(parent), mPort(port), mHost(host) {
    qRegisterMetaType<TStationState>();
    qRegisterMetaType<TDeviceOutcome>();
    mPaceTimer = new TCnTimer(kPaceMs, this);
    mBurnTimeout = new TCnTimer(kBurnTimeoutMs, this);
    mPaceTimer->OnTimer = [this] { mPaceElapsed = true; };
    mBurnTimeout->OnTimer = [this] { mBurnTimedOut = true; };
    mBlockAddress = FlashBase;
}

void TStation::Toggle() {
    if (mRunning)
        StopPath();
    else
        StartPath();
}

// Runs devices on this call until a stop is requested and returns only then. On an exception the
// state becomes LeftOver if the port is still connected, else PortLost, and the exception goes on
// to the caller.
void TStation::StartPath() {
    if (!mPort->Connected()) {
        emit Message("Please Open Port First!");
        return;
    }
    mRunning = true;
    emit RunningChanged(true);
    mStopRequested = false;
    mDevicesThisRun = 0;
    try {
        while (!mStopRequested) {
            ProductionLoop();
            PumpMessages();
        }
    } catch (...) {
        SetState(mPort->Connected() ? TStationState::LeftOver : TStationState::PortLost);
        throw;
    }
    SetState(TStationState::Stopped);
}

// Raises both stop flags so the handshake, burn and production loops all leave, then sends the
// stop frame twice, one full pace interval apart, pumping messages in between.
void TStation::StopPath() {
    mRunning = false;
    emit RunningChanged(false);
    mStopRequested = true;
    mBurnStopRequested = true;
    SetState(TStationState::Stopping);
    emit LogLine("Stop.");
    SendStopFrame();
    emit Progress(0, mBlocks, 0);
    RestartTimer(mPaceTimer, mPaceElapsed);
    do {
        PumpMessagesOrWait(-1);
    } while (!mPaceElapsed);
    SendStopFrame();
}

// Each pass handshakes, waits for mShakeOk, has the host burn, then waits for mBurnOk. With
// mStopAfterDevices at 3, the third good device calls StopPath, and the next pass returns on
// mStopRequested; the mRunning check keeps StopPath from running twice.
void TStation::ProductionLoop() {
    for (;;) {
        emit DeviceStarting(mFlow);
        if (mStopRequested) return;
        mShakeOk = false;
        Handshake();
        while (!mStopRequested && !mShakeOk) PumpMessagesOrWait(-1);
        if (mStopRequested) return;
        mBurnOk = false;
        mHost->BurnDevice();
        while (!mStopRequested && !mBurnOk) PumpMessagesOrWait(-1);
        if (mBurnOk && mStopAfterDevices > 0 && ++mDevicesThisRun >= mStopAfterDevices && mRunning)
            StopPath();
    }
}

void TStation::Handshake() {
    // Starting at 99 makes the first request log "Waiting...". The counter then runs 1..99 and
    // wraps at 100, so the line recurs once every 99 requests, at least 1.98 s apart.
    qint32 pass = kWaitingEveryPasses;
    mStopRequested = false;
    SetState(TStationState::Waiting);
    qint32 scan = 0;
    CaptureStart(mCapture, mCaptureLength);
    const QString request = ByteToHex(quint8(ShakeRequest[0]));
    while (!mStopRequested) {
        // When the host cannot send, the handshake ends without setting mShakeOk.
        if (!mHost->SendShakeRequest(request)) {
            emit ShakeRequestEnded();
            return;
        }
        if (pass % kWaitingEveryPasses == 0) emit LogLine("Waiting...");
        if (++pass == 100) pass = 1;
        WaitMs(kShakePaceMs);
        if (CaptureScan(mCapture, mCaptureLength, scan, quint8(ShakeReply[0]))) {
            mShakeOk = true;
            emit LogLine("Updating...");
            break;
        }
    }
    // The capture stops collecting after the handshake; BurnImage starts it again.
    mCaptureLength = kCaptureOffAfterRun;
    emit ShakeRequestEnded();
}

void TStation::WaitMs(qint32 ms) {
    using TClock = std::chrono::steady_clock;
    const quint32 start = GetTickCount();
    // The tick count is whole milliseconds; the wake-up is timed on the finer clock, so the
    // wait ends when its time is over rather than a fraction of a tick after.
    const TClock::time_point due = TClock::now() + std::chrono::milliseconds(ms);
    quint32 now = start;
    do {
        if (TClock::now() < due)
            PumpMessagesOrWaitUntil(due);
        else
            PumpMessagesOrWait(1);  // the tick count has not caught up with the clock yet
        now = GetTickCount();
    } while (!TickWaitOver(start, now, ms));
}

// Each block is read, sent and paced, and the block advances only when an acknowledgement appears
// after `scan`. The time-out restarts on each acknowledged block, so it bounds the wait for any
// one block, not the whole image.
void TStation::BurnImage(TImageSource& image) {
    mBurnStopRequested = false;
    const qint32 size = image.Open();
    if (size <= 0) return;
    const qint32 blockCount = BlockCountOf(size);
    mBlockAddress = FlashBase;
    mBlocks = blockCount;
    emit BurnBegun(blockCount);
    qint32 scan = 0;
    CaptureStart(mCapture, mCaptureLength);
    qint32 blockIndex = 0;
    RestartTimer(mBurnTimeout, mBurnTimedOut);
    SetState(TStationState::Burning);
    TDeviceOutcome outcome;
    outcome.Started = QDateTime::currentDateTime();
    outcome.Blocks = blockCount;
    QByteArray block(BlockSize, '\0');
    qint32 lastSent = -1;
    bool timedOut = false;

    try {
        // For example, with a 256-byte block and a 600-byte image split into 3 blocks, the last
        // block starts at offset 512 and reads 88 bytes; the rest of it is zeros.
        while (blockIndex <= blockCount - 1) {
            const qint64 offset = qint64(BlockSize) * blockIndex;
            const bool last = blockIndex == blockCount - 1;
            // Zeroing keeps the previous block's bytes out of the last block's tail.
            if (last) block.fill('\0');
            // The block is read again for every sending; one that cannot be read is never sent.
            const qint64 count = last ? size - offset : BlockSize;
            if (!image.ReadAt(offset, block.data(), count))
                throw std::runtime_error(
                    QString("Unable to read the firmware file %1").arg(image.Path()).toStdString());
            // Acknowledgements that came in before this frame never count for it.
            if (mPace == TPaceMode::Ack) scan = mCaptureLength;
            QElapsedTimer writing;
            writing.start();
            SendFrame(last ? LastBlockHeader : BlockHeader, mBlockAddress, block);
            if (mPace == TPaceMode::Ack) WaitForLine(writing.elapsed(), scan);
            ++outcome.FramesSent;
            // A resend is a block sent again because the sending before it got no acknowledgement.
            if (blockIndex == lastSent) ++outcome.Resends;
            lastSent = blockIndex;

            WaitForPace(scan);

            // CaptureScan moves `scan` past the acknowledgement it finds, so one acknowledgement
            // advances only one block.
            if (CaptureScan(mCapture, mCaptureLength, scan, quint8(BlockAck[0]))) {
                mBlockAddress += BlockSize;
                ++blockIndex;
                RestartTimer(mBurnTimeout, mBurnTimedOut);
            }
            // A time-out leaves before Progress, so the last progress shown is that of the last
            // acknowledged block.
            if (mBurnTimedOut) {
                timedOut = true;
                break;
            }
            emit Progress(blockIndex, blockCount, outcome.Resends);
            PumpMessages();
            if (mBurnStopRequested) break;
        }
    } catch (const std::exception& e) {
        image.Close();
        outcome.BlocksAcked = blockIndex;
        FinishDevice(outcome, mPort->Connected() ? TDeviceResult::Error : TDeviceResult::Lost,
                     QString::fromUtf8(e.what()));
        throw;
    }

    image.Close();
    mCaptureLength = kCaptureOffAfterRun;
    emit ShakeRequestEnded();
    outcome.BlocksAcked = blockIndex;
    // Toggle calls StopPath only while the run is marked running; the guard keeps a time-out seen
    // after a stop from starting a new run.
    if (timedOut) {
        FinishDevice(outcome, TDeviceResult::TimedOut,
                     QString("No acknowledgement for %1 s").arg(kBurnTimeoutMs / 1000));
        // A time-out noticed after a stop has already run leaves the run stopped.
        if (!mBurnStopRequested) Toggle();
        return;
    }
    // Fewer blocks acknowledged than the image has means the burn was stopped.
    if (blockIndex <= blockCount - 1) {
        FinishDevice(outcome, TDeviceResult::Stopped, "Stopped");
        return;
    }
    AddWrapping(mFlow, 1);
    emit LogLine("No : " + QString::number(mFlow));
    emit LogLine("Update complete. " + DateTimeText(QDateTime::currentDateTime()));
    emit FlowNumberChanged(mFlow);
    // mBurnOk is what lets ProductionLoop count this device and go on to the next.
    mBurnOk = true;
    FinishDevice(outcome, TDeviceResult::Done);
}

bool TStation::AckSince(qint32 scan) const {
    return CaptureScan(mCapture, mCaptureLength, scan, quint8(BlockAck[0]));
}

// Line time is ten bits per byte, rounded up in milliseconds. For example, 270 bytes at 115200
// baud takes 2,700,000 / 115200 ≈ 23.4 ms, so 24 ms; the time the write already took is
// subtracted. The wait ends early on an acknowledgement. The baud is forced to at least 1 to avoid
// dividing by zero.
void TStation::WaitForLine(qint64 writeMs, qint32 scan) {
    // A driver that cannot report its queue (a pseudo-terminal, some USB adapters) hands the
    // frame back before the line has carried it; the pace counts from the frame's end on the
    // line, as it does where the write waits for the UART.
    const int baud = qMax(BaudRateValue(mPort->Settings()), 1);
    const qint64 lineMs = (qint64(kFrameBytes) * 10 * 1000 + baud - 1) / baud;
    QDeadlineTimer lineEnd(lineMs - writeMs, Qt::PreciseTimer);
    while (!lineEnd.hasExpired() && !AckSince(scan))
        PumpMessagesOrWait(int(qMax<qint64>(lineEnd.remainingTime(), 0)));
}

// In Ack mode the wait ends at the acknowledgement or the pace, whichever comes first; in other
// modes it always lasts the full pace.
void TStation::WaitForPace(qint32 scan) {
    RestartTimer(mPaceTimer, mPaceElapsed);
    if (mPace == TPaceMode::Ack) {
        // The acknowledgement may already be in from the wait for the line.
        while (!mPaceElapsed && !AckSince(scan)) PumpMessagesOrWait(-1);
        return;
    }
    do {
        PumpMessagesOrWait(-1);
    } while (!mPaceElapsed);
}

void TStation::FinishDevice(TDeviceOutcome& outcome, TDeviceResult result, const QString& message) {
    outcome.Result = result;
    outcome.Flow = mFlow;
    outcome.Ended = QDateTime::currentDateTime();
    outcome.Message = message;
    emit DeviceFinished(outcome);
}

// A frame is a 2-byte header, the address as a dword, the payload cut to BlockSize, the payload's
// sum as a dword, and a 2-byte tail. The sum is reset first so it covers this block only.
void TStation::SendFrame(const QByteArray& header, quint32 address, const QByteArray& payload) {
    mHost->WritePiece(header.left(2));
    mHost->WriteHexPiece(HexTextToBytes(DWordToHex(address).toLatin1()));
    mHost->WritePiece(payload.left(BlockSize));
    mBlockSum = 0;
    SumBlock(payload, BlockSize, mBlockSum);
    mHost->WriteHexPiece(HexTextToBytes(DWordToHex(mBlockSum).toLatin1()));
    mHost->WritePiece(FrameTail.left(2));
    emit FrameSent();
}

void TStation::SendStopFrame() {
    SendFrame(StopHeader, 0, QByteArray(BlockSize, '\0'));
}

// Unlike StopPath, this raises the flags without sending a stop frame, changing state or emitting
// anything.
void TStation::RaiseStopFlags() {
    mStopRequested = true;
    mBurnStopRequested = true;
}

void TStation::ResetCounter() {
    mFlow = 0;
    emit FlowNumberChanged(0);
}

void TStation::Capture(const QByteArray& bytes) {
    CaptureChunk(mCapture, mCaptureLength, bytes);
}

// The flag is cleared while the timer is disabled, so a tick from before the restart cannot count
// for the new interval.
void TStation::RestartTimer(TCnTimer* timer, bool& flag) {
    timer->SetEnabled(false);
    flag = false;
    timer->SetRepeatCount(0);
    timer->SetEnabled(true);
}

// StateChanged is emitted only when the state really changes.
void TStation::SetState(TStationState state) {
    if (state == mState) return;
    mState = state;
    emit StateChanged(state);
}
