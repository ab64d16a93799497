// SPDX-License-Identifier: Apache-2.0
// vardo-burn giving every device its own identity from a ledger, end to end against
// vardo-sim processes that keep each device's image apart.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <memory>
#include <vector>

#include "core/identity/ledger.h"
#include "sim/sim_process.h"
#include "support/csv.h"
#include "support/files.h"
#include "support/images.h"
#include "support/ledger_history.h"
#include "support/named_case.h"
#include "support/process_run.h"
#include "support/pty_pair.h"

namespace {

// The two fields sit at fixed byte offsets in the image. The serial takes 4 bytes (0x10..0x13) and
// the MAC takes 6 bytes (0x20..0x25), so they never overlap.
constexpr int kSerialAt = 0x10;
constexpr int kMacAt = 0x20;
// The offset is printed in hex without padding, so this gives
// "serial@0x10:u32le:counter=1000..99999". The MAC spec below gives "mac@0x20:..." in the same
// way.
const QString kSerial = QString("serial@0x%1:u32le:counter=1000..99999").arg(kSerialAt, 0, 16);
const QString kMac = QString("mac@0x%1:mac:counter=70B3D5A00000..70B3D5A00FFF").arg(kMacAt, 0, 16);

// Adds to a finished burn run a way to pick out its per-device outcome events from the JSON-lines
// stdout.
struct TRun : TProcessRun {
    // A line that does not parse yields an empty object, which lacks "result" and is skipped. So
    // progress lines, blank lines and partial lines never appear here, and only objects carrying
    // "result" do.
    QList<QJsonObject> Outcomes() const {
        QList<QJsonObject> outcomes;
        for (const QByteArray& line : Out.split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e.contains("result")) outcomes.append(e);
        }
        return outcomes;
    }
};

// Every path the tests use lives under mDir, which is removed with the fixture: the ledger, the
// record, the images and each simulator's out dir. mSims and mOutDirs are filled together, so
// index i names the same simulator in both.
class IdentityCli : public ::testing::Test {
  protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        return WriteFile(mDir.filePath(name), bytes);
    }
    // Simulators that keep every device's image in a folder of their own.
    void StartSims(int count, const QStringList& args = {}) {
        for (int i = 0; i < count; ++i) {
            // The folder is numbered by how many simulators already exist, not by i. A second
            // StartSims call therefore makes sim-2, sim-3 and so on, and earlier devices' images
            // are never overwritten.
            const QString dir = mDir.filePath(QString("sim-%1").arg(mSims.size()));
            ASSERT_TRUE(QDir().mkpath(dir));
            mSims.push_back(std::make_unique<TSimProcess>());
            mOutDirs.append(dir);
            ASSERT_TRUE(mSims.back()->Start(QStringList{"--out-dir", dir} + args));
        }
    }
    // The range runs from `from` up to but not including `to`, and `to` < 0 means "up to the last
    // simulator". For example, Ports(2, 4) with four simulators gives "-p <path of sim 2> -p <path
    // of sim 3>".
    QStringList Ports(int from = 0, int to = -1) const {
        QStringList args;
        for (int i = from; i < (to < 0 ? int(mSims.size()) : to); ++i)
            args << "-p" << mSims[i]->DevicePath();
        return args;
    }
    // Devices are numbered from 1 within each simulator's folder. A missing file reads as empty,
    // so a size check fails instead of the test crashing.
    QByteArray DeviceImage(int sim, int device) const {
        QFile file(QString("%1/device-%2.bin").arg(mOutDirs[sim]).arg(device));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every run in a test gets the same ledger and record paths, so a later run sees what earlier
    // runs wrote there.
    QStringList Common() const { return {"--json", "--ledger", Ledger(), "--record", Record()}; }
    QString Ledger() const { return mDir.filePath("ledger"); }
    QString Record() const { return mDir.filePath("record.csv"); }
    static TRun Run(const QStringList& args, int timeoutMs = 60000) {
        return {RunToEnd(VARDO_BURN_PATH, args, timeoutMs)};
    }
    // Two processes on the ledger and the record at once, on two stations each; the second's
    // run, after the first has ended too.
    TRun RunTwoProcesses(const QStringList& args) {
        // The first process is started without waiting and holds stations 0 and 1. The second is
        // then run to completion on stations 2 and 3 while the first may still be burning, so both
        // write the shared ledger and record at the same time.
        QProcess first;
        first.start(VARDO_BURN_PATH, Ports(0, 2) + Common() + args);
        const TRun second = Run(Ports(2, 4) + Common() + args);
        // Only after the second has ended is the first awaited. Its failure is reported with its
        // stderr, but only the second's result is returned.
        EXPECT_TRUE(first.waitForFinished(60000));
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        return second;
    }
    // Every value the ledger holds as issued, field by field.
    QMap<QString, QList<quint64>> Issued() const {
        QMap<QString, QList<quint64>> issued;
        QFile file(Ledger());
        if (!file.open(QIODevice::ReadOnly)) return issued;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e["event"].toString() == "issued")
                issued[e["field"].toString()].append(e["value"].toString().toULongLong());
        }
        return issued;
    }

    QTemporaryDir mDir;
    std::vector<std::unique_ptr<TSimProcess>> mSims;
    QStringList mOutDirs;
};

