// SPDX-License-Identifier: Apache-2.0
// A board with a station for each port given, shown on the display the environment names
// until it is ended: what board_atspi_test.py reads through the accessibility bus.
#include <QApplication>

#include "board/board_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TBoardWindow window;
    window.AddPorts(QCoreApplication::arguments().mid(1));
    window.show();
    return QApplication::exec();
}
