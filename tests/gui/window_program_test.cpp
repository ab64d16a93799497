// SPDX-License-Identifier: Apache-2.0
#include "gui/window_program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>

#include "support/recorder.h"

// While program is in scope, the application is named Vardo, the desktop file name is the one
// given, the icon has every size, and Dialogs() is a TQtDialogs.
TEST(WindowProgram, NamesTheProgramGivesItsIconInEveryDrawnSizeAndTheRealBoxes) {
    {
        const TWindowProgram program("vardo-test");
        EXPECT_EQ(QApplication::applicationName(), "Vardo");
        EXPECT_EQ(QGuiApplication::desktopFileName(), "vardo-test");
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        EXPECT_NE(dynamic_cast<TQtDialogs*>(&Dialogs()), nullptr);
    }
    // After the program goes out of scope, dialogs go back to the recorder, so later tests record
    // their error boxes instead of showing real ones.
    SetDialogs(&TRecorder::Instance());
}
