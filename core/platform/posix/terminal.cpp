// SPDX-License-Identifier: Apache-2.0
#include "core/platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns(int fallback) {
    winsize size{};
    // TIOCGWINSZ fails when stdout is no terminal, and a reported width of 0 also falls back.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return fallback;
}
