// SPDX-License-Identifier: Apache-2.0
#include "core/identity/value_ledger.h"

#include <QJsonDocument>
#include <QJsonObject>

// Helpers any ledger can share: they work out what is left of a field's source from the values
// already issued, check that every field still has a next value, word the used-up message, and
// write one journal entry as a line of compact JSON.
QString UsedUpText(const TFieldDef& field) {
    return QString("the values of the field %1 are used up").arg(field.Name);
}

// `left` must hold one entry per field, in the same order, as Left returns it.
bool AllLeft(const QList<TFieldDef>& fields, const QList<TFieldLeft>& left, QString* error) {
    for (int i = 0; i < fields.size(); ++i) {
        if (left.at(i).Next) continue;
        *error = UsedUpText(fields[i]);
        return false;
    }
    return true;
}

TFieldLeft FieldLeft(const TFieldSource& source, const TIssuedValues& issued) {
    TFieldLeft left;
    if (source.Kind == TFieldSource::TKind::List) {
        // A list's next value is its first unissued one in list order, not its smallest.
        for (quint64 v : source.Values) {
            if (issued.Contains(v)) continue;
            if (!left.Next) left.Next = v;
            ++left.Remaining;
        }
        return left;
    }
    // A counter goes on above the highest value ever issued, whatever range gave it.
    const std::optional<quint64> highest = issued.Highest();
    quint64 next = source.Start;
    if (highest && *highest >= source.Start) {
        // Start 100, Step 10, Last 150, highest 125: steps = 25/10 + 1 = 3, so next is 130; steps
        // above 5 would pass Last.
        const quint64 steps = (*highest - source.Start) / source.Step + 1;
        if (steps > (source.Last - source.Start) / source.Step) return left;
        next = source.Start + steps * source.Step;
    }
    if (next > source.Last) return left;
    left.Next = next;
    const quint64 steps = (source.Last - next) / source.Step;
    // Only Start 0, Step 1 and the highest Last reach this: 2^64 values do not fit in a quint64.
    left.Remaining = steps == ~quint64(0) ? steps : steps + 1;  // all 2^64 values: as many as fit
    return left;
}

QByteArray ValueLine(const char* event, const TIssuedValue& value, const QString& time,
                     const QString& station, const QString& result) {
    QJsonObject o{{"event", event},
                  {"field", value.Field},
                  {"value", QString::number(value.Value)},
                  {"text", value.Text},
                  {"time", time}};
    if (!station.isEmpty()) o.insert("station", station);
    if (!result.isEmpty()) o.insert("result", result);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
