// vardo-stations: a board that runs many stations at once, hands-free, in one window.
#include <QApplication>
#include <cstdlib>

#include "gui/program_icon.h"
#include "gui/qt_dialogs.h"
#include "core/platform/signal_pipe.h"
#include "board/board_window.h"
#include "core/protocol/protocol.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vardo");
    SetProgramIcon("vardo-stations");
    TQtDialogs dialogs;
    SetDialogs(&dialogs);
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
