#include "core/identity/ledger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>

#include "core/platform/files.h"
#include "core/station/device_outcome.h"

namespace {

const QByteArray kHeader = "{\"vardo_ledger\":1}\n";
constexpr qint64 kReadChunkBytes = 1 << 20;

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

TFieldLeft FieldLeft(const TFieldSource& source, const QSet<quint64>& issued) {
    TFieldLeft left;
    if (source.Kind == TFieldSource::TKind::List) {
        for (quint64 v : source.Values) {
            if (issued.contains(v)) continue;
            if (!left.Next) left.Next = v;
            ++left.Remaining;
        }
        return left;
    }
    // A counter goes on above the highest value ever issued, whatever range gave it.
    std::optional<quint64> highest;
    for (quint64 v : issued)
        if (!highest || v > *highest) highest = v;
    quint64 next = source.Start;
    if (highest && *highest >= source.Start) {
        const quint64 steps = (*highest - source.Start) / source.Step + 1;
        if (steps > (source.Last - source.Start) / source.Step) return left;
        next = source.Start + steps * source.Step;
    }
    if (next > source.Last) return left;
    left.Next = next;
    left.Remaining = (source.Last - next) / source.Step + 1;
    return left;
}

std::shared_ptr<TLedger> TLedger::Open(const QString& path, QString* error) {
    std::shared_ptr<TLedger> ledger(new TLedger(path));
    auto file = std::make_unique<TLockedFile>(path, TLockedFile::TCreate::IfMissing);
    const bool created = file->IsOpen();
    if (created) {
        if (!file->WriteAll(kHeader) || !file->Sync() || !SyncFolderOf(path)) {
            *error = QString("cannot write the ledger %1: %2").arg(path, SystemErrorText(errno));
            return nullptr;
        }
    } else if (file->Error() == EEXIST) {
        file = std::make_unique<TLockedFile>(path, TLockedFile::TCreate::Never);
    }
    if (!file->IsOpen()) {
        *error = QString("cannot open the ledger %1: %2").arg(path, SystemErrorText(file->Error()));
        return nullptr;
    }
    QMutexLocker lock(&ledger->mMutex);
    if (!ledger->Refresh(*file, error)) return nullptr;
    return ledger;
}

bool TLedger::Refresh(TLockedFile& file, QString* error) {
    TFileStat st;
    if (!file.Stat(st)) {
        *error = QString("cannot read the ledger %1: %2").arg(mPath, SystemErrorText(errno));
        return false;
    }
    if (st.Device != mDevice || st.Inode != mInode || st.Size < mReadUpTo + mTorn ||
        mReadUpTo < 0) {
        // Another file, or one cut back: read it whole again.
        mIssued.clear();
        mReadUpTo = 0;
        mLines = 0;
        mTorn = 0;
        mDevice = st.Device;
        mInode = st.Inode;
    }
    QByteArray bytes;
    for (qint64 at = mReadUpTo; at < st.Size;) {
        const qint64 count = qMin(kReadChunkBytes, st.Size - at);
        QByteArray chunk(int(count), '\0');
        if (!file.ReadAt(at, chunk.data(), count)) {
            *error = QString("cannot read the ledger %1: %2").arg(mPath, SystemErrorText(errno));
            return false;
        }
        bytes += chunk;
        at += count;
    }
    qint64 badLine = 0;  // a line that does not parse, unless a note that it was mended follows
    auto refuse = [&](qint64 line, const QString& why) {
        *error = QString("the ledger %1 does not parse at line %2: %3").arg(mPath).arg(line).arg(why);
        mReadUpTo = -1;  // and so it stays refused
        return false;
    };
    qsizetype from = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', from)) {
        const QByteArray line = bytes.mid(from, end - from);
        from = end + 1;
        ++mLines;
        mReadUpTo += line.size() + 1;
        if (mLines == 1) {
            if (line + '\n' != kHeader) return refuse(1, "it is not a ledger");
            continue;
        }
        QJsonParseError parseError;
        const QJsonObject o = QJsonDocument::fromJson(line, &parseError).object();
        const QString event = o.value("event").toString();
        if (badLine > 0) {
            if (event != "mended") return refuse(badLine, "it is not an entry");
            badLine = 0;
            continue;
        }
        if (parseError.error != QJsonParseError::NoError || event.isEmpty()) {
            // A write that a crash cut short, ended by a later append that says so next.
            badLine = mLines;
            continue;
        }
        if (event == "issued" || event == "ended") {
            bool ok = false;
            const quint64 value = o.value("value").toString().toULongLong(&ok);
            const QString field = o.value("field").toString();
            if (!ok || field.isEmpty()) return refuse(mLines, "an entry without its field or value");
            if (event == "issued") mIssued[field].insert(value);
        } else if (event != "mended") {
            return refuse(mLines, QString("an unknown entry '%1'").arg(event));
        }
    }
    if (badLine > 0) return refuse(badLine, "it is not an entry");
    // Bytes after the last line's end: a write that a crash cut short. It was never on disk
    // as a whole, so nothing was sent with it; the next append ends it and says so.
    mTorn = bytes.size() - from;
    return true;
}

