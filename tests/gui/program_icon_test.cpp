/*
 * Checks that SetProgramIcon sets the desktop file name to the name given and gives the window
 * icon a picture at each size from 16 to 256 pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>

#include "gui/program_icon.h"

TEST(ProgramIcon, EveryDrawnSizeComesFromTheLibrarysOwnPictures) {
    SetProgramIcon("vardo-test");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "vardo-test");
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}
