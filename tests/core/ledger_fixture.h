// SPDX-License-Identifier: Apache-2.0
// A ledger file in a folder of the test's own, opened as a run opens it.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "core/identity/ledger.h"

class LedgerFile : public ::testing::Test {
  protected:
    QString Path() const { return mDir.filePath("ledger"); }
    // A ledger object stands for a process of its own: each has its own look at the file.
    std::shared_ptr<TLedger> Open() {
        QString error;
        auto ledger = TLedger::Open(Path(), &error);
        EXPECT_TRUE(ledger) << error.toStdString();
        return ledger;
    }

    QTemporaryDir mDir;
};
