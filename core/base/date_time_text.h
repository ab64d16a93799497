// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The date-time text of the log lines: the locale's short date, a blank and its long time
// without the time zone; at exactly midnight only the date.
QString DateTimeText(const QDateTime& when, const QLocale& locale = QLocale::system());
// ISO 8601 with milliseconds and the UTC offset, "2026-12-11T18:03:04.250+01:00", for
// records, journals and machine-readable output.
QString IsoTime(const QDateTime& when);
