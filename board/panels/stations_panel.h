// SPDX-License-Identifier: Apache-2.0
// The board's stations: a row each, in words and colours, with its progress bar and its
// Start/Stop button; the buttons that order and remove rows; the selected station's log.
#pragma once

#include <QWidget>

#include "board/board.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TStationsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TStationsPanel(QWidget* parent = nullptr);

    // Brings every row, and the selected station's log, up to date with the board.
    void Show(const TBoard& board);
    void ShowLog(const TBoard& board);
    // The log is shown afresh, as after its station went.
    void ForgetLog() { mLogShownFor = nullptr; }
    int SelectedRow() const;
    void SelectRow(int row);

    QTableWidget* Table;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QPushButton* RemoveButton;
    QPlainTextEdit* Log;
    QLabel* EmptyHint;  // in the table while it has no station

  signals:
    // A row's own Start/Stop button.
    void ToggleRequested(int row);

  private:
    void ShowRow(int row, const TBoardStation& station);

    const TBoardStation* mLogShownFor = nullptr;
    qint64 mLogShownTotal = 0;
};
