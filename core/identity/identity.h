// SPDX-License-Identifier: Apache-2.0
// The identity of every device of one run: its fields, and the ledger their values come
// from. Shared by the run's stations; each device's values are issued as it answers, and the
// image it gets is the run's image with them in their places.
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "core/identity/field.h"
#include "core/identity/value_ledger.h"

class TRunIdentity {
  public:
    // Makes sure every field, already checked against the image, has a value left in
    // `ledger`. Null, with `error` set, when one has not or the ledger cannot be used; a
    // ledger that cannot tell now (its database is away) is no failure: `warning` says so.
    static std::shared_ptr<TRunIdentity> Make(const QList<TFieldDef>& fields,
                                              std::shared_ptr<TValueLedger> ledger, QString* error,
                                              QString* warning);

    const QList<TFieldDef>& Fields() const { return mFields; }
    TValueLedger& Ledger() { return *mLedger; }

  private:
    QList<TFieldDef> mFields;
    std::shared_ptr<TValueLedger> mLedger;
};

// The bytes one device gets: the run's image with the device's values written in, as long as
// the image or, where a field lies in the last block's padding, up to that field's end.
QByteArray DeviceBytes(const QByteArray& image, const QList<TFieldDef>& fields,
                       const QList<TIssuedValue>& values);
