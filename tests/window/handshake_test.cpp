// SPDX-License-Identifier: Apache-2.0
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/named_case.h"
#include "support/run_fixture.h"
#include "window/widgets/progress_bar.h"

namespace {

// Fixture for runs whose simulated device is mDevice. Its Received buffer holds every byte the
// window has sent.
class Handshake : public TRunTest {
  protected:
    // Counts every request byte anywhere in Received, including any that fall inside stop frames.
    int Requests() const { return int(mDevice.Received.count('\x5A')); }
    // Requests and stop frames only: no frame may carry the request byte before the stop.
    int RequestsBeforeStop() const {
        const QList<qsizetype> stops = StopFrameOffsets();
        // left(-1) returns the whole buffer, so with no stop frame every byte is counted.
        return int(mDevice.Received.left(stops.isEmpty() ? -1 : stops.first()).count('\x5A'));
    }
};

}  // namespace

struct TAnswerCase {
    const char* Name;
    // The count only grows, so the answer is written at most once, in the first callback that sees
    // exactly this many requests.
    int OnRequest;  // the device answers when this request arrives
    QByteArray Answer;
    QStringList Log;  // after the start line, the stop included
};

class HandshakeAnswered : public Handshake, public ::testing::WithParamInterface<TAnswerCase> {};

// After ShakeOk the test clicks update, which stops the run. RequestsBeforeStop then shows that no
// request went out after the reply was seen.
TEST_P(HandshakeAnswered, TheRequestsStopAtTheReplyAndTheLogShowsThePasses) {
    mDevice.Listen([this](const QByteArray&) {
        if (Requests() == GetParam().OnRequest) mDevice.Write(GetParam().Answer);
    });
    TScript script;
    script.Then(
        "reply seen", [&] { return mForm->Station->ShakeOk(); }, [&] { ClickUpdate(); });
    RunUpdate(script);
    EXPECT_EQ(RequestsBeforeStop(), GetParam().OnRequest);
    EXPECT_EQ(LogLines().mid(1), GetParam().Log);
    EXPECT_EQ(mForm->Memo1->toPlainText(), "");
    // The window's capture length is expected to be 0xFFFF after a handshake that was answered.
    EXPECT_EQ(mForm->Station->CaptureLength(), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeAnswered,
    ::testing::Values(
        TAnswerCase{"FirstRequest", 1, "\xA5", {"Waiting...", "Updating...", "Stop."}},
        // "Waiting..." on passes 1 and 100.
        TAnswerCase{"Pass150", 150, "\xA5", {"Waiting...", "Waiting...", "Updating...", "Stop."}},
        TAnswerCase{"AmongOtherBytes",
                    3,
                    QByteArray("\x01\x02\xA5\x85\x00", 5),
                    {"Waiting...", "Updating...", "Stop."}}),
    RowName());

// The byte is delivered and counted in RxCount before the run starts. The handshake must not take
// it as a reply, so no "Updating..." is logged even after ten requests.
TEST_F(Handshake, ReplyBeforeTheHandshakeStartedIsNeverSeen) {
    mDevice.Write("\xA5");
    ASSERT_TRUE(WaitFor([&] { return mForm->RxCount == 1; }));
    mDevice.Listen();
    TScript script;
    script.Then(
        "some requests", [&] { return Requests() >= 10; }, [&] { ClickUpdate(); });
    RunUpdate(script);
    EXPECT_FALSE(LogHas("Updating..."));
    EXPECT_FALSE(mForm->Station->ShakeOk());
}

TEST_F(Handshake, StopSendsTwoStopFramesAtLeast200MsApartAndEndsTheRun) {
    mDevice.Listen();
    TScript script;
    script
        .Then(
            "a few requests", [&] { return Requests() >= 5; }, [&] { ClickUpdate(); })
        .Then("second stop frame", [&] { return StopFrameOffsets().size() == 2; });
    RunUpdate(script);
    const QList<qsizetype> stops = StopFrameOffsets();
    ASSERT_EQ(stops.size(), 2);
    // Nothing but requests before the first stop frame, nothing after the second.
    EXPECT_EQ(mDevice.Received.left(stops[0]), QByteArray(stops[0], '\x5A'));
    // Each stop frame is 2060 bytes. With N requests, the first frame starts at N, the second at N
    // + 2060, and the buffer ends at N + 4120.
    EXPECT_EQ(stops[1], stops[0] + 2060);
    EXPECT_EQ(mDevice.Received.size(), stops[1] + 2060);
    // The gap is measured from the last byte of the first frame to the first byte of the second.
    const qint64 apart = mDevice.ArrivalMs(stops[1]) - mDevice.ArrivalMs(stops[0] + 2059);
    EXPECT_GE(apart, 195);  // arrival times of the pty's reads, so allow their jitter
    EXPECT_EQ(mForm->cxBtn_UpdateFirmWare->text(), "UpdateFirmWare");
    EXPECT_EQ(mForm->RzProgressBar->PartsComplete(), 0);
    EXPECT_TRUE(mForm->Station->StopRequested());
    // Everything the window sent: N request bytes plus two stop frames.
    EXPECT_EQ(mForm->TxCount, stops[0] + 2 * 2060);
    EXPECT_EQ(LogLines().last(), "Stop.");
    EXPECT_EQ(LogLines().count("Waiting..."), 1);
}

// Closing the port through its button makes the next request fail. That failure shows the message
// box exactly once, and the run keeps going until update is clicked again.
TEST_F(Handshake, PortClosedDuringTheHandshakeShowsTheSendMessageOnceAndWaitsForStop) {
    mDevice.Listen();
    TScript script;
    script
        .Then(
            "requests", [&] { return Requests() >= 3; }, [&] { mForm->btnSwitch->click(); })
        .Then("send failed", [&] { return Recorder().Messages.size() == 1; })
        .Then(
            "still running", [&] { return mForm->cxBtn_UpdateFirmWare->text() == "StopUpdate"; },
            [&] { ClickUpdate(); });
    RunUpdate(script);
    EXPECT_EQ(Recorder().Messages, QStringList{"没有打开的串口！"});
    // The stop frame cannot go out either; only that stop path ends.
    EXPECT_EQ(Recorder().Errors, QStringList{"Port Not Open."});
    EXPECT_EQ(LogLines().last(), "Stop.");
    EXPECT_EQ(mForm->cxBtn_UpdateFirmWare->text(), "UpdateFirmWare");
    EXPECT_TRUE(StopFrameOffsets().isEmpty());
}
