// SPDX-License-Identifier: Apache-2.0
#include "core/identity/ledger.h"

#include <QByteArrayMatcher>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>

#include "core/base/date_time_text.h"
#include "core/base/system_text.h"
#include "core/platform/files.h"

namespace {

const QByteArray kHeader = "{\"vardo_ledger\":1}\n";
// Compact JSON writes an object's keys in order, and "event" comes first: a summary line
// begins so, and no other line can, since a value's newline is written escaped.
const QByteArray kSummaryStart = "{\"event\":\"summary\"";
constexpr qint64 kReadChunkBytes = 1 << 20;
constexpr qint64 kScanChunkBytes = 64 << 10;

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A summary's fields, and the line it says it is; nullopt when it does not parse as one.
struct TSummary {
    QHash<QString, TIssuedValues> Fields;
    qint64 Line = 0;
};

std::optional<TSummary> ParseSummary(const QJsonObject& o) {
    TSummary summary;
    summary.Line = o.value("line").toInteger();
    if (o.value("event").toString() != "summary" || summary.Line < 2 ||
        !o.value("fields").isObject())
        return std::nullopt;
    const QJsonObject fields = o.value("fields").toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!it.value().isArray()) return std::nullopt;
        QStringList texts;
        for (const QJsonValue& v : it.value().toArray()) {
            if (!v.isString()) return std::nullopt;
            texts << v.toString();
        }
        std::optional<TIssuedValues> values = TIssuedValues::FromTexts(texts);
        if (!values || it.key().isEmpty()) return std::nullopt;
        summary.Fields.insert(it.key(), std::move(*values));
    }
    return summary;
}

