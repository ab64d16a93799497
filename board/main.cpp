// vardo-stations: a board that runs many stations at once, hands-free, in one window.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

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
    SetProtocolConstants();
    TBoardWindow board;

    // A signal (a logout, a service manager) closes the board as a confirmed close would:
    // every station sends its stop frames first. A second one ends it at once.
    TSignalPipe signalPipe;
    QSocketNotifier notifier(signalPipe.Fd(), QSocketNotifier::Read);
    int signalsSeen = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, &board, [&] {
        char bytes[16];
        for (ssize_t n = read(signalPipe.Fd(), bytes, sizeof bytes); n > 0;
             n = read(signalPipe.Fd(), bytes, sizeof bytes))
            signalsSeen += int(n);
        if (signalsSeen > 1) _exit(130);
        board.Confirm = [](const QString&) { return true; };
        board.close();
    });

    board.show();
    return QApplication::exec();
}
