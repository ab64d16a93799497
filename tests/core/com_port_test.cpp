// SPDX-License-Identifier: Apache-2.0
#include "core/link/com_port.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <thread>

#include "support/named_case.h"
#include "support/pty_pair.h"

namespace {

class ComPortOnPty : public ::testing::Test {
  protected:
    // Points the port at the pseudo-terminal's path. The receive handler reads exactly the count
    // it is given and records both the count and the bytes. mInWrite lets a test catch the handler
    // being called during WriteBytes.
    void SetUp() override {
        TComSettings s = mPort.Settings();
        s.Port = mDevice.Path();
        mPort.SetSettings(s);
        mPort.OnRxChar = [this](TComPort*, int count) {
            EXPECT_FALSE(mInWrite) << "receive event delivered inside a write";
            mCounts.append(count);
            mReceived += mPort.ReadBytes(count);
        };
    }
    // The handlers may capture a test's locals; none may run from the port's destructor.
    void TearDown() override {
        mPort.OnAfterOpen = nullptr;
        mPort.OnAfterClose = nullptr;
    }

    TPtyPair mDevice;
    TComPort mPort;
    QList<int> mCounts;
    QByteArray mReceived;
    bool mInWrite = false;
};

}  // namespace

// The defaults of a new port: COM1 at 57600 baud, 8 data bits, no parity, one stop bit, no flow
// control, closed.
TEST(ComPort, StartsWithTheDesignSettings) {
    TComPort port;
    const TComSettings& s = port.Settings();
    EXPECT_EQ(s.Port, "COM1");
    EXPECT_EQ(BaudRateValue(s), 57600);
    EXPECT_EQ(s.DataBits, TDataBits::dbEight);
    EXPECT_EQ(s.Parity, TParityBits::prNone);
    EXPECT_EQ(s.StopBits, TStopBits::sbOneStopBit);
    EXPECT_EQ(FlowControlText(s.FlowControl), "None");
    EXPECT_FALSE(port.Connected());
}

TEST(ComPort, OpeningAMissingPortRaisesUnableToOpen) {
    TComPort port;
    TComSettings s = port.Settings();
    s.Port = "/dev/vardo-no-such-port";
    port.SetSettings(s);
    try {
        port.SetConnected(true);
        FAIL() << "opened a missing port";
    } catch (const EComPort& e) {
        // The message carries the system error number from the failed open.
        EXPECT_STREQ(e.what(), "Unable to open com port (Error: 2)");
    }
    EXPECT_FALSE(port.Connected());
}

TEST(ComPort, IoOnAClosedPortRaisesPortNotOpen) {
    TComPort port;
    TWriteRequest request;
    // Writing, starting a write and reading each raise while the port is closed.
    EXPECT_THROW(port.WriteBytes("x", 1), EComPort);
    EXPECT_THROW(port.BeginWrite("x", request), EComPort);
    EXPECT_THROW(port.ReadBytes(1), EComPort);
    try {
        port.WriteBytes("x", 1);
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Port Not Open");
    }
}

TEST_F(ComPortOnPty, OpenAndCloseRaiseTheirEvents) {
    QStringList events;
    mPort.OnAfterOpen = [&] { events << "open"; };
    mPort.OnAfterClose = [&] { events << "close"; };
    mPort.SetConnected(true);
    EXPECT_TRUE(mPort.Connected());
    // Opening an already open port changes nothing, so the event list holds one "open" and one
    // "close".
    mPort.SetConnected(true);  // no change, no event
    mPort.SetConnected(false);
    EXPECT_FALSE(mPort.Connected());
    EXPECT_EQ(events, (QStringList{"open", "close"}));
}

TEST_F(ComPortOnPty, BytesGoBothWaysAndEachEventCountsWhatIsWaiting) {
    mPort.SetConnected(true);
    EXPECT_EQ(mPort.WriteBytes("\xF0\x00\x0D", 3), 3);
    EXPECT_EQ(mDevice.Read(3, 2000), QByteArray("\xF0\x00\x0D", 3));

    mDevice.Write("abcd");
    // Bytes may arrive in several events, so the test only checks that every count is positive and
    // that the counts add up to the 10 bytes sent.
    ASSERT_TRUE(WaitFor([&] { return mReceived.size() == 4; }));
    mDevice.Write("efghij");
    ASSERT_TRUE(WaitFor([&] { return mReceived.size() == 10; }));
    EXPECT_EQ(mReceived, "abcdefghij");
    int total = 0;
    for (int c : mCounts) {
        EXPECT_GT(c, 0);
        total += c;
    }
    EXPECT_EQ(total, 10);
}

