// SPDX-License-Identifier: Apache-2.0
#include "gui/window_program.h"

#include <QApplication>
#include <QIcon>

TWindowProgram::TWindowProgram(const char* desktopEntry) {
    QApplication::setApplicationName("Vardo");
    // The pictures are compiled into this library; a static library's resources are
    // registered by hand.
    Q_INIT_RESOURCE(vardo_icons);
    QGuiApplication::setDesktopFileName(desktopEntry);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/vardo-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    SetDialogs(&mDialogs);
}

TWindowProgram::~TWindowProgram() {
    SetDialogs(nullptr);
}
