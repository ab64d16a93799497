// SPDX-License-Identifier: Apache-2.0
// The run's controls along the top: the image with its name, size and digest, the pace, the
// lock, and Start all and Stop all.
#pragma once

#include <QWidget>

#include "board/board.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TRunBar : public QWidget {
    Q_OBJECT
  public:
    explicit TRunBar(const TBoard& board, QWidget* parent = nullptr);

    // While a run goes on, the bytes its devices get; between runs, the file as it is now.
    void ShowImage();

    QPushButton* ImageButton;
    QLabel* ImageLabel;
    QComboBox* PaceBox;
    QCheckBox* LockBox;
    QPushButton* StartAllButton;
    QPushButton* StopAllButton;

  private:
    const TBoard& mBoard;
};
