#include "gui/program_icon.h"

#include <QApplication>
#include <QIcon>

void SetProgramIcon(const char* desktopEntry) {
    // The pictures are compiled into this library; a static library's resources are
    // registered by hand.
    Q_INIT_RESOURCE(vardo_icons);
    QGuiApplication::setDesktopFileName(desktopEntry);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/vardo-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
}
