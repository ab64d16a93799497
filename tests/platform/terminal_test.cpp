// SPDX-License-Identifier: Apache-2.0
// Output that goes to a pipe or a file is no terminal, and has no width of its own.
#include "core/platform/terminal.h"

#include <gtest/gtest.h>

TEST(Terminal, ThePipeTheTestsWriteToIsNoTerminal) {
    // ctest takes every test's output through a pipe.
    EXPECT_FALSE(StdoutIsTerminal());
    EXPECT_EQ(TerminalColumns(77), 77);
}
