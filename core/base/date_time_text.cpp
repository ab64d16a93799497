// SPDX-License-Identifier: Apache-2.0
#include "core/base/date_time_text.h"

#include <QRegularExpression>

QString DateTimeText(const QDateTime& when, const QLocale& locale) {
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // A time of exactly 00:00:00.000 prints the date alone.
    if (when.time().msecsSinceStartOfDay() == 0) return date;
    // Removes a whole-word run of t's, the zone in Qt's format, with its blanks: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    static const QRegularExpression zone("\\s*\\bt+\\b\\s*");
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, " ");
    return date + ' ' + locale.toString(when.time(), format.trimmed());
}

QString IsoTime(const QDateTime& when) {
    // The offset is in seconds; its sign is taken apart from its size, so -5400 s gives "-01:30".
    const int offset = when.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return when.toString("yyyy-MM-ddTHH:mm:ss.zzz") + (offset < 0 ? '-' : '+') +
           QString("%1:%2")
               .arg(minutes / 60, 2, 10, QChar('0'))
               .arg(minutes % 60, 2, 10, QChar('0'));
}