// Reads the six address bytes most significant first. For example, 70 B3 D5 A0 00 0B gives
// 0x70B3D5A0000B. The quint8 cast keeps bytes at or above 0x80 from sign-extending into the higher
// bits.
quint64 MacAt(const QByteArray& image) {
    quint64 mac = 0;
    for (int i = 0; i < 6; ++i) mac = (mac << 8) | quint8(image[kMacAt + i]);
    return mac;
}

}  // namespace

TEST_F(IdentityCli, EveryDeviceOfTwoProcessesGetsItsOwnValuesInItsBytesRowAndEvent) {
    StartSims(4);
    const QByteArray image = RandomImage(3000);
    const QString path = Write("image.bin", image);
    const QStringList fields{"--field", kSerial, "--field", kMac};
    // Two processes share the ledger and the record, two stations each, three devices each.
    const TRun run = RunTwoProcesses(fields + QStringList{"-n", "3", path});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();

    const auto rows = ReadCsv(Record());
    ASSERT_TRUE(rows);
    // One header row plus 12 device rows: 4 stations across both processes, times -n 3.
    ASSERT_EQ(rows->size(), 1 + 12);
    const QStringList header = rows->first();
    // Columns are found by name, and indexOf gives -1 for a missing one. Only serial, mac and
    // device_sha256 are checked here.
    const int station = int(header.indexOf("station")), serial = int(header.indexOf("serial")),
              mac = int(header.indexOf("mac")), device = int(header.indexOf("device_sha256")),
              sha = int(header.indexOf("image_sha256")), flow = int(header.indexOf("flow"));
    ASSERT_TRUE(serial > 0 && mac > 0 && device > 0);
    QSet<quint64> serials, macs;
    for (int s = 0; s < 4; ++s) {
        for (int d = 1; d <= 3; ++d) {
            const QByteArray got = DeviceImage(s, d);
            // A 3000-byte image fills two 2048-byte blocks, so each device holds 4096 bytes. Only
            // the first 3000 are compared with the image.
            ASSERT_EQ(got.size(), 2048 * 2) << s << " " << d;
            // Decoded as u32 little-endian at kSerialAt, matching the "u32le" in kSerial.
            const quint64 number = qFromLittleEndian<quint32>(got.constData() + kSerialAt);
            const quint64 address = MacAt(got);
            serials.insert(number);
            macs.insert(address);
            // Every other byte is the image's own.
            QByteArray expected = image;
            expected.replace(kSerialAt, 4, got.mid(kSerialAt, 4));
            expected.replace(kMacAt, 6, got.mid(kMacAt, 6));
            EXPECT_EQ(got.left(image.size()), expected);
            // Its row names its values, and the bytes it got.
            const auto row =
                std::find_if(rows->begin() + 1, rows->end(), [&](const QStringList& r) {
                    return r[station] == mSims[s]->DevicePath() && r[flow] == QString::number(d);
                });
            ASSERT_NE(row, rows->end());
            EXPECT_EQ((*row)[serial], QString::number(number));
            // The record writes the address with colons; stripped and read as hex, it must equal
            // the bytes in the image.
            EXPECT_EQ(QString((*row)[mac]).remove(':').toULongLong(nullptr, 16), address);
            EXPECT_EQ((*row)[device],
                      QCryptographicHash::hash(got.left(image.size()), QCryptographicHash::Sha256)
                          .toHex());
            // The device hash covers the bytes with the identity written in. It must therefore
            // differ from the plain image's hash in the sha column.
            EXPECT_NE((*row)[device], (*row)[sha]);
        }
    }
    // Twelve values of each field, one after another, none twice.
    EXPECT_EQ(serials.size(), 12);
    // 12 distinct values with minimum 1000 and maximum 1011 can only be exactly 1000..1011. So the
    // two processes together left no gap and issued no value twice.
    EXPECT_EQ(*std::min_element(serials.begin(), serials.end()), 1000u);
    EXPECT_EQ(*std::max_element(serials.begin(), serials.end()), 1011u);
    EXPECT_EQ(macs.size(), 12);
    EXPECT_EQ(*std::max_element(macs.begin(), macs.end()), 0x70B3D5A0000Bull);
    // The events carry them too.
    for (const QJsonObject& e : run.Outcomes()) {
        EXPECT_TRUE(serials.contains(e["serial"].toString().toULongLong()))
            << e["serial"].toString().toStdString();
        // All 12 addresses lie between 0x70B3D5A00000 and 0x70B3D5A0000B, so only the last byte
        // varies and the first five bytes print as this prefix.
        EXPECT_TRUE(e["mac"].toString().startsWith("70:B3:D5:A0:00:"));
        EXPECT_EQ(e["device_sha256"].toString().size(), 64);
    }
    EXPECT_EQ(Issued().value("serial").size(), 12);
}

