// Program start: the title, the main window, the hidden second form, then the event loop.
#include <QApplication>

#include "gui/program_icon.h"
#include "gui/qt_dialogs.h"
#include "window/frm_main.h"
#include "window/ht_class.h"

int main(int argc, char** argv) {
    PrepareDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vardo");
    SetProgramIcon("vardo");
    TQtDialogs dialogs;
    SetDialogs(&dialogs);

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
