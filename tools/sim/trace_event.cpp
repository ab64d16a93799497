// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/trace_event.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sim {

namespace {

// A string as a JSON literal, quotes and escapes included.
QByteArray JsonString(const QString& text) {
    // Wrapping the text in a one-element array lets Qt's JSON writer do the escaping; mid then
    // cuts off the brackets. For the text a"b the compact output is ["a\"b"], eight bytes, and
    // mid(1, 6) leaves "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

// The time and the name are added here, so every line's first two keys are t_us and event, ahead
// of any field added later.
TTraceEvent::TTraceEvent(qint64 tUs, const char* name) : mName(QString::fromLatin1(name)) {
    Number("t_us", tUs);
    Text("event", mName);
}

TTraceEvent& TTraceEvent::Text(const char* key, const QString& value) {
    mFields.emplace_back(key, JsonString(value));
    return *this;
}

TTraceEvent& TTraceEvent::Number(const char* key, qint64 value) {
    mFields.emplace_back(key, QByteArray::number(value));
    return *this;
}

TTraceEvent& TTraceEvent::Flag(const char* key, bool value) {
    mFields.emplace_back(key, value ? "true" : "false");
    return *this;
}

QByteArray TTraceEvent::Json() const {
    QByteArray line = "{";
    for (const auto& [key, value] : mFields) {
        // A size above one means at least one field already follows the opening brace, so each
        // field but the first is preceded by a comma.
        if (line.size() > 1) line += ',';
        line += '"' + key + "\":" + value;
    }
    return line + '}';
}

QString HexAddress(quint32 address) {
    // Padding on the left with zeros makes small addresses eight digits wide; a quint32 never
    // needs more than eight.
    return QString::number(address, 16).toUpper().rightJustified(8, '0');
}

}  // namespace sim