TEST_F(IdentityCli, TwoProcessesGoOnFromALongHistoryAndOneOfThemSumsItUp) {
    // A history just short of a summary: a device or two of the run brings it.
    TLedgerHistory history({{"serial", 1000}, {"mac", 0x70B3D5A00000}});
    // History is written up to 3000 bytes short of the summary threshold, so the entries this run
    // appends push the ledger past it.
    ASSERT_TRUE(history.AppendUpTo(Ledger(), TLedger::kSummaryEveryBytes - 3000));
    StartSims(4);
    const QString path = Write("image.bin", RandomImage(3000));
    const QStringList fields{"--field", kSerial, "--field", kMac};
    const TRun run = RunTwoProcesses(fields + QStringList{"-n", "3", path});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();

    const QByteArray journal = ReadFile(Ledger());
    // Counting only summaries that begin a line shows that exactly one of the two concurrent
    // processes wrote the summary.
    EXPECT_EQ(journal.count("\n{\"event\":\"summary\""), 1);
    // The run's twelve values of each field follow the history's, none twice.
    const QList<quint64> serials = Issued().value("serial");
    ASSERT_EQ(serials.size(), history.Devices() + 12);
    EXPECT_EQ(QSet<quint64>(serials.begin(), serials.end()).size(), serials.size());
    // Next(0) is the next serial after the history (index 0 follows the order of the pairs given
    // above). Twelve new values end at Next(0) + 11.
    EXPECT_EQ(*std::max_element(serials.begin(), serials.end()), history.Next(0) + 11);
    const QList<quint64> macs = Issued().value("mac");
    EXPECT_EQ(*std::max_element(macs.begin(), macs.end()), history.Next(1) + 11);
    // And every value says how its device ended.
    EXPECT_EQ(journal.count("\"event\":\"ended\""), journal.count("\"event\":\"issued\""));

    // A later run starts from that summary: the history before it is not read again, here
    // made unreadable to show it.
    QByteArray marred = journal;
    // Finds the first issued entry at or after byte 1000, inside the history before the summary,
    // and overwrites its first five characters. That line then no longer parses as JSON.
    marred.replace(marred.indexOf("{\"event\":\"issued\"", 1000), 5, "xxxxx");
    Write("ledger", marred);
    const TRun later = Run(Ports(0, 1) + fields + Common() + QStringList{"-n", "1", path});
    ASSERT_EQ(later.Status, 0) << later.Err.toStdString();
    ASSERT_EQ(later.Outcomes().size(), 1);
    // The later run must continue after the twelve values issued above, at Next(0) + 12, even
    // though an earlier history line is now unreadable.
    EXPECT_EQ(later.Outcomes()[0]["serial"].toString().toULongLong(), history.Next(0) + 12);
}

