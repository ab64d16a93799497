// SPDX-License-Identifier: Apache-2.0
// One station's hold on a serial line keeps every other out, whatever name it uses, and goes
// with the station.
#include <gtest/gtest.h>

#include <cerrno>

#include "child_process.h"
#include "core/platform/serial_line.h"
#include "scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

constexpr int kWaitMs = 60000;

// A serial line of the test's own under two names: a pseudo-terminal and a link to it in
// the test's folder on POSIX; a COM port number no other test uses, spelt two ways, on
// Windows (the claim does not open the device there, so the port need not exist).
class TTwoNames {
  public:
    explicit TTwoNames(const TScratch& scratch, int number) {
#ifdef _WIN32
        (void)scratch;
        mFirst = "COM" + std::to_string(number);
        mSecond = "\\\\.\\com" + std::to_string(number);
#else
        (void)number;
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(mMaster);
        unlockpt(mMaster);
        mFirst = ptsname(mMaster);
        mSecond = scratch.Path("adapter");
        symlink(mFirst.c_str(), mSecond.c_str());
#endif
    }
    ~TTwoNames() {
#ifndef _WIN32
        close(mMaster);
#endif
    }
    const std::string& First() const {
        return mFirst;
    }
    const std::string& Second() const {
        return mSecond;
    }

  private:
    int mMaster = -1;
    std::string mFirst, mSecond;
};

}  // namespace

TEST(LineClaim, ASecondClaimByAnotherNameIsBusyUntilTheFirstGoes) {
    TScratch scratch;
    const TTwoNames port(scratch, 241);
    int error = 0;
    auto first = TLineClaim::Take(port.First(), &error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(TLineClaim::Take(port.Second(), &error));
    EXPECT_EQ(error, EBUSY);
    first.reset();
    EXPECT_TRUE(TLineClaim::Take(port.Second(), &error)) << error;
}

TEST(LineClaim, AClaimOfAKilledProcessGoesWithIt) {
    TScratch scratch;
    const TTwoNames port(scratch, 242);
    const std::string ready = scratch.Path("ready");
    TChildProcess holder("claim-port", {port.First(), ready});
    ASSERT_TRUE(WaitFor([&] { return !FileText(ready).empty(); }, kWaitMs));
    ASSERT_EQ(FileText(ready), "claimed");
    int error = 0;
    EXPECT_FALSE(TLineClaim::Take(port.Second(), &error));
    EXPECT_EQ(error, EBUSY);

    holder.Kill();
    ASSERT_TRUE(holder.Wait(kWaitMs));
    EXPECT_TRUE(TLineClaim::Take(port.Second(), &error)) << error;
}

struct TPortName {
    const char* Name;
    const char* Given;
    const char* Device;
};

TEST(PortDevicePath, NamesAsTheSystemSpellsThem) {
#ifdef _WIN32
    const TPortName cases[] = {
        {"ComPort", "COM3", "\\\\.\\COM3"},
        {"TwoDigitComPort", "COM12", "\\\\.\\COM12"},
        {"DeviceNamespace", "\\\\.\\COM12", "\\\\.\\COM12"},
        {"OtherDriver", "CNCA0", "\\\\.\\CNCA0"},
    };
#else
    const TPortName cases[] = {
        {"PlatformName", "ttyUSB0", "/dev/ttyUSB0"},
        {"AbsolutePath", "/dev/serial/by-id/usb-FTDI-if00", "/dev/serial/by-id/usb-FTDI-if00"},
        {"RelativePath", "./pts", "./pts"},
        {"ParentPath", "../pts", "../pts"},
    };
#endif
    for (const TPortName& c : cases) EXPECT_EQ(PortDevicePath(c.Given), c.Device) << c.Name;
}

TEST(PortPresent, TellsADeviceThereFromOneThatIsNot) {
    TScratch scratch;
#ifdef _WIN32
    EXPECT_TRUE(PortPresent("\\\\.\\NUL"));
    EXPECT_TRUE(PortPresent("NUL"));
    EXPECT_FALSE(PortPresent("\\\\.\\COM243"));
#else
    const TTwoNames port(scratch, 243);
    EXPECT_TRUE(PortPresent(port.First()));
    EXPECT_TRUE(PortPresent(port.Second()));
    EXPECT_FALSE(PortPresent(scratch.Path("ttyGone")));
#endif
}

#ifndef _WIN32
TEST(LineClaim, AMissingDeviceIsNoSuchFile) {
    TScratch scratch;
    int error = 0;
    EXPECT_FALSE(TLineClaim::Take(scratch.Path("ttyGone"), &error));
    EXPECT_EQ(error, ENOENT);
}
#endif