TEST_F(ComPortOnPty, NoReceiveEventInsideAWriteEvenWhenTheDeviceSendsDuringIt) {
    mPort.SetConnected(true);
    // "early" is already waiting before the write begins, so a receive event would be due during
    // it.
    mDevice.Write("early");
    // The device answers while the tool is still writing a large block.
    std::thread device([&] {
        // The device thread reads the whole block before replying, so its "reply" arrives while or
        // just after WriteBytes runs.
        QByteArray got = mDevice.Read(20000, 5000);
        mDevice.Write("reply");
        EXPECT_EQ(got.size(), 20000);
    });
    mInWrite = true;
    QByteArray block(20000, '\x55');
    mPort.WriteBytes(block.constData(), block.size());
    mInWrite = false;
    device.join();
    ASSERT_TRUE(WaitFor([&] { return mReceived.endsWith("reply"); }));
    // Both the bytes waiting before the write and the reply sent during it arrive in order, after
    // the write.
    EXPECT_EQ(mReceived, "earlyreply");
}

TEST(ComPort, EmptyWriteOnAClosedPortIsNoError) {
    TComPort port;
    TWriteRequest request;
    // An empty write is accepted even on a closed port and completes with 0 bytes.
    EXPECT_NO_THROW(port.BeginWrite(QByteArray(), request));
    EXPECT_EQ(port.WaitWrite(request), 0);
}

TEST_F(ComPortOnPty, EmptyWriteStartsNothingAndWaitReturnsAtOnce) {
    mPort.SetConnected(true);
    TWriteRequest request;
    mPort.BeginWrite(QByteArray(), request);
    EXPECT_EQ(mPort.WaitWrite(request), 0);
    // Nothing reaches the device within 100 ms of an empty write.
    EXPECT_TRUE(mDevice.Read(1, 100).isEmpty());
}

TEST_F(ComPortOnPty, WriteToAVanishedDeviceRaises) {
    mPort.SetConnected(true);
    mDevice.CloseDevice();
    EXPECT_THROW(mPort.WriteBytes("\x5A", 1), EComPort);
    // ForceClosed is set before disconnecting from a device that is already gone.
    mPort.ForceClosed = true;
    mPort.SetConnected(false);
    EXPECT_FALSE(mPort.Connected());
}

TEST_F(ComPortOnPty, VanishedDeviceClosesThePortInsteadOfSpinningOnIt) {
    int closes = 0;
    mPort.OnAfterClose = [&] { ++closes; };
    mPort.SetConnected(true);
    mDevice.CloseDevice();
    // The port notices the vanished device by itself, closes, and raises OnAfterClose exactly
    // once.
    ASSERT_TRUE(WaitFor([&] { return !mPort.Connected(); }));
    EXPECT_EQ(closes, 1);
    EXPECT_LE(IdleTurns(300, 50), 30);  // idle now, not spinning on the dead device
    EXPECT_THROW(mPort.WriteBytes("x", 1), EComPort);
}

TEST_F(ComPortOnPty, ErrorEscapingTheReceiveHandlerEndsDeliveryUntilReopened) {
    int events = 0;
    QStringList failures;
    // Every receive event throws, to show how the port handles an error that escapes the handler.
    mPort.OnRxChar = [&](TComPort*, int) {
        ++events;
        throw EComPort(ComError::ReadFailed);
    };
    mPort.OnRxCharFailed = [&](const QString& message) { failures << message; };
    mPort.SetConnected(true);
    mDevice.Write("a");
    ASSERT_TRUE(WaitFor([&] { return events == 1; }));
    // The error's message goes to OnRxCharFailed once, and delivery then stops: "b" raises no
    // event within 300 ms.
    EXPECT_EQ(failures, QStringList{"Unable to read from com port"});
    mDevice.Write("b");
    EXPECT_FALSE(WaitFor([&] { return events > 1; }, 300));
    EXPECT_EQ(failures.size(), 1);
    mPort.SetConnected(false);
    // Closing and reopening restores delivery, so "c" brings the second event.
    mPort.SetConnected(true);
    mDevice.Write("c");
    EXPECT_TRUE(WaitFor([&] { return events == 2; }));
}