TEST_F(IdentityCli, KilledInMidRunANewRunIssuesNoValueAgainAndTheJournalHoldsThemAll) {
    StartSims(2);
    // A three-block image makes each burn long enough to catch a device in the middle of one.
    const QString path = Write("image.bin", RandomImage(3 * 2048));
    const QStringList args =
        Ports() + QStringList{"--field", kSerial} + Common() + QStringList{path};
    QProcess process;
    process.start(VARDO_BURN_PATH, args);
    QByteArray out;
    // Waits until three devices are done and a progress event follows the last "done". At that
    // point a fourth device is being burned when the kill lands.
    ASSERT_TRUE(WaitFor(
        [&] {
            out += process.readAllStandardOutput();
            return out.count("\"event\":\"done\"") >= 3 &&
                   out.lastIndexOf("\"progress\"") > out.lastIndexOf("\"done\"");
        },
        30000));
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(5000));
    out += process.readAllStandardOutput();
    // Every value an event named is in the journal.
    const QList<quint64> before = Issued().value("serial");
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (!e.contains("serial")) continue;
        EXPECT_TRUE(before.contains(e["serial"].toString().toULongLong())) << line.toStdString();
    }
    // Fresh devices: the killed run left its own in the middle of a burn.
    StartSims(2);
    const TRun again = Run(Ports(2, 4) + QStringList{"--field", kSerial} + Common() +
                           QStringList{"-n", "2", path});
    ASSERT_EQ(again.Status, 0) << again.Err.toStdString();
    const QList<quint64> all = Issued().value("serial");
    EXPECT_EQ(QSet<quint64>(all.begin(), all.end()).size(), all.size());
    // Two new stations with -n 2 add exactly 4 values.
    EXPECT_EQ(all.size(), before.size() + 4);
    // Each new serial lies above every value issued before the kill, including the one given to
    // the device cut off mid-burn, so that value is not reused.
    for (const QJsonObject& e : again.Outcomes())
        EXPECT_GT(e["serial"].toString().toULongLong(),
                  *std::max_element(before.begin(), before.end()));
}

TEST_F(IdentityCli, ACounterUsedUpMidRunStopsTheStationNamingTheField) {
    StartSims(1);
    // A u8 counter of 1..2 offers two values for five requested devices. The third device finds
    // none, so only two devices finish.
    const TRun run = Run(Ports() + QStringList{"--field", "serial@0:u8:counter=1..2"} + Common() +
                         QStringList{"-n", "5", Write("image.bin", RandomImage(100))});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains("the values of the field serial are used up"))
        << run.Err.toStdString();
    EXPECT_EQ(mSims[0]->Events("device_done").size(), 2);
    EXPECT_EQ(Issued().value("serial"), (QList<quint64>{1, 2}));
    // A run on the used-up ledger is refused at the start.
    const TRun refused = Run(Ports() + QStringList{"--field", "serial@0:u8:counter=1..2"} +
                             Common() + QStringList{Write("image.bin", RandomImage(100))});
    // The first run fails with status 1 mid-run. The second is refused with status 2 before any
    // device, because the ledger already shows both values issued.
    EXPECT_EQ(refused.Status, 2);
    EXPECT_TRUE(refused.Err.contains("the values of the field serial are used up"));
}

// Using up the counter exactly is no error: two values for -n 2 ends with status 0.
TEST_F(IdentityCli, ARunThatTakesExactlyTheLastValuesEndsWell) {
    StartSims(1);
    const TRun run = Run(Ports() + QStringList{"--field", "serial@0:u8:counter=1..2"} + Common() +
                         QStringList{"-n", "2", Write("image.bin", RandomImage(100))});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(mSims[0]->Events("device_done").size(), 2);
}

