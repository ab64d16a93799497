// SPDX-License-Identifier: Apache-2.0
#include "core/station/device_record.h"

#include <QSerialPortInfo>
#include <cerrno>

#include "core/base/date_time_text.h"
#include "core/base/record_columns.h"
#include "core/base/system_text.h"
#include "core/platform/files.h"
#include "core/station/image_snapshot.h"
#include "core/station/port_identity.h"

namespace {

// MendOf reads the unchecked tail in pieces of this size, so a large file never has to fit in
// memory at once.
constexpr qint64 kScanChunkBytes = 64 * 1024;
// A refused first line longer than this is cut to its first 60 characters, followed by "...".
constexpr int kShownLineChars = 60;  // of a refused first line, in its message

// What ends a file whose bytes from `from` to `size` (`from` at the start of a row) stop
// short of a whole row: nothing when they do not, else the line's end, after a closing
// quote when the cut fell inside a quoted field.
bool MendOf(const TLockedFile& file, qint64 from, qint64 size, QByteArray& mend, QString* error,
            const QString& path) {
    // Each quote byte flips `quoted`. The escaped pair "" flips it twice, so only an unclosed
    // field leaves it true. `last` starts as '\n' so that an empty range (from == size) needs no
    // mend.
    bool quoted = false;
    char last = '\n';
    QByteArray chunk;
    for (qint64 at = from; at < size; at += chunk.size()) {
        // The last piece is only what is left: at 65536 with size 65636 it is 100 bytes, and `at`
        // then moves past `size`.
        chunk.resize(int(qMin(kScanChunkBytes, size - at)));
        if (!file.ReadAt(at, chunk.data(), chunk.size())) {
            *error =
                QString("cannot read the record file %1: %2").arg(path, SystemErrorText(errno));
            return false;
        }
        for (char c : chunk)
            if (c == '"') quoted = !quoted;
        // A chunk inside the loop always holds at least one byte, because at < size.
        last = chunk.back();
    }
    mend.clear();
    // For example, a tail of `x,"ab` gets `"\r\n`, a tail ending in CR gets just LF, and a tail
    // ending in LF gets nothing.
    if (quoted)
        mend = "\"\r\n";
    else if (last == '\r')
        mend = "\n";
    else if (last != '\n')
        mend = "\r\n";
    return true;
}

QString DurationText(double seconds) {
    return QString::number(seconds, 'f', 3);
}

}  // namespace

// An empty DeviceSha256 means the device got the image unchanged, so the row repeats the image's
// hash rather than leaving the column blank.
TDeviceRecord DeviceRecordOf(const QString& station, const QString& adapter,
                             const TImageSnapshot& image, const TDeviceOutcome& outcome,
                             const QString& bench) {
    TDeviceRecord record;
    record.Bench = bench;
    record.Station = station;
    record.Adapter = adapter;
    record.Image = image.Path;
    record.ImageBytes = image.Bytes.size();
    record.ImageSha256 = QString::fromLatin1(image.Sha256.toHex());
    record.DeviceSha256 = outcome.DeviceSha256.isEmpty()
                              ? record.ImageSha256
                              : QString::fromLatin1(outcome.DeviceSha256.toHex());
    record.Outcome = outcome;
    return record;
}

// A legacy list keeps only the first kLegacyRecordColumns columns and no identity values. The
// duration, in seconds from the millisecond difference (1500 ms gives 1.5), is the one Double
// here, and DeviceRecordRow formats it by that type.
QList<TRecordField> DeviceRecordFields(const TDeviceRecord& r, bool legacy) {
    const TDeviceOutcome& o = r.Outcome;
    // In the order of kRecordColumns, which names them.
    const QVariantList values{
        IsoTime(o.Started),
        IsoTime(o.Ended),
        r.Station,
        r.Adapter,
        ResultWord(o.Result),
        o.Flow,
        r.Image,
        r.ImageBytes,
        r.ImageSha256,
        o.Blocks,
        o.FramesSent,
        o.Resends,
        double(o.Started.msecsTo(o.Ended)) / 1000.0,
        o.Message,
        r.DeviceSha256,
        r.Bench,
        o.RecordId,
    };
    // The check runs only in debug builds. Adding a value without adding a column in
    // kRecordColumns would mislabel every later column.
    Q_ASSERT(values.size() == kRecordColumns.size());
    QList<TRecordField> fields;
    const int count = legacy ? kLegacyRecordColumns : int(values.size());
    for (int i = 0; i < count; ++i) fields.append({kRecordColumns[i].Name, values[i]});
    if (legacy) return fields;
    for (const TDeviceValue& v : o.Values) fields.append({v.Field, v.Text});
    return fields;
}