bool TLedger::AppendLocked(TLockedFile& file, QByteArray lines, QString* error) {
    if (mTorn > 0) lines.prepend("\n" + Line({{"event", "mended"}}));
    if (!file.WriteAll(lines) || !file.Sync()) {
        *error = QString("cannot write the ledger %1: %2").arg(mPath, SystemErrorText(errno));
        // Whatever part reached the file is read again, and judged, with the next look.
        mReadUpTo = -1;
        return false;
    }
    return Refresh(file, error);
}

std::optional<QList<TIssuedValue>> TLedger::Issue(const QList<TFieldDef>& fields,
                                                  const QString& station, QString* error) {
    QMutexLocker lock(&mMutex);
    TLockedFile file(mPath, TLockedFile::TCreate::Never);
    if (!file.IsOpen()) {
        *error = QString("cannot open the ledger %1: %2").arg(mPath, SystemErrorText(file.Error()));
        return std::nullopt;
    }
    if (!Refresh(file, error)) return std::nullopt;
    QList<TIssuedValue> values;
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TFieldDef& field : fields) {
        const TFieldLeft left = FieldLeft(field.Source, mIssued.value(field.Name));
        if (!left.Next) {
            *error = QString("the values of the field %1 are used up").arg(field.Name);
            return std::nullopt;
        }
        TIssuedValue v{field.Name, *left.Next, FieldValueText(field.Format, *left.Next)};
        values.append(v);
        lines += Line({{"event", "issued"},
                       {"field", v.Field},
                       {"value", QString::number(v.Value)},
                       {"text", v.Text},
                       {"station", station},
                       {"time", now}});
    }
    if (!AppendLocked(file, lines, error)) return std::nullopt;
    return values;
}

bool TLedger::End(const QList<TIssuedValue>& values, const QString& station,
                  const QString& result, QString* error) {
    if (values.isEmpty()) return true;
    QMutexLocker lock(&mMutex);
    TLockedFile file(mPath, TLockedFile::TCreate::Never);
    if (!file.IsOpen()) {
        *error = QString("cannot open the ledger %1: %2").arg(mPath, SystemErrorText(file.Error()));
        return false;
    }
    if (!Refresh(file, error)) return false;
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TIssuedValue& v : values)
        lines += Line({{"event", "ended"},
                       {"field", v.Field},
                       {"value", QString::number(v.Value)},
                       {"text", v.Text},
                       {"station", station},
                       {"result", result},
                       {"time", now}});
    return AppendLocked(file, lines, error);
}

std::optional<TFieldLeft> TLedger::Left(const TFieldDef& field, QString* error) {
    QMutexLocker lock(&mMutex);
    TLockedFile file(mPath, TLockedFile::TCreate::Never);
    if (!file.IsOpen()) {
        *error = QString("cannot open the ledger %1: %2").arg(mPath, SystemErrorText(file.Error()));
        return std::nullopt;
    }
    if (!Refresh(file, error)) return std::nullopt;
    return FieldLeft(field.Source, mIssued.value(field.Name));
}
