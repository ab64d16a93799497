// SPDX-License-Identifier: Apache-2.0
#include "support/run_fixture.h"

#include <QPushButton>

void TRunTest::SetUp() {
    TWindowTest::SetUp();
    // The pseudo-terminal's path is registered before the window is made, and the port is opened
    // on it afterwards.
    RegisterPort(mDevice.Path());
    CreateWindow();
    OpenPort(mDevice.Path());
}

void TRunTest::ClickUpdate() {
    mForm->cxBtn_UpdateFirmWare->click();
}

void TRunTest::RunUpdate(TScript& script, int timeoutMs) {
    // If a step misses the deadline, clicking stop ends the long-running update click, so the test
    // does not hang.
    script.Run([this] { ClickUpdate(); }, timeoutMs, [this] { mForm->cxButton_Stop->click(); });
    EXPECT_EQ(script.Failure, "") << "step not reached";
}

QList<qsizetype> TRunTest::StopFrameOffsets() const {
    QList<qsizetype> offsets;
    const QByteArray frame = StopFrameBytes();
    // Matches never overlap: each search resumes after the whole frame found before it.
    for (qsizetype at = mDevice.Received.indexOf(frame); at >= 0;
         at = mDevice.Received.indexOf(frame, at + frame.size()))
        offsets.append(at);
    return offsets;
}

QByteArray StopFrameBytes() {
    // 2060 bytes: two 0xF2 bytes, 2056 zero bytes, then CR LF.
    return QByteArray("\xF2\xF2", 2) + QByteArray(2056, '\0') + QByteArray("\x0D\x0A", 2);
}
