// SPDX-License-Identifier: Apache-2.0
// The station board in a window of its own, offscreen, with a simulator behind each
// station: what the board's tests share.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "board/board_window.h"
#include "core/link/settings_file.h"
#include "sim/sim_process.h"
#include "support/pty_pair.h"
#include "support/recorder.h"

constexpr int kBurnMs = 30000;  // deadline for a few small devices on every station

class Board : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile::remove(TSettingsFile::DefaultPath());
        TRecorder::Instance().Clear();
    }
    void TearDown() override {
        if (Window) {
            Window->Confirm = [](const QString&) { return true; };
            Window->Board().StopAll();
            WaitFor([&] { return !Window->Board().AnyRunning(); }, 10000);
        }
        Window.reset();
        Sims.clear();
    }

    // One simulator for each list of arguments, and a board with a station on each. Each
    // station's port is a link in the test's own folder, so that a simulator that goes away
    // leaves a name no other test's pseudo-terminal can take while the station waits for it.
    void StartBoard(const QList<QStringList>& simArgs, const QByteArray& image) {
        for (const QStringList& args : simArgs) {
            Ports.append(mDir.filePath(QString("adapter-%1").arg(Ports.size())));
            Sims.push_back(std::make_unique<TSimProcess>());
            ASSERT_TRUE(Sims.back()->Start(QStringList{"--link", Ports.back()} + args));
        }
        Window = std::make_unique<TBoardWindow>();
        // The keyboard's shortcuts reach an active window only.
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Window->AddPorts(Ports);
        ASSERT_EQ(Window->Board().Stations().size(), Sims.size());
        Image = image;
        const QString path = mDir.filePath("image.bin");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();
        Window->SetImage(path);
    }
    const TBoardStation& Row(int i) { return *Window->Board().Stations()[i]; }
    QString StateText(int i) { return Window->Table->item(i, 1)->text(); }
    bool DevicesDone(int station, int count, int timeoutMs = kBurnMs) {
        return Sims[station]->WaitForEvents("device_done", count, timeoutMs);
    }
    bool TwoStopFrames(int station) { return Sims[station]->WaitForTwoStopFrames(); }
    bool AllStopped() {
        return WaitFor([&] { return !Window->Board().AnyRunning(); }, 10000);
    }

    std::vector<std::unique_ptr<TSimProcess>> Sims;
    QStringList Ports;  // of the stations, one for each simulator
    std::unique_ptr<TBoardWindow> Window;
    QByteArray Image;
    QTemporaryDir mDir;
};