TEST_F(IdentityCli, AListThatRunsOutStopsTheStation) {
    StartSims(1);
    // The list is used in file order (7, then 3), not sorted. As u16be, each value lands as a high
    // byte 0x00 followed by the low byte.
    const QString list = Write("serials.txt", "7\n3\n");
    const TRun run = Run(Ports() + QStringList{"--field", "serial@0:u16be:list=" + list} +
                         Common() + QStringList{"-n", "5", Write("image.bin", RandomImage(100))});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains("the values of the field serial are used up"));
    EXPECT_EQ(DeviceImage(0, 1).left(2), QByteArray("\x00\x07", 2));
    EXPECT_EQ(DeviceImage(0, 2).left(2), QByteArray("\x00\x03", 2));
}

TEST_F(IdentityCli, PlainLinesNameEachDevicesValues) {
    StartSims(1);
    // Without --json or --record, output is plain text lines. The {dec4} template zero-pads to
    // four digits, so counter values 7 and 8 print as SN-0007 and SN-0008.
    const TRun run =
        Run(Ports() + QStringList{"--field", "serial@0:SN-{dec4}:counter=7..9", "--ledger",
                                  Ledger(), "-n", "2", Write("image.bin", RandomImage(100))});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("done: No : 1, ")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(", serial SN-0007\n"));
    EXPECT_TRUE(run.Out.contains(", serial SN-0008\n"));
}

struct TUsageCase {
    const char* Name;
    // A literal %L in a field spec is replaced by the path of the list file written in the test.
    QStringList Fields;  // %L: a list file with a malformed third line
    QByteArray Ledger;   // written to the ledger first; empty: none there
    const char* Says;
};

class IdentityUsage : public IdentityCli, public ::testing::WithParamInterface<TUsageCase> {};

// Each case must fail with status 2 before any contact. The simulator sees no handshake bytes
// within 300 ms of event processing, and no record file is created.
TEST_P(IdentityUsage, IsAnErrorAtTheStartAndNothingIsSent) {
    StartSims(1);
    QStringList args = Ports();
    // The third line, "x3", is the one the MalformedListLine case expects to be reported.
    const QString list = Write("list.txt", "1\n2\nx3\n");
    for (const QString& f : GetParam().Fields) args << "--field" << QString(f).replace("%L", list);
    if (!GetParam().Ledger.isEmpty()) Write("ledger", GetParam().Ledger);
    const TRun run = Run(args + Common() + QStringList{Write("image.bin", RandomImage(3000))});
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Err.contains(GetParam().Says)) << run.Err.toStdString();
    RunEventsFor(300);
    EXPECT_TRUE(mSims[0]->Events("shake_rx").isEmpty());
    EXPECT_FALSE(QFile::exists(Record()));
    // A refused run makes no ledger, and leaves one that was there as it was.
    if (GetParam().Ledger.isEmpty())
        EXPECT_FALSE(QFile::exists(Ledger()));
    else
        EXPECT_EQ(ReadFile(Ledger()), GetParam().Ledger);
}

// Worked limits: a u32 at 4094 needs bytes 4094..4097, past the 4096 bytes of a 3000-byte image's
// two blocks. Field a spans bytes 0..3, so b at byte 2 overlaps it. 70000 exceeds 65535, the u16
// maximum. "station" is already a record column. "serial,1" is not a JSON line.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityUsage,
    ::testing::Values(
        TUsageCase{"MalformedListLine", {"serial@0:u8:list=%L"}, {}, "line 3: 'x3'"},
        TUsageCase{"OutsideTheBurnedBlocks", {"serial@4094:u32le:counter=1..9"}, {}, "outside"},
        TUsageCase{"Overlapping",
                   {"a@0:u32le:counter=1..9", "b@2:u8:counter=1..9"},
                   {},
                   "the fields a and b overlap"},
        TUsageCase{"ValueTooLarge",
                   {"serial@0:u16le:counter=1..70000"},
                   {},
                   "the value 70000 does not fit the field serial"},
        TUsageCase{"NameOfAColumn", {"station@0:u8:counter=1..9"}, {}, "cannot be named station"},
        TUsageCase{"LedgerThatDoesNotParse",
                   {"serial@0:u8:counter=1..9"},
                   "serial,1\n",
                   "does not parse at line 1"}),
    RowName());
