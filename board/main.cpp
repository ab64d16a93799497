// SPDX-License-Identifier: Apache-2.0
// vardo-stations: a board that runs many stations at once, hands-free, in one window.
#include <QApplication>
#include <cstdlib>

#include "board/board_window.h"
#include "core/base/signal_watcher.h"
#include "gui/window_program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const TWindowProgram program("vardo-stations");
    TBoardWindow board;

    // A signal (a logout, a service manager) closes the board as a confirmed close would:
    // every station sends its stop frames first. A second one ends it at once.
    TSignalWatcher signalWatcher;
    int signalsSeen = 0;
    QObject::connect(&signalWatcher, &TSignalWatcher::Arrived, &board, [&](int count) {
        signalsSeen += count;
        if (signalsSeen > 1) std::_Exit(130);
        board.Confirm = [](const QString&) { return true; };
        board.close();
    });

    board.show();
    return QApplication::exec();
}
