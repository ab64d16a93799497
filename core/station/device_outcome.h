// SPDX-License-Identifier: Apache-2.0
// What a station reports of its run and of each device.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

enum class TStationState {
    Idle,      // nothing runs
    Waiting,   // handshake: waiting for a device to answer
    Burning,   // a device's blocks go out
    Stopping,  // the stop path runs
    Stopped,   // the run has ended
    LeftOver,  // an error ended the run; the next toggle stops
    PortLost,  // an error ended the run and the port is gone
};

enum class TDeviceResult { Done, TimedOut, Stopped, Lost, Error };

// One value of a device's identity, as records and events name and show it.
struct TDeviceValue {
    QString Field;
    QString Text;
};

// One device that got past the handshake.
struct TDeviceOutcome {
    TDeviceResult Result = TDeviceResult::Done;
    qint32 Flow = 0;         // the station's count after this device
    qint32 Blocks = 0;       // blocks in the image
    qint32 BlocksAcked = 0;  // blocks acknowledged
    qint32 FramesSent = 0;   // block frames written, re-sendings included
    qint32 Resends = 0;      // FramesSent less the blocks that went out
    QDateTime Started;
    QDateTime Ended;
    QString Message;             // what ended it, when it did not end as done
    QList<TDeviceValue> Values;  // its identity, field by field; none without fields
    QByteArray DeviceSha256;     // raw digest of the bytes it got; empty: the image's own
    QString RecordId;            // its row's id, unique for all time; made as the row is
};

// Lower-case words for logs and machine-readable output.
QString StateWord(TStationState state);
QString ResultWord(TDeviceResult result);
// The same for people to read: "timed out", "port lost".
QString StateText(TStationState state);
QString ResultText(TDeviceResult result);

Q_DECLARE_METATYPE(TStationState)
Q_DECLARE_METATYPE(TDeviceOutcome)
