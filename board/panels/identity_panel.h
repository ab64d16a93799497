// SPDX-License-Identifier: Apache-2.0
// Each device's identity: the field definitions, the ledger their values are issued from,
// and what is left of each field, read from the ledger file or, on a thread of its own so
// that a database that is away never holds the window up, from the line's database.
#pragma once

#include <QGroupBox>
#include <QThread>
#include <memory>

#include "board/board.h"
#include "core/database/database.h"
#include "core/identity/ledger.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TIdentityPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit TIdentityPanel(const TBoard& board, QWidget* parent = nullptr);
    ~TIdentityPanel() override;  // ends a look at the database and waits for its thread

    // Shows the ledger and each field's next value and how many are left.
    void Show();
    // The board has begun devices since the figures were shown: they are old.
    bool Behind() const { return mBoard.DevicesBegun() != mShownAtDevices; }

    QPlainTextEdit* FieldsEdit;
    QPushButton* LedgerButton;
    QLabel* LedgerLabel;
    QLabel* FieldsLabel;  // each field's next value and how many are left

  private:
    void LookAtDatabaseLedger(const QList<TFieldDef>& fields);

    const TBoard& mBoard;
    qint32 mShownAtDevices = -1;
    std::shared_ptr<TLedger> mShownLedger;     // read for what is left, between looks
    std::unique_ptr<QThread> mLedgerLook;      // the one look at the database's ledger
    std::shared_ptr<TDbStop> mLedgerLookStop;  // ends its wait when the panel goes
    bool mLedgerLooking = false;               // until its answer is shown
    bool mLedgerLookAgain = false;             // asked for while one was on its way
};
