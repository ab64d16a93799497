// SPDX-License-Identifier: Apache-2.0
// Reading rows of CSV text (RFC 4180: quoted fields may hold commas, quotes and line ends)
// as a file that is still being appended to holds them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

struct TCsvRow {
    QStringList Fields;
    qint64 End = 0;  // the offset just past the row's line end
};

// The whole rows of `bytes`, in order. Text after the last line end, or a quoted field that
// has not closed, is a row still being written and is left out.
QList<TCsvRow> ParseCsvRows(const QByteArray& bytes);
