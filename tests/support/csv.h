// SPDX-License-Identifier: Apache-2.0
// Reading device records back as a spreadsheet or a script would: strict RFC 4180.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

// Every record's fields; nullopt when the text is not whole RFC 4180 with CRLF line ends
// (a quote out of place, a last record without its line end).
std::optional<QList<QStringList>> ParseCsv(const QByteArray& text);
// The file's records, nullopt when it cannot be read or does not parse.
std::optional<QList<QStringList>> ReadCsv(const QString& path);
