// SPDX-License-Identifier: Apache-2.0
// What vardo-burn prints, as plain functions: dated lines, JSON events and the live line of
// a station on a terminal.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "core/station/device_outcome.h"
#include "core/station/device_record.h"
#include "core/station/station_status.h"

// What the live line of one station shows.
struct TLiveStation {
    QString Port;
    TStationStatus Status;
    QString Failure;  // what ended it, if anything did
};

// "2026-12-11 18:03:04 ttyUSB0 text"
QString DatedLine(const QDateTime& when, const QString& station, const QString& text);
// "No : 3, 32 blocks, 33 frames, 1 resend, 6.6 s", the message and the device's values
// ("serial 1003"), for a dated line.
QString OutcomeText(const TDeviceOutcome& outcome);
// The event name of a device's outcome: done, timed_out, error or stopped.
QString OutcomeEvent(TDeviceResult result);
// A device's outcome as JSON fields: every column of its record row, and blocks_acked.
QJsonObject OutcomeFields(const TDeviceRecord& record);
// One JSON line: time, station, event, then `fields`; no newline.
QByteArray JsonEvent(const QDateTime& when, const QString& station, const QString& event,
                     const QJsonObject& fields = {});
// The station's line, cut to `width` columns.
QString LiveLine(const TLiveStation& station, int portWidth, int width);