// The whole line that begins at `at`, without its end; nullopt when the file ends first, or
// cannot be read (then with `failed` set).
std::optional<QByteArray> LineAt(TLockedFile& file, qint64 at, qint64 size, bool* failed) {
    QByteArray line;
    while (at < size) {
        QByteArray chunk(int(qMin(kScanChunkBytes, size - at)), '\0');
        if (!file.ReadAt(at, chunk.data(), chunk.size())) {
            *failed = true;
            return std::nullopt;
        }
        const qsizetype end = chunk.indexOf('\n');
        if (end >= 0) return line + chunk.left(end);
        line += chunk;
        at += chunk.size();
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<TLedger> TLedger::Open(const QString& path, QString* error) {
    std::shared_ptr<TLedger> ledger(new TLedger(path));
    TLockedFile file(SystemPath(path), TLockedFile::TCreate::WhenMissing);
    if (!file.IsOpen()) {
        *error = QString("cannot open the ledger %1: %2").arg(path, SystemErrorText(file.Error()));
        return nullptr;
    }
    QMutexLocker lock(&ledger->mMutex);
    if (!ledger->Refresh(file, error)) return nullptr;
    // Under the lock: another program may have written the header, and more, first. A long
    // history without a summary, as an older ledger has, gets one now, so that the next
    // start is quick.
    if ((!ledger->mHeaderDue.isEmpty() || ledger->SummaryDue()) &&
        !ledger->AppendLocked(file, {}, error))
        return nullptr;
    if (file.Created() && !SyncFolderOf(SystemPath(path))) {
        *error = QString("cannot write the ledger %1: %2").arg(path, SystemErrorText(errno));
        return nullptr;
    }
    return ledger;
}

std::optional<qint64> TLedger::LastSummaryAt(TLockedFile& file, qint64 size, QString* error) {
    static const QByteArrayMatcher mark('\n' + kSummaryStart);
    const qint64 markBytes = mark.pattern().size();
    bool failed = false;
    // Backwards, a window at a time; each window reaches a mark's length into the one after
    // it, so that a mark across the border is found, and found once.
    for (qint64 end = size; end > 0 && !failed;) {
        const qint64 begin = qMax<qint64>(0, end - kScanChunkBytes);
        QByteArray window(int(qMin<qint64>(size, end + markBytes - 1) - begin), '\0');
        if (!file.ReadAt(begin, window.data(), window.size())) {
            failed = true;
            break;
        }
        QList<qint64> marks;
        for (qsizetype i = mark.indexIn(window); i >= 0 && begin + i < end;
             i = mark.indexIn(window, i + 1))
            marks << begin + i + 1;
        for (auto at = marks.rbegin(); at != marks.rend() && !failed; ++at) {
            // A summary that a crash cut short, or that does not parse, is passed over: the
            // lines before it are read from an earlier one, and it is judged among them.
            const std::optional<QByteArray> line = LineAt(file, *at, size, &failed);
            if (!line) continue;
            QJsonParseError parseError;
            const QJsonObject o = QJsonDocument::fromJson(*line, &parseError).object();
            if (parseError.error == QJsonParseError::NoError && ParseSummary(o)) return *at;
        }
        end = begin;
    }
    if (failed) {
        *error = QString("cannot read the ledger %1: %2").arg(mPath, SystemErrorText(errno));
        return std::nullopt;
    }
    return 0;
}

bool TLedger::Refresh(TLockedFile& file, QString* error) {
    TFileStat st;
    if (!file.Stat(st)) {
        *error = QString("cannot read the ledger %1: %2").arg(mPath, SystemErrorText(errno));
        return false;
    }
    auto refuse = [&](qint64 line, const QString& why) {
        *error =
            QString("the ledger %1 does not parse at line %2: %3").arg(mPath).arg(line).arg(why);
        mReadUpTo = -1;  // and so it stays refused
        return false;
    };
    bool fromSummary = false;
    if (st.Device != mDevice || st.Inode != mInode || st.Size < mReadUpTo + mTorn ||
        mReadUpTo < 0) {
        // Another file, or one cut back: read it again from its last summary. What this
        // ledger has issued itself stays known, whatever file now stands at its path.
        mReadUpTo = 0;
        mLines = 0;
        mTorn = 0;
        mSummaryEnd = 0;
        mSummaryBytes = 0;
        mMendDue = false;
        mDevice = st.Device;
        mInode = st.Inode;
        const std::optional<qint64> start = LastSummaryAt(file, st.Size, error);
        if (!start) return false;
        if (*start > 0) {
            QByteArray header(kHeader.size(), '\0');
            if (!file.ReadAt(0, header.data(), header.size())) {
                *error =
                    QString("cannot read the ledger %1: %2").arg(mPath, SystemErrorText(errno));
                return false;
            }
            if (header != kHeader) return refuse(1, "it is not a ledger");
            mReadUpTo = *start;
            fromSummary = true;
        }
    }
    // Lines that a crash cut short: entries begun ("{...") but not whole. Each run of them is
    // followed by the note that ended them, or is the file's end.
    qint64 cutLine = 0;
    auto take = [&](const QByteArray& line) {
        ++mLines;
        mReadUpTo += line.size() + 1;
        // A start from a summary counts its lines from the summary's own number, set below.
        if (mLines == 1 && !fromSummary)
            return line + '\n' == kHeader || refuse(1, "it is not a ledger");
        QJsonParseError parseError;
        const QJsonObject o = QJsonDocument::fromJson(line, &parseError).object();
        const QString event = o.value("event").toString();
        if (parseError.error != QJsonParseError::NoError || event.isEmpty()) {
            if (!line.startsWith('{')) return refuse(mLines, "it is not an entry");
            if (cutLine == 0) cutLine = mLines;
            return true;
        }
        if (cutLine > 0 && event != "mended") return refuse(cutLine, "it is not an entry");
        cutLine = 0;
        if (event == "mended") {
            mMendDue = false;
        } else if (event == "issued" || event == "ended") {
            bool ok = false;
            const quint64 value = o.value("value").toString().toULongLong(&ok);
            const QString field = o.value("field").toString();
            if (!ok || field.isEmpty())
                return refuse(mLines, "an entry without its field or value");
            if (event == "issued") mIssued[field].Add(value);
        } else if (event == "summary") {
            const std::optional<TSummary> summary = ParseSummary(o);
            if (!summary) return refuse(mLines, "a summary that does not parse");
            // The start's summary stands for every line before it; a later one says only
            // what those read since say too.
            if (fromSummary) {
                for (auto it = summary->Fields.begin(); it != summary->Fields.end(); ++it)
                    mIssued[it.key()].Merge(it.value());
                mLines = summary->Line;
                fromSummary = false;
            }
            mSummaryEnd = mReadUpTo;
            mSummaryBytes = line.size() + 1;
        } else if (fromSummary) {
            return refuse(mLines, "it is not a summary");
        } else {
            return refuse(mLines, QString("an unknown entry '%1'").arg(event));
        }
        return true;
    };
    // A chunk at a time, so that a long history read whole once is never held whole.
    QByteArray pending;
    for (qint64 at = mReadUpTo + pending.size(); at < st.Size; at = mReadUpTo + pending.size()) {
        QByteArray chunk(int(qMin(kReadChunkBytes, st.Size - at)), '\0');
        if (!file.ReadAt(at, chunk.data(), chunk.size())) {
            *error = QString("cannot read the ledger %1: %2").arg(mPath, SystemErrorText(errno));
            return false;
        }
        pending += chunk;
        qsizetype from = 0;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', from)) {
            // Not copied: each line is parsed before the next chunk comes.
            if (!take(QByteArray::fromRawData(pending.constData() + from, end - from)))
                return false;
            from = end + 1;
        }
        pending.remove(0, from);
    }
    // Bytes after the last line's end, and whole lines cut short at the end: writes that a
    // crash cut short. Never on disk as a whole, so nothing was sent with them; the next
    // append ends them and says so.
    const QByteArray& tail = pending;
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

bool TLedger::WriteLocked(TLockedFile& file, const QByteArray& bytes, QString* error) {
    if (!file.WriteAll(bytes.constData(), bytes.size()) || !file.Sync()) {
        *error = QString("cannot write the ledger %1: %2").arg(mPath, SystemErrorText(errno));
        // Whatever part reached the file is read again, and judged, with the next look.
        mReadUpTo = -1;
        return false;
    }
    return Refresh(file, error);
}

bool TLedger::AppendLocked(TLockedFile& file, QByteArray lines, QString* error) {
    if (mMendDue) lines.prepend((mTorn > 0 ? "\n" : "") + Line({{"event", "mended"}}));
    lines.prepend(mHeaderDue);
    if (!WriteLocked(file, lines, error)) return false;
    // Written after the lines it sums up are on disk: a crash in between leaves them to be
    // read from the summary before. The lines are kept whether or not it can be written; a
    // start then reads a little further back.
    QString summaryError;
    if (SummaryDue()) WriteLocked(file, SummaryLine(), &summaryError);
    return true;
}

bool TLedger::SummaryDue() const {
    // A summary larger than the lines it is due after (a list's scattered values) waits for
    // as many again, so that summaries never make most of the file.
    return mLines > 1 && mReadUpTo - mSummaryEnd >= qMax(kSummaryEveryBytes, mSummaryBytes);
}

QByteArray TLedger::SummaryLine() const {
    QJsonObject fields;
    for (auto it = mIssued.begin(); it != mIssued.end(); ++it)
        fields.insert(it.key(), QJsonArray::fromStringList(it.value().Texts()));
    return Line({{"event", "summary"},
                 {"fields", fields},
                 {"line", mLines + 1},
                 {"time", IsoTime(QDateTime::currentDateTime())}});
}

std::unique_ptr<TLockedFile> TLedger::Look(QString* error) {
    auto file = std::make_unique<TLockedFile>(SystemPath(mPath), TLockedFile::TCreate::Never);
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
    if (!left) return TLedgerReady::Failed;
    return AllLeft(fields, *left, error) ? TLedgerReady::Ready : TLedgerReady::UsedUp;
}
