// SPDX-License-Identifier: Apache-2.0
#include "core/station/run_setup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/files.h"

namespace {

// Each test gets a fresh temporary directory that is deleted with the fixture; Write puts bytes
// into a file there and returns its path.
class RunSetup : public ::testing::Test {
  protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        return WriteFile(mDir.filePath(name), bytes);
    }
    QTemporaryDir mDir;
};

TEST_F(RunSetup, EveryStationOfTheRunGetsTheSameSnapshotAndRecordFileWithItsOwnSettings) {
    const QString image = Write("image.bin", QByteArray(3000, 'x'));
    const QString record = mDir.filePath("devices.csv");
    QString error;
    const std::optional<TRunSetup> run =
        TRunSetup::Prepare({image, record, {}, {}, {}, {}, {}}, &error);
    ASSERT_TRUE(run) << error.toStdString();
    TStationConfig settings;
    settings.Baud = 115200;
    settings.Count = 3;
    // One config per port, in the order given; each copies the shared settings and gets its own
    // Port.
    const QList<TStationConfig> stations = run->StationsFor({"ttyUSB0", "ttyUSB1"}, settings);
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[0].Port, "ttyUSB0");
    EXPECT_EQ(stations[1].Port, "ttyUSB1");
    for (const TStationConfig& c : stations) {
        EXPECT_EQ(c.Baud, 115200);
        EXPECT_EQ(c.Count, 3);
        // Every station points at the very snapshot the run holds, compared by address, so the
        // image is loaded once per run and not once per station.
        EXPECT_EQ(c.Image.get(), &run->Image());
        ASSERT_TRUE(c.Record);
        // Every station holds a record object for the same path, so rows from all stations go to
        // one file.
        EXPECT_EQ(c.Record->Path(), record);
    }
    EXPECT_EQ(run->Image().Bytes.size(), 3000);
}

TEST_F(RunSetup, WithoutARecordPathNothingIsRecorded) {
    QString error;
    const std::optional<TRunSetup> run =
        TRunSetup::Prepare({Write("image.bin", "abc"), {}, {}, {}, {}, {}, {}}, &error);
    ASSERT_TRUE(run);
    // With no record path the station's Record pointer is empty, and nothing is written for its
    // devices.
    EXPECT_FALSE(run->StationFor("ttyUSB0", {}).Record);
}

TEST_F(RunSetup, AnImageThatCannotBeBurnedOpensNoRecordFile) {
    const QString record = mDir.filePath("devices.csv");
    QString error;
    // An empty image is refused. The record file has still not been created afterwards, so the
    // image is checked before the record file is opened.
    EXPECT_FALSE(TRunSetup::Prepare({Write("empty.bin", {}), record, {}, {}, {}, {}, {}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(RunSetup, ARecordFileThatCannotBeUsedIsRefusedWithItsReason) {
    // An existing file whose first line is not the device-record header is refused, and the error
    // text says why.
    const QString record = Write("devices.csv", "not,a,device,record\r\n");
    QString error;
    EXPECT_FALSE(
        TRunSetup::Prepare({Write("image.bin", "abc"), record, {}, {}, {}, {}, {}}, &error));
    EXPECT_TRUE(error.contains("is not a device record")) << error.toStdString();
}

}  // namespace
