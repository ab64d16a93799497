// SPDX-License-Identifier: Apache-2.0
#include "core/base/csv_rows.h"

QList<TCsvRow> ParseCsvRows(const QByteArray& bytes) {
    QList<TCsvRow> rows;
    QStringList fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Bytes are gathered raw and decoded as UTF-8 only per whole field, so a character's bytes
        // are never split.
        const char c = bytes[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < bytes.size() && bytes[i + 1] == '"')
                field += bytes[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\n') {
            // Only a carriage return just before a line end outside quotes is dropped; inside
            // quotes line ends are kept in the field.
            if (field.endsWith('\r')) field.chop(1);
            fields << QString::fromUtf8(field);
            // End points past the newline: for "a,b\n" it is 4.
            rows.append({fields, i + 1});
            fields.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}
