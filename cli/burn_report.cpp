// SPDX-License-Identifier: Apache-2.0
#include "cli/burn_report.h"

#include <QJsonDocument>

#include "core/base/date_time_text.h"

namespace {

// The live line's progress bar is always this many cells wide, whatever the image's block count;
// LiveLine scales Block of Blocks onto it.
constexpr int kBarCells = 20;

// Only a count of exactly 1 takes the singular, so 0 reads "0 blocks" and 1 reads "1 block".
QString Plural(qint32 n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

QString DatedLine(const QDateTime& when, const QString& station, const QString& text) {
    return when.toString("yyyy-MM-dd HH:mm:ss") + " " + station + " " + text;
}

QString OutcomeEvent(TDeviceResult result) {
    // Lost and Error both report as the event "error"; every other result goes out under its own
    // ResultWord.
    const bool failed = result == TDeviceResult::Lost || result == TDeviceResult::Error;
    return failed ? QString("error") : ResultWord(result);
}

QString OutcomeText(const TDeviceOutcome& o) {
    // The time from Started to Ended in milliseconds becomes seconds with one decimal: 6600 ms
    // prints as "6.6".
    const double seconds = double(o.Started.msecsTo(o.Ended)) / 1000.0;
    QString text = ResultText(o.Result) + ": ";
    if (o.Result == TDeviceResult::Done) text += QString("No : %1, ").arg(o.Flow);
    text += QString("%1 of %2, %3, %4, %5 s")
                .arg(o.BlocksAcked)
                .arg(Plural(o.Blocks, "block", "blocks"))
                .arg(Plural(o.FramesSent, "frame", "frames"))
                .arg(Plural(o.Resends, "resend", "resends"))
                .arg(seconds, 0, 'f', 1);
    // A finished device's message is left off; any other result with a message gets it in
    // parentheses.
    if (!o.Message.isEmpty() && o.Result != TDeviceResult::Done) text += " (" + o.Message + ")";
    QStringList values;
    for (const TDeviceValue& v : o.Values) values << v.Field + " " + v.Text;
    if (!values.isEmpty()) text += ", " + values.join(", ");
    return text;
}

QJsonObject OutcomeFields(const TDeviceRecord& record) {
    QJsonObject fields;
    for (const TRecordField& f : DeviceRecordFields(record))
        fields.insert(f.Name, QJsonValue::fromVariant(f.Value));
    // Inserted after the record's columns, so a record field named blocks_acked would be replaced
    // by the outcome's count.
    fields.insert("blocks_acked", record.Outcome.BlocksAcked);
    return fields;
}

QByteArray JsonEvent(const QDateTime& when, const QString& station, const QString& event,
                     const QJsonObject& fields) {
    // The given fields go in first, so time, station and event overwrite any field of the same
    // name.
    QJsonObject o = fields;
    o.insert("time", IsoTime(when));
    o.insert("station", station);
    o.insert("event", event);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString LiveLine(const TLiveStation& live, int portWidth, int width) {
    const TStationStatus& s = live.Status;
    // The state is padded to 9 columns so that the done counts of all stations line up under each
    // other.
    QString line = live.Port.leftJustified(portWidth) + "  " + StateText(s.State).leftJustified(9);
    line += QString(" done %1").arg(s.Devices, -4);
    if (s.State == TStationState::Burning && s.Blocks > 0) {
        // Widened to 64 bits before multiplying so a large block number cannot overflow; Blocks >
        // 0 above keeps this from dividing by zero. Block 16 of 32 gives 10 filled cells and 50%.
        const int filled = int(qint64(s.Block) * kBarCells / s.Blocks);
        const int percent = int(qint64(s.Block) * 100 / s.Blocks);
        line += " [" + QString(filled, '#') + QString(kBarCells - filled, '-') + "] " +
                QString("%1/%2 %3%").arg(s.Block).arg(s.Blocks).arg(percent, 3) +
                QString("  resends %1").arg(s.Resends);
    } else if (!live.Failure.isEmpty()) {
        line += " " + live.Failure;
    }
    // At least one column is kept even when the terminal reports a width of zero or less.
    return line.left(qMax(width, 1));
}
