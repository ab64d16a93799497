// SPDX-License-Identifier: Apache-2.0
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "support/run_fixture.h"

namespace {

// Adds nothing to TRunTest; the tests here use its device, its form and its helpers, such as
// Recorder, LogLines, RunUpdate and ClickUpdate.
class Production : public TRunTest {};

}  // namespace

TEST_F(Production, PortClosedShowsTheMessageAndChangesNothing) {
    // The click leaves the port closed. The update click must then stop at the message: the button
    // keeps its idle caption, the log keeps only its start line, and after 50 ms of events the
    // device has received nothing.
    mForm->btnSwitch->click();
    mDevice.Listen();
    ClickUpdate();
    EXPECT_EQ(Recorder().Messages, QStringList{"Please Open Port First!"});
    EXPECT_EQ(mForm->cxBtn_UpdateFirmWare->text(), "UpdateFirmWare");
    EXPECT_EQ(LogLines(), QStringList{"Please open firmware."});
    RunEventsFor(50);
    EXPECT_TRUE(mDevice.Received.isEmpty());
}

TEST_F(Production, WithoutAFileTheDeviceAnswersAndNothingIsBurnedUntilStopped) {
    // The device answers 0xA5 to any chunk that holds the 0x5A request, so the handshake succeeds
    // while no firmware file has been chosen.
    mDevice.Listen([this](const QByteArray& bytes) {
        if (bytes.contains('\x5A')) mDevice.Write("\xA5");
    });
    TScript script;
    script.Then(
        "reply seen", [&] { return mForm->Station->ShakeOk(); },
        [&] {
            RunEventsFor(300);  // the run waits for a burn that never comes
            // A second update click during the run acts as stop. The "Stop." log line and the two
            // stop frames show it.
            ClickUpdate();
        });
    RunUpdate(script);
    EXPECT_EQ(LogLines(),
              (QStringList{"Please open firmware.", "Waiting...", "Updating...", "Stop."}));
    // The one request, then the two stop frames: no block frame.
    const QByteArray expected = "\x5A" + StopFrameBytes() + StopFrameBytes();
    // The test waits only until enough bytes have arrived and then compares them exactly, so a
    // block frame, or any other extra byte, fails the check.
    WaitFor([&] { return mDevice.Received.size() >= expected.size(); });
    EXPECT_EQ(mDevice.Received, expected);
}

TEST_F(Production, ChoosingTheFileLogsItAndADialogCancelledChangesNothing) {
    // The answers are used in order. The first click gets a path, and the second gets an empty
    // string, which the window takes as a cancelled dialog.
    Recorder().OpenAnswers = {"/tmp/image.bin", ""};
    mForm->cxBtn_OpenFirmWare->click();
    ASSERT_EQ(Recorder().OpenDialogs.size(), 1);
    const TOpenDialogSettings shown = Recorder().OpenDialogs[0];
    EXPECT_EQ(shown.Filter, "烧录文件|*.bin");
    EXPECT_EQ(shown.DefaultExt, "bin");
    EXPECT_EQ(shown.FileName, "");
    EXPECT_EQ(mForm->edSendFile->text(), "/tmp/image.bin");
    ASSERT_EQ(LogLines().size(), 2);
    // Only the prefix is fixed. The text after the path and its space is not checked.
    EXPECT_TRUE(LogLines()[1].startsWith("Open file /tmp/image.bin "));
    mForm->cxBtn_OpenFirmWare->click();  // cancelled
    EXPECT_EQ(mForm->edSendFile->text(), "/tmp/image.bin");
    EXPECT_EQ(LogLines().size(), 2);
}

TEST_F(Production, BrowseButtonUsesTheDialogAsItStandsAndLogsNothing) {
    Recorder().OpenAnswers = {"/tmp/a.bin", "/tmp/b.bin"};
    mForm->edSendFileButtonClick(mForm->edSendFile);
    // This dialog is not the one the open button uses: its filter has no description and it has no
    // default extension.
    EXPECT_EQ(Recorder().OpenDialogs[0].Filter, "*.bin");
    EXPECT_EQ(Recorder().OpenDialogs[0].DefaultExt, "");
    EXPECT_EQ(mForm->edSendFile->text(), "/tmp/a.bin");
    mForm->edSendFileButtonClick(mForm->edSendFile);
    // The second browse starts from the file chosen the first time.
    EXPECT_EQ(Recorder().OpenDialogs[1].FileName, "/tmp/a.bin");
    EXPECT_EQ(mForm->edSendFile->text(), "/tmp/b.bin");
    EXPECT_EQ(LogLines(), QStringList{"Please open firmware."});
}

TEST_F(Production, FlowNumberButtonResetsTheCounterAndClearEmptiesTheLog) {
    mForm->Station->SetFlow(7);
    mForm->cxTextEdit_FlowNo->setText("No : 7");
    // Clicking the flow number display resets the counter and also rewrites its caption.
    mForm->cxTextEdit_FlowNo->click();
    EXPECT_EQ(mForm->Station->Flow(), 0);
    EXPECT_EQ(mForm->cxTextEdit_FlowNo->text(), "No : 0");
    mForm->Station->SetFlow(2);
    mForm->cxBtn_ResetCounter->click();
    EXPECT_EQ(mForm->Station->Flow(), 0);
    // cxButton1 empties the log memo, start line included.
    mForm->cxButton1->click();
    EXPECT_EQ(mForm->RzMemo3->toPlainText(), "");
}

TEST_F(Production, ClosingTheWindowDuringARunEndsItWithoutAStopFrame) {
    mDevice.Listen();
    TScript script;
    script.Then(
        "requests", [&] { return mDevice.Received.count('\x5A') >= 3; }, [&] { mForm->close(); });
    RunUpdate(script, 5000);
    EXPECT_FALSE(mForm->ComPort->Connected());
    // Closing ends the run with no stop frame and with no message or error box.
    EXPECT_TRUE(StopFrameOffsets().isEmpty());
    EXPECT_TRUE(Recorder().Messages.isEmpty());
    EXPECT_TRUE(Recorder().Errors.isEmpty());
}
