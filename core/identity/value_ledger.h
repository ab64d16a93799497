// SPDX-License-Identifier: Apache-2.0
// What a run needs of a ledger, wherever it keeps its values: a file on the bench, or the
// line's database.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/identity/field.h"
#include "core/identity/issued_values.h"

// One value issued to one device.
struct TIssuedValue {
    QString Field;
    quint64 Value = 0;
    QString Text;  // as records and people read it
};

// What is left of a field's source, given the values the ledger has issued for it.
struct TFieldLeft {
    std::optional<quint64> Next;  // none: used up
    quint64 Remaining = 0;
};

enum class TLedgerReady {
    Ready,    // values for one more device can be issued now
    Waiting,  // not now: the ledger is away; later, by itself
    Busy,     // in a moment: another station is taking values from it
    UsedUp,   // not at all: a field has no value left
    Failed,   // not at all: the ledger cannot be used
};

class TValueLedger {
  public:
    virtual ~TValueLedger() = default;

    // Whether one more device could get values, said at a run's start; `error` says why not.
    virtual TLedgerReady Check(const QList<TFieldDef>& fields, QString* error) = 0;
    // From a station's thread, before its next device's handshake: as Check, for that
    // device. A ledger that takes values ahead takes them here.
    virtual TLedgerReady Prepare(const QList<TFieldDef>& fields, const QString& station,
                                 QString* error) = 0;
    // The next value of every field for one device on `station`, kept before it returns.
    // Nullopt, with `error` set, when a field is used up (nothing is issued then) or the
    // ledger cannot be used.
    virtual std::optional<QList<TIssuedValue>> Issue(const QList<TFieldDef>& fields,
                                                     const QString& station, QString* error) = 0;
    // How the device that got `values` ended ("done", "timed_out", "stopped", ...).
    virtual bool End(const QList<TIssuedValue>& values, const QString& station,
                     const QString& result, QString* error) = 0;
    // What is left of each field now, others' issues included.
    virtual std::optional<QList<TFieldLeft>> Left(const QList<TFieldDef>& fields,
                                                  QString* error) = 0;
    // At the run's end: values taken ahead and not issued go back, never to be issued again.
    // False, with `error` set, when they cannot go back now; they go back at a later start.
    virtual bool Finish(QString* error) = 0;
    // From another thread, while Finish goes on: it ends at once, and what it could not give
    // back goes back at a later start. A ledger that never waits has nothing to give up.
    virtual void GiveUp() {}
};

// A ledger's journal line: what happened to one value ("issued", "ended", ...) and when, with
// the station and how its device ended where they apply.
QByteArray ValueLine(const char* event, const TIssuedValue& value, const QString& time,
                     const QString& station = {}, const QString& result = {});
// The field's source with `issued` taken: what comes next, and how many are left.
TFieldLeft FieldLeft(const TFieldSource& source, const TIssuedValues& issued);
// The message of a field with nothing left.
QString UsedUpText(const TFieldDef& field);
// Whether every field of `left` has a next value; else `error` names the first that has not.
bool AllLeft(const QList<TFieldDef>& fields, const QList<TFieldLeft>& left, QString* error);
