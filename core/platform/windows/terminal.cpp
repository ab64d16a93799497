// SPDX-License-Identifier: Apache-2.0
#include "core/platform/terminal.h"

#include <windows.h>

bool StdoutIsTerminal() {
    // Only a console has a mode; _isatty() also says yes for the NUL device.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int TerminalColumns(int fallback) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return fallback;
}