TEST_F(ComPortOnPty, DiscardInputDropsWaitingBytes) {
    // With no receive handler, incoming bytes stay queued in the port. RunEventsFor gives them
    // time to arrive before the discard.
    mPort.OnRxChar = nullptr;
    mPort.SetConnected(true);
    mDevice.Write("junk");
    RunEventsFor(100);
    mPort.DiscardInput();
    EXPECT_TRUE(mPort.ReadBytes(10).isEmpty());
}

// Changing the port name while open closes the old line and opens the new one, raising close then
// open. Later writes reach the new device.
TEST_F(ComPortOnPty, NewPortNameWhileOpenClosesAndReopens) {
    TPtyPair other;
    QStringList events;
    mPort.OnAfterOpen = [&] { events << "open"; };
    mPort.OnAfterClose = [&] { events << "close"; };
    mPort.SetConnected(true);
    TComSettings s = mPort.Settings();
    s.Port = other.Path();
    mPort.SetSettings(s);
    EXPECT_TRUE(mPort.Connected());
    EXPECT_EQ(events, (QStringList{"open", "close", "open"}));
    mPort.WriteBytes("z", 1);
    EXPECT_EQ(other.Read(1, 2000), "z");
}

namespace {

struct TSecondNameCase {
    const char* Name;
    bool ThroughALink;  // else the device's own path
};

class ComPortSecondName : public ::testing::TestWithParam<TSecondNameCase> {};

// A distinct custom rate per port shows through the line's speed which port last configured it.
void UseLine(TComPort& port, const QString& name, int baud) {
    TComSettings s = port.Settings();
    s.Port = name;
    s.BaudRate = brCustom;
    s.CustomBaudRate = baud;
    port.SetSettings(s);
}

}  // namespace

// Two stations writing to one device interleave their frames; the second is refused before
// it touches the line, and has it once the first lets go.
TEST_P(ComPortSecondName, CannotOpenALineInUseNorChangeItsSettings) {
    TPtyPair device;
    QTemporaryDir dir;
    const QString link = dir.filePath("adapter");
    ASSERT_EQ(::symlink(qPrintable(device.Path()), qPrintable(link)), 0);
    TComPort first, second;
    UseLine(first, device.Path(), 57600);
    // The first port opens the line at 57600 baud.
    first.SetConnected(true);
    // When opened through the symlink the second port is still refused, so the refusal holds for
    // the device and not just one path name.
    UseLine(second, GetParam().ThroughALink ? link : device.Path(), 9600);
    try {
        second.SetConnected(true);
        FAIL() << "a second port opened the line";
    } catch (const EComPort& e) {
        // The second open fails with EBUSY (16). The line keeps 57600 and its exclusive flag, so
        // the refused port applied none of its settings.
        EXPECT_EQ(e.SystemError(), EBUSY);
        EXPECT_STREQ(e.what(), "Unable to open com port (Error: 16)");
    }
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(device.OutputSpeed(), unsigned(B57600));
    EXPECT_TRUE(device.Exclusive());
    first.WriteBytes("a", 1);
    EXPECT_EQ(device.Read(1, 2000), "a");

    first.SetConnected(false);
    // Once the first port closes, the second opens the same line and applies its 9600 baud.
    second.SetConnected(true);
    EXPECT_TRUE(second.Connected());
    EXPECT_EQ(device.OutputSpeed(), unsigned(B9600));
}

INSTANTIATE_TEST_SUITE_P(, ComPortSecondName,
                         ::testing::Values(TSecondNameCase{"ByTheSamePath", false},
                                           TSecondNameCase{"ThroughALink", true}),
                         RowName());
