// SPDX-License-Identifier: Apache-2.0
#include "board/panels/records_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds two rows, the record controls and then the database address with its ledger box and
// status label; the panel only keeps a reference to the board, so the board has to outlive it.
TRecordsPanel::TRecordsPanel(const TBoard& board, QWidget* parent)
    : QWidget(parent), mBoard(board) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* record = new QHBoxLayout;
    RecordBox = new QCheckBox("Record");
    RecordButton = new QPushButton("Record to...");
    RecordLabel = new QLabel("no device records");
    // The status labels can be selected so that a path or a delivery message can be copied out.
    RecordLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    record->addWidget(RecordBox);
    record->addWidget(RecordButton);
    record->addWidget(RecordLabel, 1);
    rows->addLayout(record);

    auto* database = new QHBoxLayout;
    DatabaseEdit = new QLineEdit;
    DatabaseEdit->setPlaceholderText(
        "line database: postgresql://USER@HOST/DB (none: the record file only)");
    DatabaseLabel = new QLabel("no database");
    DatabaseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LedgerInDatabaseBox = new QCheckBox("Ledger there too");
    database->addWidget(DatabaseEdit, 2);
    database->addWidget(LedgerInDatabaseBox);
    database->addWidget(DatabaseLabel, 1);
    rows->addLayout(database);
}

// Recording counts as on exactly when the board holds a record path; `chosen` only feeds the
// wording, e.g. an empty RecordPath with chosen "a.csv" gives "not recording (a.csv)".
void TRecordsPanel::ShowRecord(const QString& chosen) {
    const bool on = !mBoard.RecordPath.isEmpty();
    // The box is set only when it disagrees with the board, so a refresh leaves a box that is
    // already right untouched.
    if (RecordBox->isChecked() != on) RecordBox->setChecked(on);
    RecordLabel->setText(on                 ? "recording to " + chosen
                         : chosen.isEmpty() ? "no device records"
                                            : "not recording (" + chosen + ")");
}

// The first matching case decides the text: no database, then no record file, then delivery not
// yet known, then away, spool, refused and reachable; e.g. database and record path set, Known, no
// problem and Waiting 3 gives "database reachable; 3 rows wait".
void TRecordsPanel::ShowDatabase() {
    const TDeliveryStatus& d = mBoard.Delivery();
    const QString waiting =
        d.Waiting == 1 ? QString("1 row waits") : QString("%1 rows wait").arg(d.Waiting);
    using TKind = TDeliveryProblem::TKind;
    const QString problem = d.Problem ? d.Problem->Message : QString();
    QString text;
    if (mBoard.Database.isEmpty())
        text = "no database";
    else if (mBoard.RecordPath.isEmpty())
        text = "the database takes the rows of a record file: record first";
    else if (!d.Known)
        text = problem.isEmpty() ? "database: looking" : problem;
    else if (d.Is(TKind::Away))
        text = QString("database away since %1 (%2); %3")
                   .arg(d.AwaySince.toString("HH:mm:ss"), problem, waiting);
    else if (d.Is(TKind::Spool))
        text = QString("%1; %2").arg(problem, waiting);
    else if (d.Problem)
        text = QString("database refuses rows (%1); %2").arg(problem, waiting);
    else
        text = d.Waiting > 0 ? "database reachable; " + waiting
                             : "database reachable; every row delivered";
    // Replacing the text only when it differs keeps repeated refreshes from resetting an unchanged
    // label.
    if (DatabaseLabel->text() != text) DatabaseLabel->setText(text);
}
