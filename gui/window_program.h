// SPDX-License-Identifier: Apache-2.0
// What every window program does once its application object is made: the application's
// name, the icon the desktop menus show, and the real boxes behind the dialog service.
#pragma once

#include "gui/qt_dialogs.h"

class TWindowProgram {
  public:
    // `desktopEntry` names the program's desktop entry (e.g. "vardo-stations"), so that a
    // desktop can match the windows to it.
    explicit TWindowProgram(const char* desktopEntry);
    ~TWindowProgram();  // the dialog service has no boxes any more
    TWindowProgram(const TWindowProgram&) = delete;
    TWindowProgram& operator=(const TWindowProgram&) = delete;

  private:
    TQtDialogs mDialogs;
};
