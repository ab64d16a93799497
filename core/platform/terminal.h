// SPDX-License-Identifier: Apache-2.0
// The terminal a command-line program writes to, if it writes to one.
#pragma once

// Standard output goes to a terminal (not a pipe or a file).
bool StdoutIsTerminal();
// The terminal's width in columns, or `fallback` when it does not say.
int TerminalColumns(int fallback);