// For example, a,b becomes "a,b", and say "hi" becomes "say ""hi""". Text without any of the four
// bytes goes out as is, spaces included.
QByteArray CsvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') &&
        !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

// The names are carried as identity values of an empty record, so the header comes from the same
// DeviceRecordFields order as every row and cannot drift from it.
QByteArray DeviceRecordHeader(const QStringList& fieldNames, bool legacy) {
    TDeviceRecord names;
    for (const QString& name : fieldNames) names.Outcome.Values.append({name, {}});
    QByteArray line;
    for (const TRecordField& f : DeviceRecordFields(names, legacy)) {
        if (!line.isEmpty()) line += ',';
        line += f.Name.toUtf8();
    }
    return line + "\r\n";
}

QByteArray DeviceRecordRow(const TDeviceRecord& record, bool legacy) {
    QByteArray line;
    bool first = true;
    for (const TRecordField& f : DeviceRecordFields(record, legacy)) {
        if (!first) line += ',';
        first = false;
        // Only the duration is written with three fixed decimals (1.5 gives 1.500). Every other
        // value goes through its string form and CsvField.
        line += f.Value.typeId() == QMetaType::Double ? DurationText(f.Value.toDouble()).toLatin1()
                                                      : CsvField(f.Value.toString());
    }
    return line + "\r\n";
}

// Ports are matched by PortIdentity rather than by name, and the first match wins. When no
// available port matches, the result is empty.
QString AdapterOf(const QString& port) {
    const QString identity = PortIdentity(port);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (PortIdentity(info.systemLocation()) != identity) continue;
        const QString serial = info.serialNumber().trimmed();
        const QString description = info.description().trimmed();
        if (serial.isEmpty()) return description;
        if (description.isEmpty()) return serial;
        return serial + " (" + description + ")";
    }
    return {};
}

bool TDeviceRecordFile::HeaderOk(const TLockedFile& file, qint64 size, QString* error) {
    const QByteArray header = DeviceRecordHeader(mFieldNames);
    const QByteArray legacy = DeviceRecordHeader({}, true);
    // Only as many bytes as the longer of the two headers are read, or the whole file when it is
    // shorter. A first line longer than that has no '\n' in `head` and so matches neither header.
    QByteArray head(int(qMin<qint64>(size, qMax(header.size(), legacy.size()))), '\0');
    if (!file.ReadAt(0, head.data(), head.size())) {
        *error = QString("cannot read the record file %1: %2").arg(mPath, SystemErrorText(errno));
        return false;
    }
    const qsizetype lineEnd = head.indexOf('\n');
    const QByteArray firstLine = lineEnd < 0 ? head : head.left(lineEnd + 1);
    // Reset first so that a file replaced since the last check does not keep an earlier file's
    // legacy flag.
    mLegacy = false;
    if (firstLine == header) return true;
    // The legacy header is accepted only for a run without fields. With fields it is refused
    // below, since its rows have no identity columns.
    if (firstLine == legacy && mFieldNames.isEmpty()) {
        mLegacy = true;
        return true;
    }
    if (firstLine == legacy) {
        *error = QString("the record file %1 has no columns for the fields %2: give a new one")
                     .arg(mPath, mFieldNames.join(", "));
        return false;
    }
    QString first = QString::fromUtf8(firstLine);
    if (first.endsWith('\n')) first.chop(1);
    if (first.endsWith('\r')) first.chop(1);
    if (first.size() > kShownLineChars) first = first.left(kShownLineChars) + "...";
    *error = QString("the record file %1 is not a device record: its first line is \"%2\"")
                 .arg(mPath, first);
    return false;
}

