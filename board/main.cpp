// vardo-stations: a board that runs many stations at once, hands-free, in one window.
#include <QApplication>
#include <QIcon>

#include "app/qt_dialogs.h"
#include "board/board_window.h"
#include "burn/protocol.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vardo");
    QGuiApplication::setDesktopFileName("vardo-stations");
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/vardo-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    TQtDialogs dialogs;
    SetDialogs(&dialogs);
    SetProtocolConstants();
    TBoardWindow board;
    board.show();
    return QApplication::exec();
}
