// The ledger: where every value of a device's identity is issued, so that none is ever
// issued twice, and the journal of what became of each. A file of JSON lines that several
// stations and several processes share: each issue takes the file's lock, reads what the
// others appended since, appends its lines and has them on disk before it returns.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "core/identity/value_ledger.h"

class TLockedFile;

class TLedger : public TValueLedger {
  public:
    // Makes the ledger when it is missing. Null, with `error` set, when it cannot be read or
    // does not parse; such a file is never written to.
    static std::shared_ptr<TLedger> Open(const QString& path, QString* error);

    const QString& Path() const { return mPath; }
    // From any thread: the next value of every field for one device on `station`, on disk
    // before it returns. Nullopt, with `error` set, when a field is used up (nothing is
    // issued then) or the ledger cannot be read or written.
    std::optional<QList<TIssuedValue>> Issue(const QList<TFieldDef>& fields, const QString& station,
                                             QString* error) override;
    bool End(const QList<TIssuedValue>& values, const QString& station, const QString& result,
             QString* error) override;
    std::optional<QList<TFieldLeft>> Left(const QList<TFieldDef>& fields, QString* error) override;
    // The file is always at hand: a field used up or a file that cannot be read is Failed.
    TLedgerReady Check(const QList<TFieldDef>& fields, QString* error) override;
    TLedgerReady Prepare(const QList<TFieldDef>& fields, const QString&, QString* error) override {
        return Check(fields, error);
    }
    // Values are issued one device at a time: none is held.
    bool Finish(QString*) override { return true; }

  private:
    explicit TLedger(const QString& path) : mPath(path) {}
    // The file, locked, with what was appended since the last look taken in; null, with
    // `error` set, when it cannot be opened or read.
    std::unique_ptr<TLockedFile> Look(QString* error);
    // With the file locked: takes in the lines appended since the last look.
    bool Refresh(TLockedFile& file, QString* error);
    // With the file locked: appends the lines, after mending a torn last line, and syncs.
    bool AppendLocked(TLockedFile& file, QByteArray lines, QString* error);

    const QString mPath;
    QMutex mMutex;
    QHash<QString, QSet<quint64>> mIssued;  // by field
    // The file as last read: whole lines up to mReadUpTo; mTorn bytes after them that a
    // write cut short left without their line's end.
    quint64 mDevice = 0;
    quint64 mInode = 0;
    qint64 mReadUpTo = -1;
    qint64 mLines = 0;
    qint64 mTorn = 0;
    QByteArray mHeaderDue;  // what the header still lacks in a ledger cut short at its birth
    bool mMendDue = false;  // lines cut short at the end wait for the note that ends them
};