std::shared_ptr<TDeviceRecordFile> TDeviceRecordFile::Open(const QString& path, QString* error,
                                                           const QStringList& fieldNames) {
    std::shared_ptr<TDeviceRecordFile> file(new TDeviceRecordFile(path, fieldNames));
    // The file is opened for create only here. After this, Append never recreates it.
    TLockedFile locked(SystemPath(path), TLockedFile::TCreate::WhenMissing);
    if (!locked.IsOpen()) {
        *error = QString("cannot open the record file %1: %2")
                     .arg(path, SystemErrorText(locked.Error()));
        return nullptr;
    }
    // A newly created file has its folder synced, so its entry survives a crash as well as its
    // bytes.
    if (locked.Created() && !SyncFolderOf(SystemPath(path))) {
        *error = QString("cannot sync the folder of the record file %1: %2")
                     .arg(path, SystemErrorText(errno));
        return nullptr;
    }
    // Nothing is written yet: an empty file gets its header with its first row, and a torn
    // last line is ended here, at the start.
    if (!file->AppendLocked(locked, nullptr, error)) return nullptr;
    return file;
}

// The mutex keeps threads of this process in order. The file lock, taken for each row, keeps other
// processes out.
bool TDeviceRecordFile::Append(const TDeviceRecord& record, QString* error) {
    QMutexLocker lock(&mMutex);
    // Opened for each row, without creating it: a file removed, replaced or made unwritable
    // since the last row is noticed here.
    TLockedFile locked(SystemPath(mPath), TLockedFile::TCreate::Never);
    if (!locked.IsOpen()) {
        *error = QString("cannot open the record file %1: %2")
                     .arg(mPath, SystemErrorText(locked.Error()));
        return false;
    }
    return AppendLocked(locked, &record, error);
}

bool TDeviceRecordFile::AppendLocked(TLockedFile& file, const TDeviceRecord* record,
                                     QString* error) {
    TFileStat st;
    if (!file.Stat(st)) {
        *error = QString("cannot read the record file %1: %2").arg(mPath, SystemErrorText(errno));
        return false;
    }
    const qint64 size = st.Size;
    // The file counts as known when it has the same device and inode as last time and has not
    // shrunk below the checked prefix. Then the header check is skipped and only the bytes past
    // mWholeUpTo are scanned: with mWholeUpTo 1000 and size 1200 after another process's row, only
    // 1000..1200 are read.
    const bool known =
        st.Device == mDevice && st.Inode == mInode && mWholeUpTo >= 0 && size >= mWholeUpTo;
    if (!known && size > 0 && !HeaderOk(file, size, error)) return false;
    // An empty file will get the current header, so its rows must be full rows.
    if (size == 0) mLegacy = false;
    // The row is written as the file's header has it.
    const QByteArray row = record ? DeviceRecordRow(*record, mLegacy) : QByteArray();
    QByteArray bytes;
    if (!MendOf(file, known ? mWholeUpTo : 0, size, bytes, error, mPath)) return false;
    // The header goes out only together with a row, so Open on an empty file writes nothing.
    if (size == 0 && !row.isEmpty()) bytes += DeviceRecordHeader(mFieldNames);
    bytes += row;
    if (!bytes.isEmpty()) {
        if (!file.WriteAll(bytes.constData(), bytes.size())) {
            const int cause = errno;
            // Rows that follow must not be glued to the front of this one.
            if (st.Regular) file.Truncate(size);
            *error =
                QString("cannot write the record file %1: %2").arg(mPath, SystemErrorText(cause));
            // Forgetting the checked prefix makes the next append check the header again and scan
            // from byte 0.
            mWholeUpTo = -1;
            return false;
        }
        if (!file.Sync()) {
            *error =
                QString("cannot sync the record file %1: %2").arg(mPath, SystemErrorText(errno));
            mWholeUpTo = -1;
            return false;
        }
    }
    mDevice = st.Device;
    mInode = st.Inode;
    // For example, size 1000, a 2-byte mend and a 150-byte row give 1152. The identity is recorded
    // even when nothing was written.
    mWholeUpTo = size + bytes.size();
    return true;
}
