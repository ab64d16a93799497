// SPDX-License-Identifier: Apache-2.0
#include "core/link/capture.h"

#include <gtest/gtest.h>

namespace {

class Capture : public ::testing::Test {
  protected:
    // Each test gets a zeroed buffer and a length of 0. Tests set mLen directly to reach edge
    // positions without writing that many bytes.
    TRxCaptureBuffer mBuffer{};
    qint32 mLen = 0;
};

}  // namespace

// Starting at 40950, a 10-byte chunk would end at 40960 and is refused whole, leaving length and
// buffer unchanged. A 9-byte chunk ends at 40959 and is accepted.
TEST_F(Capture, ChunkThatWouldReachTheSizeIsDroppedWholeAndAShorterOneStillFits) {
    CaptureStart(mBuffer, mLen);
    mLen = 40950;
    EXPECT_FALSE(CaptureChunk(mBuffer, mLen, QByteArray(10, '\x85')));
    EXPECT_EQ(mLen, 40950);
    EXPECT_EQ(mBuffer[40950], 0);
    EXPECT_TRUE(CaptureChunk(mBuffer, mLen, QByteArray(9, '\x85')));
    EXPECT_EQ(mLen, 40959);
    EXPECT_EQ(mBuffer[40958], 0x85);
}

TEST_F(Capture, SwitchedOffValuesCaptureNothing) {
    // Both off markers are length values at which capture is switched off. A chunk must neither be
    // stored nor move the length away from the marker.
    for (qint32 off : {kCaptureOffAfterRun, kCaptureOffAtShow}) {
        mLen = off;
        EXPECT_FALSE(CaptureChunk(mBuffer, mLen, "\x85"));
        EXPECT_EQ(mLen, off);
    }
}

// A 64 KiB chunk added to the off marker must not wrap around into a valid length and start
// storing.
TEST_F(Capture, HugeChunkOnSwitchedOffCaptureDoesNotWrapIntoRange) {
    mLen = kCaptureOffAtShow;
    QByteArray big(64 * 1024, 'x');
    EXPECT_FALSE(CaptureChunk(mBuffer, mLen, big));
    EXPECT_EQ(mLen, kCaptureOffAtShow);
}

// Start resets the length to 0 and zeroes the whole buffer, checked at the first and last bytes.
TEST_F(Capture, StartClearsTheBuffer) {
    mBuffer.fill(0x85);
    mLen = 100;
    CaptureStart(mBuffer, mLen);
    EXPECT_EQ(mLen, 0);
    EXPECT_EQ(mBuffer[0], 0);
    EXPECT_EQ(mBuffer[RxCaptureSize - 1], 0);
}

TEST_F(Capture, ScanLooksAtEachCapturedByteOnce) {
    CaptureStart(mBuffer, mLen);
    qint32 scan = 0;
    CaptureChunk(mBuffer, mLen, "\x01\xA5\x02\xA5");
    // The scan runs from its position up to the length and then moves to the length. It answers
    // only whether the byte occurs at least once, so two 0xA5 bytes give a single true.
    EXPECT_TRUE(CaptureScan(mBuffer, mLen, scan, 0xA5));  // two replies count as one
    EXPECT_EQ(scan, 4);
    EXPECT_FALSE(CaptureScan(mBuffer, mLen, scan, 0xA5));  // already seen
    CaptureChunk(mBuffer, mLen, QByteArray("\x00\x85", 2));
    // The new bytes 0x00 and 0x85 are scanned once and hold no 0xA5, but the position still
    // advances to 6.
    EXPECT_FALSE(CaptureScan(mBuffer, mLen, scan, 0xA5));
    EXPECT_EQ(scan, 6);
}

TEST_F(Capture, ScanOfSwitchedOffCaptureStaysInsideTheBuffer) {
    mBuffer.fill(0);
    mBuffer[RxCaptureSize - 1] = 0x85;
    // With the length at an off marker and the scan at the last byte, the scan reads only inside
    // the buffer. It finds the 0x85 there, then sets the position to the marker, so a repeat scan
    // finds nothing.
    qint32 scan = RxCaptureSize - 1;
    EXPECT_TRUE(CaptureScan(mBuffer, kCaptureOffAfterRun, scan, 0x85));
    EXPECT_EQ(scan, kCaptureOffAfterRun);
    EXPECT_FALSE(CaptureScan(mBuffer, kCaptureOffAfterRun, scan, 0x85));
}
