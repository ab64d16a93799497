// SPDX-License-Identifier: Apache-2.0
// The board's table of stations, as assistive technology and test tools see it: Qt's own
// table shows its text cells only, so the Start/Stop button and the progress bar in each row
// would be out of their reach. This one answers as a table (rows, columns, each cell's row,
// column and header) and shows every cell, a cell holding a widget with that widget inside.
#pragma once

#include <QTableWidget>

class TStationTable : public QTableWidget {
    Q_OBJECT
  public:
    TStationTable(int rows, int columns, QWidget* parent = nullptr);
};

// Makes Qt use the table's own accessible interface; once, before the first table is shown.
void InstallStationTableAccessibility();
