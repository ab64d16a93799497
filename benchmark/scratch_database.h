// SPDX-License-Identifier: Apache-2.0
// A database of its own for a benchmark section, on the server the environment names (as
// pg_virtualenv sets it up), with the line's tables made; dropped when it goes.
#pragma once

#include <QString>
#include <QStringList>

#include "core/database/database_address.h"

class TScratchDatabase {
  public:
    TScratchDatabase();
    ~TScratchDatabase();
    TScratchDatabase(const TScratchDatabase&) = delete;
    TScratchDatabase& operator=(const TScratchDatabase&) = delete;

    bool Ok() const { return mOk; }
    QString Url() const;
    TDatabaseAddress Address() const;

  private:
    static bool Admin(const QStringList& statements);
    QString mName;
    bool mOk = false;
};
