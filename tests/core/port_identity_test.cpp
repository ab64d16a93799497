// SPDX-License-Identifier: Apache-2.0
// Port names: which device a name stands for, and the names offered for a port, stable ones
// first so that a station is bound to its adapter.
#include "core/station/port_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "support/named_case.h"

namespace {

struct TOfferCase {
    std::string Name;
    QStringList Ports;
    QList<TStableName> Stable;
    QStringList Offered;
};

class Offered : public ::testing::TestWithParam<TOfferCase> {};

const QString kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZQ1-if00-port0";
const QString kByPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.3:1.0-port0";

TEST_P(Offered, PutsEachPortsStableNamesBeforeIt) {
    EXPECT_EQ(OfferedPorts(GetParam().Ports, GetParam().Stable, PortPath), GetParam().Offered);
}

INSTANTIATE_TEST_SUITE_P(
    , Offered,
    ::testing::Values(
        TOfferCase{"NoStableNames", {"ttyS0", "ttyUSB0"}, {}, {"ttyS0", "ttyUSB0"}},
        TOfferCase{"ByIdThenByPathThenTheNumber",
                   {"ttyS0", "ttyUSB0"},
                   {{kById, "/dev/ttyUSB0"}, {kByPath, "/dev/ttyUSB0"}},
                   {"ttyS0", kById, kByPath, "ttyUSB0"}},
        TOfferCase{"EachAdapterItsOwn",
                   {"ttyUSB0", "ttyUSB1"},
                   {{kById, "/dev/ttyUSB1"}},
                   {"ttyUSB0", kById, "ttyUSB1"}},
        TOfferCase{
            "ARegisteredPath", {"/dev/pts/4"}, {{kById, "/dev/pts/4"}}, {kById, "/dev/pts/4"}},
        TOfferCase{"ALinkToAPortNotListed", {"ttyUSB0"}, {{kById, "/dev/ttyUSB9"}}, {"ttyUSB0"}}),
    RowName());

struct TPathCase {
    std::string Name;
    QString Port;
    QString Path;
};

class PortPathOf : public ::testing::TestWithParam<TPathCase> {};

// As the serial port finds it: a path that does not start at the root is still a path.
TEST_P(PortPathOf, IsUnderDevForAPlatformNameOnly) {
    EXPECT_EQ(PortPath(GetParam().Port), GetParam().Path);
}

INSTANTIATE_TEST_SUITE_P(, PortPathOf,
                         ::testing::Values(TPathCase{"PlatformName", "ttyUSB0", "/dev/ttyUSB0"},
                                           TPathCase{"Absolute", "/tmp/jig1", "/tmp/jig1"},
                                           TPathCase{"Relative", "./jig1", "./jig1"},
                                           TPathCase{"Parent", "../jig1", "../jig1"}),
                         RowName());

TEST(PortIdentity, ResolvesLinksAndPlatformNames) {
    QTemporaryDir dir;
    const QString link = dir.filePath("by-id-adapter");
    ASSERT_EQ(::symlink("/dev/null", qPrintable(link)), 0);
    EXPECT_EQ(PortIdentity(link), "/dev/null");
    EXPECT_EQ(PortIdentity("null"), "/dev/null");
    EXPECT_EQ(PortIdentity("/dev/null"), "/dev/null");
    // A link whose adapter is away stands for itself.
    const QString dangling = dir.filePath("gone");
    ASSERT_EQ(::symlink(qPrintable(dir.filePath("nothing")), qPrintable(dangling)), 0);
    EXPECT_EQ(PortIdentity(dangling), dangling);
}

}  // namespace
