// SPDX-License-Identifier: Apache-2.0
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/named_case.h"
#include "support/pty_pair.h"
#include "support/window_fixture.h"
#include "window/widgets/hex_view.h"
#include "window/widgets/paced_text.h"

namespace {

// SetUp registers the pseudo-terminal's path before it creates the window, and then opens that
// path. Each test therefore starts with the port connected, as the closed-port test shows when it
// has to click btnSwitch first.
class Terminal : public TWindowTest {
  protected:
    void SetUp() override {
        TWindowTest::SetUp();
        RegisterPort(mDevice.Path());
        CreateWindow();
        OpenPort(mDevice.Path());
    }

    // The far end of the link. Tests write to it to make the window receive bytes, and read from
    // it to see what the window sent.
    TPtyPair mDevice;
};

}  // namespace

TEST_F(Terminal, ReceivedChunksAreCountedShownAndNotCapturedWhileCaptureIsOff) {
    TFrmMain& f = *mForm;
    mDevice.Write("abcd");
    // RxCount counts bytes, not chunks: 4 after "abcd", then 4 + 6 = 10.
    ASSERT_TRUE(WaitFor([&] { return f.RxCount == 4; }));
    EXPECT_TRUE(WaitFor([&] { return f.edRx->text() == "Rx:4"; })) << f.edRx->text().toStdString();
    mDevice.Write("efghij");
    ASSERT_TRUE(WaitFor([&] { return f.RxCount == 10; }));
    // A count that follows soon after shows once the counter's pause is over.
    EXPECT_TRUE(WaitFor([&] { return f.edRx->text() == "Rx:10"; })) << f.edRx->text().toStdString();
    // The hex view holds the received bytes in the order they came, across both chunks.
    EXPECT_EQ(f.MPHexEditorEx1->Data().Mid(0, 10), "abcdefghij");
    // The capture length stays at 0xFFFFFF, its starting value, so no byte was captured.
    EXPECT_EQ(f.Station->CaptureLength(), 0xFFFFFF);
}

TEST_F(Terminal, CaptureTakesChunksThatFitAndDropsOneThatWouldFillIt) {
    TFrmMain& f = *mForm;
    // From 40950, a 10-byte chunk would reach 40960 and is dropped whole, so the length stays at
    // 40950. A 9-byte chunk gives 40959 and is kept, and its last byte lands at index 40958.
    f.Station->SetCaptureLength(40950);
    mDevice.Write(QByteArray(10, '\x85'));
    ASSERT_TRUE(WaitFor([&] { return f.RxCount == 10; }));
    EXPECT_EQ(f.Station->CaptureLength(), 40950);
    mDevice.Write(QByteArray(9, '\x85'));
    ASSERT_TRUE(WaitFor([&] { return f.RxCount == 19; }));
    EXPECT_EQ(f.Station->CaptureLength(), 40959);
    EXPECT_EQ(f.Station->CaptureBuffer()[40958], 0x85);
}

// The counters change as fast as bytes go; they show at a pace a person reads, and always
// end on the latest count.
TEST_F(Terminal, TheTxCounterShowsTheFirstCountAtOnceAndTheLatestAfterAPause) {
    TFrmMain& f = *mForm;
    int shown = 0;
    QObject::connect(f.edTx, &QLineEdit::textChanged, [&] { ++shown; });
    f.Memo1->setPlainText("5A");
    f.cbsendHex->setChecked(true);
    QElapsedTimer sending;
    sending.start();
    // The first count is shown at once, with no pause.
    ASSERT_TRUE(f.SendMemo());
    EXPECT_EQ(f.edTx->text(), "Tx:1");
    // 49 more sends follow quickly, for 50 bytes in all.
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(f.SendMemo());
    const qint64 sentMs = sending.elapsed();
    EXPECT_TRUE(WaitFor([&] { return f.edTx->text() == "Tx:50"; }));
    // One showing for each pause the sends took, at most, and the first and last of them.
    EXPECT_LE(shown, 2 + int(sentMs / TPacedText::kShowEveryMs)) << sentMs << " ms";
    // After two more pauses the text is still "Tx:50", so no late update overwrites the latest
    // count.
    RunEventsFor(2 * TPacedText::kShowEveryMs);
    EXPECT_EQ(f.edTx->text(), "Tx:50");
    f.Button5->click();  // a reset shows at once
    EXPECT_EQ(f.edTx->text(), "Tx:0");
}

