// SPDX-License-Identifier: Apache-2.0
// Where the devices' rows go: the record file, switched on or off, and the line's database
// with how its delivery stands; and whether the ledger is in that database too.
#pragma once

#include <QWidget>

#include "board/board.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TRecordsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TRecordsPanel(const TBoard& board, QWidget* parent = nullptr);

    // `chosen` is the record file chosen, kept while recording is off.
    void ShowRecord(const QString& chosen);
    void ShowDatabase();

    QCheckBox* RecordBox;
    QPushButton* RecordButton;
    QLabel* RecordLabel;
    QLineEdit* DatabaseEdit;
    QLabel* DatabaseLabel;  // reachable or not, and the rows that wait for it
    QCheckBox* LedgerInDatabaseBox;

  private:
    const TBoard& mBoard;
};
