// SPDX-License-Identifier: Apache-2.0
// The ledger: where every value of a device's identity is issued, so that none is ever
// issued twice, and the journal of what became of each. A file of JSON lines that several
// stations and several processes share: each issue takes the file's lock, reads what the
// others appended since, appends its lines and has them on disk before it returns.
// From time to time a summary line says what every field has given out so far, so that a
// start reads the file from its last summary on, however long its history.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

#include "core/identity/value_ledger.h"

class TLockedFile;

class TLedger : public TValueLedger {
  public:
    // A summary is written once the lines after the last one reach this size (or its own
    // size, when it is larger), so that a start reads about as much, whatever the history
    // before.
    static constexpr qint64 kSummaryEveryBytes = 1 << 20;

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
    // With the file locked: where a start reads from, the offset of the last whole summary
    // line, 0 when there is none; nullopt, with `error` set, when it cannot be read.
    std::optional<qint64> LastSummaryAt(TLockedFile& file, qint64 size, QString* error);
    // With the file locked: appends the lines, after mending a torn last line, and syncs;
    // then a summary, when one is due.
    bool AppendLocked(TLockedFile& file, QByteArray lines, QString* error);
    bool WriteLocked(TLockedFile& file, const QByteArray& bytes, QString* error);
    bool SummaryDue() const;
    QByteArray SummaryLine() const;

    const QString mPath;
    QMutex mMutex;
    QHash<QString, TIssuedValues> mIssued;  // by field
    // The file as last read: whole lines up to mReadUpTo; mTorn bytes after them that a
    // write cut short left without their line's end; the last summary line, mSummaryBytes
    // long, ending at mSummaryEnd.
    quint64 mDevice = 0;
    quint64 mInode = 0;
    qint64 mReadUpTo = -1;
    qint64 mLines = 0;
    qint64 mTorn = 0;
    qint64 mSummaryEnd = 0;
    qint64 mSummaryBytes = 0;
    QByteArray mHeaderDue;  // what the header still lacks in a ledger cut short at its birth
    bool mMendDue = false;  // lines cut short at the end wait for the note that ends them
};