TEST_F(Terminal, ClearEmptiesOnlyTheHexView) {
    TFrmMain& f = *mForm;
    // A length of 0 turns capture on. The test then checks that Btn_Clear leaves both the capture
    // and the Rx count alone.
    f.Station->SetCaptureLength(0);
    mDevice.Write("xyz");
    ASSERT_TRUE(WaitFor([&] { return f.RxCount == 3; }));
    f.Btn_Clear->click();
    EXPECT_EQ(f.MPHexEditorEx1->Data().Size(), 0);
    EXPECT_EQ(f.edRx->text(), "Rx:3");
    EXPECT_EQ(f.Station->CaptureLength(), 3);
    EXPECT_EQ(f.Station->CaptureBuffer()[0], 'x');
}

// Name becomes the row name. Memo is the text typed, Hex is the state of the hex check box, and
// Wire is the exact bytes expected on the port.
struct TSendCase {
    const char* Name;
    QString Memo;
    bool Hex;
    QByteArray Wire;
};

class TerminalSends : public Terminal, public ::testing::WithParamInterface<TSendCase> {};

TEST_P(TerminalSends, TheMemoAsHexOrRaw) {
    TFrmMain& f = *mForm;
    f.Memo1->setPlainText(GetParam().Memo);
    f.cbsendHex->setChecked(GetParam().Hex);
    EXPECT_TRUE(f.SendMemo());
    // The bytes are compared as spaced hex, so a failure prints readable bytes.
    EXPECT_EQ(mDevice.ReadAll().toHex(' '), GetParam().Wire.toHex(' '));
    // Both the count and its caption follow the number of bytes sent. For the Empty row that is 0,
    // and the send still succeeds.
    EXPECT_EQ(f.TxCount, GetParam().Wire.size());
    EXPECT_EQ(f.edTx->text(), "Tx:" + QString::number(GetParam().Wire.size()));
    EXPECT_TRUE(Recorder().Messages.isEmpty());
}

// Odd digit counts end in a lone nibble: "ABC" gives AB 0C. "0x1F" gives two bytes, 00 1F. The
// trailing line break in "5A\n" sends nothing extra.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalSends,
                         ::testing::Values(TSendCase{"HexByte", "5A", true, "\x5A"},
                                           TSendCase{"RawText", "5A", false, "\x35\x41"},
                                           TSendCase{"TrailingLineBreak", "5A\n", true, "\x5A"},
                                           TSendCase{"ZeroX", "0x1F", true,
                                                     QByteArray("\x00\x1F", 2)},
                                           TSendCase{"OddDigits", "ABC", true, "\xAB\x0C"},
                                           TSendCase{"Design", "aa0d", true, "\xAA\x0D"},
                                           TSendCase{"Empty", "", true, ""}),
                         RowName());

TEST_F(Terminal, SendButtonAndRefillButton) {
    TFrmMain& f = *mForm;
    f.btnSend->click();  // the design text "aa0d"
    EXPECT_EQ(mDevice.Read(2, 2000), "\xAA\x0D");
    // Button1 leaves the memo empty.
    f.Button1->click();
    EXPECT_EQ(f.Memo1->toPlainText(), "");
}

TEST_F(Terminal, SendOnAClosedPortFailsOnceAndLeavesTheCount) {
    TFrmMain& f = *mForm;
    f.btnSwitch->click();
    ASSERT_FALSE(f.ComPort->Connected());
    // The stale values show that a failed send rewrites the caption from TxCount but does not
    // change the count.
    f.TxCount = 5;
    f.edTx->setText("stale");
    f.Memo1->setPlainText("5A");
    EXPECT_FALSE(f.SendMemo());
    EXPECT_EQ(Recorder().Messages, QStringList{"没有打开的串口！"});
    EXPECT_EQ(f.TxCount, 5);
    EXPECT_EQ(f.edTx->text(), "Tx:5");
    // The failure also leaves SendOk false.
    EXPECT_FALSE(f.SendOk);
}

TEST_F(Terminal, VanishedDeviceClosesTheLinkAndTheNextSendFails) {
    TFrmMain& f = *mForm;
    // Only the device end is closed. The window notices by itself and goes back to its closed
    // captions.
    mDevice.CloseDevice();
    ASSERT_TRUE(WaitFor([&] { return !f.ComPort->Connected(); }));
    EXPECT_EQ(f.edStatus->text(), "STATUS:COM Port Closed");
    EXPECT_EQ(f.btnSwitch->text(), "打开串口 Open Port");
    f.Memo1->setPlainText("5A");
    EXPECT_FALSE(f.SendMemo());
    EXPECT_EQ(Recorder().Messages, QStringList{"没有打开的串口！"});
}
