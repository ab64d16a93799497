// SPDX-License-Identifier: Apache-2.0
// Program start: the title, the main window, the hidden second form, then the event loop.
#include <QApplication>

#include "gui/window_program.h"
#include "window/frm_main.h"
#include "window/ht_class.h"

int main(int argc, char** argv) {
    PrepareDisplay();
    QApplication app(argc, argv);
    const TWindowProgram program("vardo");

    TFrmMain frmMain;
    FrmMain = &frmMain;
    TFrm_HtClass htClass;
    Frm_HtClass = &htClass;

    frmMain.show();
    const int status = QApplication::exec();
    FrmMain = nullptr;
    Frm_HtClass = nullptr;
    return status;
}
