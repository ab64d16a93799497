#include "core/identity/ledger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>

#include "core/base/date_time_text.h"
#include "core/platform/files.h"

namespace {

const QByteArray kHeader = "{\"vardo_ledger\":1}\n";
constexpr qint64 kReadChunkBytes = 1 << 20;

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

std::shared_ptr<TLedger> TLedger::Open(const QString& path, QString* error) {
    std::shared_ptr<TLedger> ledger(new TLedger(path));
    TLockedFile file(path, TLockedFile::TCreate::WhenMissing);
    if (!file.IsOpen()) {
        *error = QString("cannot open the ledger %1: %2").arg(path, SystemErrorText(file.Error()));
        return nullptr;
    }
    QMutexLocker lock(&ledger->mMutex);
    if (!ledger->Refresh(file, error)) return nullptr;
    // Under the lock: another program may have written the header, and more, first.
    if (!ledger->mHeaderDue.isEmpty() && !ledger->AppendLocked(file, {}, error)) return nullptr;
    if (file.Created() && !SyncFolderOf(path)) {
        *error = QString("cannot write the ledger %1: %2").arg(path, SystemErrorText(errno));
        return nullptr;
    }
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
        // Another file, or one cut back: read it whole again. What this ledger has issued
        // itself stays known, whatever file now stands at its path.
        mReadUpTo = 0;
        mLines = 0;
        mTorn = 0;
        mMendDue = false;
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
    auto refuse = [&](qint64 line, const QString& why) {
        *error =
            QString("the ledger %1 does not parse at line %2: %3").arg(mPath).arg(line).arg(why);
        mReadUpTo = -1;  // and so it stays refused
        return false;
    };
    // Lines that a crash cut short: entries begun ("{...") but not whole. Each run of them is
    // followed by the note that ended them, or is the file's end.
    qint64 cutLine = 0;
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
        if (parseError.error != QJsonParseError::NoError || event.isEmpty()) {
            if (!line.startsWith('{')) return refuse(mLines, "it is not an entry");
            if (cutLine == 0) cutLine = mLines;
            continue;
        }
        if (cutLine > 0 && event != "mended") return refuse(cutLine, "it is not an entry");
        cutLine = 0;
        if (event == "mended") mMendDue = false;
        if (event == "issued" || event == "ended") {
            bool ok = false;
            const quint64 value = o.value("value").toString().toULongLong(&ok);
            const QString field = o.value("field").toString();
            if (!ok || field.isEmpty())
                return refuse(mLines, "an entry without its field or value");
            if (event == "issued") mIssued[field].insert(value);
        } else if (event != "mended") {
            return refuse(mLines, QString("an unknown entry '%1'").arg(event));
        }
    }
    // Bytes after the last line's end, and whole lines cut short at the end: writes that a
    // crash cut short. Never on disk as a whole, so nothing was sent with them; the next
    // append ends them and says so.
    const QByteArray tail = bytes.mid(from);
    mTorn = tail.size();
    if (cutLine > 0 || mTorn > 0) mMendDue = true;
    mHeaderDue.clear();
    if (mLines == 0) {
        // A ledger made by a program that died before its first line was whole: what is
        // there must be the start of the header, and the next append completes it.
        if (!kHeader.startsWith(tail)) return refuse(1, "it is not a ledger");
        mHeaderDue = kHeader.mid(tail.size());
        mTorn = 0;
        mMendDue = false;
    } else if (mTorn > 0 && !tail.startsWith('{')) {
        return refuse(mLines + 1, "it is not an entry");
    }
    return true;
}

bool TLedger::AppendLocked(TLockedFile& file, QByteArray lines, QString* error) {
    if (mMendDue) lines.prepend((mTorn > 0 ? "\n" : "") + Line({{"event", "mended"}}));
    lines.prepend(mHeaderDue);
    if (!file.WriteAll(lines) || !file.Sync()) {
        *error = QString("cannot write the ledger %1: %2").arg(mPath, SystemErrorText(errno));
        // Whatever part reached the file is read again, and judged, with the next look.
        mReadUpTo = -1;
        return false;
    }
    return Refresh(file, error);
}

std::unique_ptr<TLockedFile> TLedger::Look(QString* error) {
    auto file = std::make_unique<TLockedFile>(mPath, TLockedFile::TCreate::Never);
    if (!file->IsOpen()) {
        *error =
            QString("cannot open the ledger %1: %2").arg(mPath, SystemErrorText(file->Error()));
        return nullptr;
    }
    if (!Refresh(*file, error)) return nullptr;
    return file;
}

std::optional<QList<TIssuedValue>> TLedger::Issue(const QList<TFieldDef>& fields,
                                                  const QString& station, QString* error) {
    QMutexLocker lock(&mMutex);
    const std::unique_ptr<TLockedFile> file = Look(error);
    if (!file) return std::nullopt;
    QList<TIssuedValue> values;
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TFieldDef& field : fields) {
        const TFieldLeft left = FieldLeft(field.Source, mIssued.value(field.Name));
        if (!left.Next) {
            *error = UsedUpText(field);
            return std::nullopt;
        }
        TIssuedValue v{field.Name, *left.Next, FieldValueText(field.Format, *left.Next)};
        values.append(v);
        lines += ValueLine("issued", v, now, station);
    }
    if (!AppendLocked(*file, lines, error)) return std::nullopt;
    return values;
}

bool TLedger::End(const QList<TIssuedValue>& values, const QString& station, const QString& result,
                  QString* error) {
    if (values.isEmpty()) return true;
    QMutexLocker lock(&mMutex);
    const std::unique_ptr<TLockedFile> file = Look(error);
    if (!file) return false;
    QByteArray lines;
    const QString now = IsoTime(QDateTime::currentDateTime());
    for (const TIssuedValue& v : values) lines += ValueLine("ended", v, now, station, result);
    return AppendLocked(*file, lines, error);
}

std::optional<QList<TFieldLeft>> TLedger::Left(const QList<TFieldDef>& fields, QString* error) {
    QMutexLocker lock(&mMutex);
    if (!Look(error)) return std::nullopt;
    QList<TFieldLeft> left;
    for (const TFieldDef& field : fields)
        left.append(FieldLeft(field.Source, mIssued.value(field.Name)));
    return left;
}

TLedgerReady TLedger::Check(const QList<TFieldDef>& fields, QString* error) {
    const std::optional<QList<TFieldLeft>> left = Left(fields, error);
    return left && AllLeft(fields, *left, error) ? TLedgerReady::Ready : TLedgerReady::Failed;
}
