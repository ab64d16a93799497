// SPDX-License-Identifier: Apache-2.0
#include "board/panels/identity_panel.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/database/database_ledger.h"

namespace {

// Gives one line per field and reads left by the same index, so left needs an entry for each
// field. A field with a next value gives "serial: next 1000, 8999 left"; one without gives
// "serial: used up".
QString FieldsLeftText(const QList<TFieldDef>& fields, const QList<TFieldLeft>& left) {
    QStringList lines;
    for (int i = 0; i < fields.size(); ++i) {
        const TFieldDef& field = fields.at(i);
        lines << (left[i].Next ? QString("%1: next %2, %3 left")
                                     .arg(field.Name, FieldValueText(field.Format, *left[i].Next))
                                     .arg(left[i].Remaining)
                               : field.Name + ": used up");
    }
    return lines.join('\n');
}

}  // namespace

TIdentityPanel::TIdentityPanel(const TBoard& board, QWidget* parent)
    : QGroupBox("Device identity", parent), mBoard(board) {
    auto* rows = new QGridLayout(this);
    FieldsEdit = new QPlainTextEdit;
    FieldsEdit->setPlaceholderText(
        "one field a line, e.g. serial@0x1F0:u32le:counter=1000..99999 or "
        "mac@0x200:mac:list=/srv/macs.txt");
    // The editor's height is about four text lines plus 12 pixels.
    FieldsEdit->setMaximumHeight(4 * FieldsEdit->fontMetrics().lineSpacing() + 12);
    LedgerButton = new QPushButton("Ledger...");
    LedgerLabel = new QLabel("no ledger");
    LedgerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FieldsLabel = new QLabel;
    FieldsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The editor spans both rows of column 0; the ledger button and label sit on row 0 and the
    // figures fill row 1 across columns 1 and 2.
    rows->addWidget(FieldsEdit, 0, 0, 2, 1);
    rows->addWidget(LedgerButton, 0, 1);
    rows->addWidget(LedgerLabel, 0, 2);
    rows->addWidget(FieldsLabel, 1, 1, 1, 2);
    rows->setColumnStretch(0, 3);
    rows->setColumnStretch(2, 2);
}

TIdentityPanel::~TIdentityPanel() {
    // Stop comes before wait, so a look held up by the database ends instead of keeping the
    // panel's end waiting.
    if (mLedgerLookStop) mLedgerLookStop->Stop();
    if (mLedgerLook) mLedgerLook->wait();
}

void TIdentityPanel::Show() {
    // Records the devices begun now, so Behind turns false until the board begins another device.
    mShownAtDevices = mBoard.DevicesBegun();
    const QString ledger = mBoard.LedgerPath;
    const bool inDatabase = IsDatabaseAddress(ledger);
    LedgerLabel->setText(ledger.isEmpty() ? "no ledger"
                         : inDatabase     ? "ledger in the database"
                                          : "ledger " + ledger);
    QString error;
    // Fields that cannot be parsed show their error, which comes before the empty, no-ledger and
    // ledger checks.
    const std::optional<QList<TFieldDef>> fields = mBoard.Fields(&error);
    if (!fields) {
        FieldsLabel->setText(error);
        return;
    }
    if (fields->isEmpty()) {
        FieldsLabel->setText("no fields: every device gets the image as it is");
        return;
    }
    if (ledger.isEmpty()) {
        FieldsLabel->setText("the fields need a ledger to issue their values from");
        return;
    }
    if (inDatabase) {
        LookAtDatabaseLedger(*fields);
        return;
    }
    // A ledger not made yet has issued nothing; looking at it does not make it.
    const bool made = QFileInfo::exists(ledger);
    if (!made)
        mShownLedger.reset();
    else if (!mShownLedger || mShownLedger->Path() != ledger)
        mShownLedger = TLedger::Open(ledger, &error);
    if (made && !mShownLedger) {
        FieldsLabel->setText(error);
        return;
    }
    QList<TFieldLeft> left;
    if (mShownLedger) {
        const std::optional<QList<TFieldLeft>> read = mShownLedger->Left(*fields, &error);
        if (!read) {
            FieldsLabel->setText(error);
            return;
        }
        left = *read;
    } else {
        // With no ledger file yet, each field's figures are those its source gives before any
        // value is issued.
        for (const TFieldDef& field : *fields) left.append(FieldLeft(field.Source, {}));
    }
    FieldsLabel->setText(FieldsLeftText(*fields, left));
}

void TIdentityPanel::LookAtDatabaseLedger(const QList<TFieldDef>& fields) {
    // Asked whether its answer is shown, not whether the thread has ended: the thread posts
    // its answer just before it ends, and a look asked for in between would be lost.
    if (mLedgerLooking) {
        // The answer handler calls Show again, which starts a fresh look with the fields current
        // at that time.
        mLedgerLookAgain = true;
        return;
    }
    // The earlier thread has already posted its answer; waiting for it to end lets reset replace
    // it.
    if (mLedgerLook) mLedgerLook->wait();
    QString error;
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(mBoard.LedgerPath, &error);
    if (!address) {
        FieldsLabel->setText(error);
        return;
    }
    mLedgerLookAgain = false;
    mLedgerLookStop = std::make_shared<TDbStop>();
    // The thread gets copies of the address, the fields and the stop token, and reads nothing from
    // the board.
    mLedgerLook.reset(QThread::create([this, stop = mLedgerLookStop, address = *address, fields] {
        // The scope ties the stop token to this thread's database calls, so Stop in the destructor
        // can end them.
        TDbStopScope scope(*stop);
        QString error;
        const std::optional<QList<TFieldLeft>> left = DbFieldsLeft(address, fields, &error);
        const QString text =
            left ? FieldsLeftText(fields, *left) : QString("the ledger's database: %1").arg(error);
        // The panel waits for this thread before it goes, so it is there to hear it.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                mLedgerLooking = false;
                FieldsLabel->setText(text);
                // A look asked for while this one ran is started now, with the board's state as it
                // is now.
                if (mLedgerLookAgain) Show();
            },
            Qt::QueuedConnection);
    }));
    // Set before start, so a Show arriving before the answer is marked to run again instead of
    // starting a second thread.
    mLedgerLooking = true;
    mLedgerLook->start();
}
