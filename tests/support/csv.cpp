// SPDX-License-Identifier: Apache-2.0
#include "support/csv.h"

#include <QFile>

// Works as a byte-by-byte state machine and decodes each field from UTF-8 only when it closes. For
// example, a,"b""c" followed by CRLF gives one record with the fields a and b"c. Empty text gives
// an empty list.
std::optional<QList<QStringList>> ParseCsv(const QByteArray& text) {
    QList<QStringList> records;
    QStringList record;
    QByteArray field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field began with a quote
    bool fieldOpen = false;  // a record has begun
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                // A single quote closes the quoted part, so the field must end at the next comma
                // or CRLF; any other byte is rejected below.
                quoted = false;
            }
            continue;
        }
        fieldOpen = true;
        if (c == '"') {
            // A quote may appear only as a field's first byte, and only once.
            if (!field.isEmpty() || wasQuoted) return std::nullopt;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            record.append(QString::fromUtf8(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\r') {
            // Only CRLF ends a record; a bare CR, or a CR as the last byte, is rejected.
            if (i + 1 >= text.size() || text[i + 1] != '\n') return std::nullopt;
            ++i;
            record.append(QString::fromUtf8(field));
            records.append(record);
            record.clear();
            field.clear();
            wasQuoted = fieldOpen = false;
        } else if (c == '\n' || wasQuoted) {
            return std::nullopt;
        } else {
            field += c;
        }
    }
    // Text that ends inside quotes, or in a record without its final CRLF, is rejected.
    if (quoted || fieldOpen) return std::nullopt;
    return records;
}

std::optional<QList<QStringList>> ReadCsv(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ParseCsv(file.readAll());
}
