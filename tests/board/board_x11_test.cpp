// SPDX-License-Identifier: Apache-2.0
// The station board in a real window on a virtual X display, driven as an operator would:
// real pointer and key events through the X server (xdotool), the real file dialog.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <csignal>

#include "board/board_window.h"
#include "core/protocol/protocol.h"
#include "gui/qt_dialogs.h"
#include "sim/sim_process.h"
#include "support/images.h"
#include "support/pty_pair.h"

namespace {

// Runs xdotool and waits for it: the events are in the X server's queue when it returns.
bool Xdo(const QStringList& args) {
    QProcess xdo;
    xdo.start("xdotool", args);
    return xdo.waitForFinished(5000) && xdo.exitCode() == 0;
}

QStringList At(QWidget* widget, const QPoint& local) {
    const QPoint p = widget->mapToGlobal(local);
    return {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())};
}

bool Click(QWidget* widget, const QPoint& local, const QStringList& modifiers = {}) {
    QStringList args = At(widget, local);
    for (const QString& m : modifiers) args << "keydown" << m;
    args << "click"
         << "1";
    for (const QString& m : modifiers) args << "keyup" << m;
    return Xdo(args);
}

bool Click(QWidget* widget) {
    return Click(widget, widget->rect().center());
}

bool ClickItem(QListWidget* list, const QString& text, const QStringList& modifiers = {}) {
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    if (items.isEmpty()) return false;
    return Click(list->viewport(), list->visualItemRect(items[0]).center(), modifiers);
}

}  // namespace

TEST(BoardOnX, AddTwoStationsChooseTheImageAndStartAllWithThePointer) {
    TSimProcess a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    QTemporaryDir dir;
    const QString imagePath = dir.filePath("firmware.bin");
    const QByteArray image = RandomImage(3000);
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }

    TBoardWindow board;
    board.show();
    ASSERT_TRUE(WaitFor([&] { return board.windowHandle()->isExposed(); }));
    // The simulators list themselves among the serial ports.
    board.RefreshPorts();
    ASSERT_TRUE(ClickItem(board.PortList, a.DevicePath()));
    ASSERT_TRUE(ClickItem(board.PortList, b.DevicePath(), {"ctrl"}));
    ASSERT_TRUE(WaitFor([&] { return board.PortList->selectedItems().size() == 2; }));
    ASSERT_TRUE(Click(board.AddButton));
    ASSERT_TRUE(WaitFor([&] { return board.Board().Stations().size() == 2; }));

    // The file dialog is modal: it is answered from inside its own loop, once it shows.
    bool typed = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (typed || !dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return;
        typed = true;
        // The events wait in the X server's queue until this loop turns again.
        Xdo(At(dialog, dialog->rect().center()) << "key"
                                                << "ctrl+a");
        Xdo({"type", "--delay", "5", imagePath});
        Xdo({"key", "Return"});
    });
    answer.start();
    ASSERT_TRUE(Click(board.ImageButton));
    ASSERT_TRUE(WaitFor([&] { return board.Board().ImagePath() == imagePath; }, 15000));
    answer.stop();

    ASSERT_TRUE(Click(board.StartAllButton));
    EXPECT_TRUE(a.WaitForEvents("device_done", 1, 15000));
    EXPECT_TRUE(b.WaitForEvents("device_done", 1, 15000));
    ASSERT_TRUE(Click(board.StopAllButton));
    EXPECT_TRUE(WaitFor([&] { return !board.Board().AnyRunning(); }, 10000));
    EXPECT_EQ(a.Image(), Padded(image));
    EXPECT_EQ(b.Image(), Padded(image));
    for (const auto& station : board.Board().Stations()) EXPECT_GE(station->Engine.Devices, 1);
}

// A display of its own for this program: Xvfb on the first free display number.
int main(int argc, char** argv) {
    QProcess xvfb;
    // The display ends with this program, however it ends.
    xvfb.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(10000)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QByteArray display = xvfb.readAllStandardOutput().trimmed();
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A bare display has no desktop session and so no session bus. Without an address, libdbus
    // would try to start a bus through the display (dbus-launch, not installed here), and that
    // failed attempt leaves a buffer behind that the leak check reports.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + config.filePath("no-session-bus").toUtf8());
    int status;
    {
        QApplication app(argc, argv);
        TQtDialogs dialogs;
        SetDialogs(&dialogs);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}
