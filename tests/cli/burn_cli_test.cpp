// SPDX-License-Identifier: Apache-2.0
// vardo-burn end to end: the real program against vardo-sim processes, as a script or a
// test jig would run it.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "sim/sim_process.h"
#include "support/csv.h"
#include "support/images.h"
#include "support/named_case.h"
#include "support/process_run.h"
#include "support/pty_pair.h"

namespace {

// Reads the output of one finished vardo-burn run: with --json, stdout holds one JSON object per
// line, and stderr holds the messages.
struct TBurnResult : TProcessRun {
    QList<QJsonObject> Events() const {
        QList<QJsonObject> events;
        // Blank lines are skipped, so the trailing newline adds no object; a line that is not JSON
        // still adds one, as an empty object.
        for (const QByteArray& line : Out.split('\n'))
            if (!line.isEmpty()) events.append(QJsonDocument::fromJson(line).object());
        return events;
    }
    // The station name is the port exactly as given with -p, so a station named by a link is
    // looked up by the link and not by its target.
    QList<QJsonObject> Events(const QString& station, const QString& event) const {
        QList<QJsonObject> events;
        for (const QJsonObject& e : Events())
            if (e["station"].toString() == station && e["event"].toString() == event)
                events.append(e);
        return events;
    }
    // SkipEmptyParts drops the trailing newline, so a single message of "vardo-burn: ...\n" gives
    // a size of exactly one.
    QStringList ErrLines() const { return QString::fromUtf8(Err).split('\n', Qt::SkipEmptyParts); }
};

// 30 s is enough for every run in this file; a run that is still going then is left to RunToEnd's
// own handling.
TBurnResult RunBurn(const QStringList& args, int timeoutMs = 30000) {
    return {RunToEnd(VARDO_BURN_PATH, args, timeoutMs)};
}

class BurnCli : public ::testing::Test {
  protected:
    // With the default name every call writes the same path, so two IMAGE placeholders in one
    // usage case name one file twice.
    QString WriteImage(const QByteArray& bytes, const QString& name = "image.bin") {
        const QString path = mDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Starts `count` simulators; the first `special` get `specialArgs`.
    void StartSims(int count, const QStringList& args = {}, int special = 0,
                   const QStringList& specialArgs = {}) {
        // Each simulator goes into mSims before it starts, so one that fails to start is still
        // owned and ended with the fixture. A failed ASSERT returns from StartSims only, and the
        // later simulators are not started.
        for (int i = 0; i < count; ++i) {
            mSims.push_back(std::make_unique<TSimProcess>());
            ASSERT_TRUE(mSims.back()->Start(i < special ? specialArgs : args));
        }
    }
    // One "-p PORT" pair per simulator, in start order, so station i in the output is
    // mSims[i]->DevicePath().
    QStringList PortArgs() const {
        QStringList args;
        for (const auto& sim : mSims) args << "-p" << sim->DevicePath();
        return args;
    }

    // Declared before mSims, so it is destroyed after them: the simulators end before the
    // directory holding images, links and records is removed.
    QTemporaryDir mDir;
    std::vector<std::unique_ptr<TSimProcess>> mSims;
};

}  // namespace

TEST_F(BurnCli, OneStationOnALinkBurnsThreeDevicesByteForByteInPlainDatedLines) {
    StartSims(1);
    const QByteArray image = RandomImage(5000);
    // A stable name such as /dev/serial/by-id/... is a link to the device.
    const QString link = mDir.filePath("by-id-link");
    // The station is then named by the link; the pattern on every output line below expects the
    // link's path and not the device's.
    ASSERT_EQ(::symlink(qPrintable(mSims[0]->DevicePath()), qPrintable(link)), 0);
    const TBurnResult r = RunBurn({"-p", link, "-n", "3", WriteImage(image)});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    TSimProcess& sim = *mSims[0];
    EXPECT_EQ(sim.Events("device_done").size(), 3);
    EXPECT_EQ(sim.Image(), Padded(image));
    EXPECT_TRUE(sim.Events("bad_frame").isEmpty());
    // After its last device a station sends two stop frames; here that is after the third device.
    EXPECT_TRUE(sim.WaitForTwoStopFrames());
    EXPECT_TRUE(r.Err.isEmpty());
    // Not a terminal: dated lines only, no control characters.
    const QStringList lines = QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts);
    // Matches "YYYY-MM-DD HH:MM:SS <station> " at the start of a line, where <station> is the
    // link, escaped because a path can hold regex characters.
    const QRegularExpression dated("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d " +
                                   QRegularExpression::escape(link) + " ");
    for (const QString& line : lines)
        EXPECT_TRUE(dated.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(r.Out.contains('\x1b'));
    EXPECT_EQ(lines.filter(" done: No : ").size(), 3);
    EXPECT_EQ(lines.filter(" Update complete. ").size(), 3);
    EXPECT_TRUE(lines.last().endsWith("stopped after 3 devices"));
}

TEST_F(BurnCli, FourStationsBurnTheirDevicesAtTheSameTime) {
    StartSims(4);
    // At 2048 bytes a block, which is what the blocks check expects, 4 * 2048 is exactly 4 blocks.
    // Two devices per station then give the 8 progress events expected below.
    const QByteArray image = RandomImage(4 * 2048);
    const TBurnResult r = RunBurn(PortArgs() + QStringList{"-n", "2", "--json", WriteImage(image)});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    // Every line is one JSON object with the fields every event has.
    for (const QJsonObject& e : r.Events()) {
        EXPECT_FALSE(e["time"].toString().isEmpty());
        EXPECT_FALSE(e["station"].toString().isEmpty());
        EXPECT_FALSE(e["event"].toString().isEmpty());
    }
    QDateTime latestStart, earliestEnd;
    for (const auto& sim : mSims) {
        const QString port = sim->DevicePath();
        const QList<QJsonObject> done = r.Events(port, "done");
        ASSERT_EQ(done.size(), 2) << port.toStdString();
        // Flow numbers count a station's devices from 1, so the second done event carries flow 2.
        EXPECT_EQ(done[1]["flow"].toInt(), 2);
        EXPECT_EQ(done[0]["blocks"].toInt(), 4);
        // Every resend is one more frame on top of the four blocks: with 1 resend, frames_sent is
        // 5.
        EXPECT_EQ(done[0]["frames_sent"].toInt(), 4 + done[0]["resends"].toInt());
        EXPECT_EQ(done[0]["image_bytes"].toInt(), image.size());
        EXPECT_EQ(done[0]["image_sha256"].toString(),
                  QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(r.Events(port, "stopped").size(), 1);
        EXPECT_EQ(r.Events(port, "progress").size(), 8);
        EXPECT_EQ(sim->Image(), Padded(image));
        const QDateTime started =
            QDateTime::fromString(done[0]["started"].toString(), Qt::ISODateWithMs);
        const QDateTime ended =
            QDateTime::fromString(done[0]["ended"].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(started.isValid() && ended.isValid());
        // latestStart keeps the latest start and earliestEnd the earliest end. If the latest start
        // comes before the earliest end, all four first devices were running at that moment. For
        // example, starts 10, 12, 11, 13 and ends 20, 19, 21, 22 give 13 < 19.
        if (!latestStart.isValid() || started > latestStart) latestStart = started;
        if (!earliestEnd.isValid() || ended < earliestEnd) earliestEnd = ended;
    }
    // Each station's first device was under way while every other's was.
    EXPECT_LT(latestStart, earliestEnd);
}

TEST_F(BurnCli, AVanishingDeviceFailsItsStationWhileTheOthersFinish) {
    // special = 1: only the first simulator gets --vanish-after, so mSims[0] is the station
    // expected to fail.
    StartSims(4, {}, 1, {"--vanish-after", "2"});
    const QByteArray image = RandomImage(6 * 2048);
    const TBurnResult r = RunBurn(PortArgs() + QStringList{"-n", "2", "--json", WriteImage(image)});
    // One failed station is enough to make the whole run end with status 1.
    EXPECT_EQ(r.Status, 1);
    const QString lost = mSims[0]->DevicePath();
    ASSERT_EQ(r.ErrLines().size(), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.ErrLines()[0].startsWith("vardo-burn: " + lost + ": the port went away"));
    ASSERT_EQ(r.Events(lost, "error").size(), 2);  // the device's outcome, then the station's
    EXPECT_EQ(r.Events(lost, "error")[0]["result"].toString(), "lost");
    EXPECT_EQ(r.Events(lost, "stopped")[0]["status"].toString(), "failed");
    // Starts at 1 to skip the vanished station; each of the other three still burns both devices.
    for (size_t i = 1; i < mSims.size(); ++i) {
        const QString port = mSims[i]->DevicePath();
        EXPECT_EQ(r.Events(port, "done").size(), 2);
        EXPECT_EQ(r.Events(port, "stopped")[0]["status"].toString(), "ok");
        EXPECT_EQ(mSims[i]->Image(), Padded(image));
    }
}

TEST_F(BurnCli, ADeviceThatNeverAcknowledgesEndsWithStatusOne) {
    StartSims(1, {"--never-ack"});
    // No -n is given, and a single timed_out event is expected.
    const TBurnResult r = RunBurn(PortArgs() + QStringList{"--json", WriteImage(RandomImage(100))});
    EXPECT_EQ(r.Status, 1);
    const QString port = mSims[0]->DevicePath();
    EXPECT_EQ(r.Events(port, "timed_out").size(), 1);
    EXPECT_EQ(r.ErrLines().size(), 1);
    EXPECT_TRUE(r.ErrLines().value(0).contains("timed out"));
    EXPECT_TRUE(mSims[0]->WaitForTwoStopFrames());
}

TEST_F(BurnCli, SigintMidBurnStopsEveryStationWithTwoStopFrames) {
    StartSims(3);
    QProcess process;
    // A 20-block image keeps every station busy long enough for the interrupt to land mid-burn.
    process.start(VARDO_BURN_PATH,
                  PortArgs() + QStringList{"--json", WriteImage(RandomImage(20 * 2048))});
    QByteArray out;
    ASSERT_TRUE(WaitFor(
        [&] {
            out += process.readAllStandardOutput();
            // Six progress events counted across all three stations; they need not be two per
            // station, only enough to show the burn is under way.
            return out.count("\"progress\"") >= 6;
        },
        10000));
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 + 2 (SIGINT), the usual code for an interrupt, returned here by a normal exit
    // after the stations have stopped.
    EXPECT_EQ(process.exitCode(), 130);
    out += process.readAllStandardOutput();
    for (const auto& sim : mSims) {
        EXPECT_TRUE(sim->WaitForTwoStopFrames()) << sim->DevicePath().toStdString();
        const QList<TSimEvent> stops = sim->Frames("stop");
        // The gap is only checked when both stop frames arrived; otherwise WaitForTwoStopFrames
        // has already reported it. It runs from the end of the first frame (TUs) to the start of
        // the second (StartUs), in µs, so /1000 gives ms.
        if (stops.size() == 2) {
            // At the simulator, which may read the first frame a few ms late under load; a
            // missing pace would show as no gap at all.
            EXPECT_GE((stops[1].StartUs - stops[0].TUs) / 1000, 190);
        }
    }
    // One "interrupted" status for each of the three stations.
    EXPECT_EQ(out.count("\"status\":\"interrupted\""), 3);
}

TEST_F(BurnCli, APortThatCannotBeOpenedEndsWithStatusThreeAndSendsNothing) {
    StartSims(1);
    const QString missing = mDir.filePath("no-such-port");
    // The good simulator's port comes first and the missing one second, yet the good one sees no
    // handshake: ports are opened before any station sends.
    const TBurnResult r =
        RunBurn(PortArgs() + QStringList{"-p", missing, WriteImage(RandomImage(100))});
    EXPECT_EQ(r.Status, 3);
    EXPECT_EQ(r.ErrLines(),
              QStringList{"vardo-burn: cannot open " + missing + ": No such file or directory"});
    // Leaves 100 ms for a late handshake to show up at the simulator before the check that none
    // came.
    RunEventsFor(100);
    EXPECT_TRUE(mSims[0]->Events("shake_rx").isEmpty());
}

TEST_F(BurnCli, ListPrintsThePortsTheWindowOffers) {
    StartSims(1);
    const TBurnResult r = RunBurn({"--list"});
    EXPECT_EQ(r.Status, 0);
    // --list prints one port per line; the simulator's pty is among them.
    EXPECT_TRUE(QString::fromUtf8(r.Out).split('\n').contains(mSims[0]->DevicePath()));
}

TEST_F(BurnCli, HelpFitsEightyColumnsAndVersionNamesTheProgram) {
    const TBurnResult help = RunBurn({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: vardo-burn [options] IMAGE"));
    for (const QString& line : QString::fromUtf8(help.Out).split('\n')) EXPECT_LE(line.size(), 80);
    const TBurnResult version = RunBurn({"--version"});
    EXPECT_EQ(version.Status, 0);
    // VARDO_VERSION is a string literal pasted between the two others, so this is one exact line.
    EXPECT_EQ(version.Out, "vardo-burn " VARDO_VERSION "\n");
}

// Each row's arguments; PORT is a running simulator's port, LINK a link to it, IMAGE a good
// image, EMPTY an empty file, DIR a directory.
struct TUsageCase {
    const char* Name;
    // Placeholders (PORT, LINK, IMAGE, EMPTY, DIR) are replaced in the test; any other word is
    // passed as it is.
    QStringList Args;
    const char* Says;  // part of the one line on stderr
};

// Built on BurnCli so each case gets its own simulator, temporary directory and link.
class UsageError : public BurnCli, public ::testing::WithParamInterface<TUsageCase> {};

TEST_P(UsageError, EndsWithStatusTwoSaysWhyInOneLineAndSendsNothing) {
    StartSims(1);
    const QString port = mSims[0]->DevicePath();
    const QString link = mDir.filePath("link");
    ASSERT_EQ(::symlink(qPrintable(port), qPrintable(link)), 0);
    const QString dir = mDir.filePath("dir");
    ASSERT_TRUE(QDir().mkdir(dir));
    QStringList args;
    // Each IMAGE writes a fresh 100-byte file at the same default path; EMPTY writes a zero-length
    // empty.bin.
    for (const QString& a : GetParam().Args) {
        if (a == "PORT")
            args << port;
        else if (a == "LINK")
            args << link;
        else if (a == "IMAGE")
            args << WriteImage(RandomImage(100));
        else if (a == "EMPTY")
            args << WriteImage({}, "empty.bin");
        else if (a == "DIR")
            args << dir;
        else
            args << a;
    }
    const TBurnResult r = RunBurn(args);
    // Status 2 is the usage error, as against 1 for a station that fails and 3 for a port that
    // cannot be opened.
    EXPECT_EQ(r.Status, 2);
    ASSERT_EQ(r.ErrLines().size(), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.ErrLines()[0].startsWith("vardo-burn: "));
    EXPECT_TRUE(r.ErrLines()[0].contains(GetParam().Says)) << r.ErrLines()[0].toStdString();
    // Nothing on stdout: the run is refused before any station starts.
    EXPECT_TRUE(r.Out.isEmpty());
    RunEventsFor(100);
    EXPECT_TRUE(mSims[0]->Events("shake_rx").isEmpty());
}

// "-n -3" shows that -3 is taken as the value of -n and not as an option. SamePortByALink shows
// that ports are compared after following links. RecordWithAnEmptyName passes a real empty
// argument, not a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        TUsageCase{"NoArguments", {}, "no image given"},
        TUsageCase{"NoImage", {"-p", "PORT"}, "no image given"},
        TUsageCase{"NoPort", {"IMAGE"}, "no port given"},
        TUsageCase{"TwoImages", {"-p", "PORT", "IMAGE", "IMAGE"}, "one image only"},
        TUsageCase{"UnknownOption", {"-p", "PORT", "--bogus", "IMAGE"}, "Unknown option 'bogus'"},
        TUsageCase{"PortWithoutItsValue", {"IMAGE", "-p"}, "Missing value after '-p'"},
        TUsageCase{"CountWithoutItsValue",
                   {"-p", "PORT", "IMAGE", "--count"},
                   "Missing value after '--count'"},
        TUsageCase{
            "CountZero", {"-p", "PORT", "-n", "0", "IMAGE"}, "--count must be a whole number"},
        TUsageCase{
            "CountNegative", {"-p", "PORT", "-n", "-3", "IMAGE"}, "--count must be a whole number"},
        TUsageCase{"CountNotANumber",
                   {"-p", "PORT", "-n", "many", "IMAGE"},
                   "--count must be a whole number"},
        TUsageCase{"CountAFraction",
                   {"-p", "PORT", "-n", "1.5", "IMAGE"},
                   "--count must be a whole number"},
        TUsageCase{"UnknownPace", {"-p", "PORT", "--pace", "fast", "IMAGE"}, "unknown pace 'fast'"},
        TUsageCase{"BaudNotANumber", {"-p", "PORT", "--baud", "fast", "IMAGE"}, "--baud must be"},
        TUsageCase{"SamePortTwice", {"-p", "PORT", "-p", "PORT", "IMAGE"}, "is given twice"},
        TUsageCase{"SamePortByALink", {"-p", "PORT", "-p", "LINK", "IMAGE"}, "is given twice"},
        TUsageCase{"RecordInAMissingFolder",
                   {"-p", "PORT", "--record", "/no/such/folder/record.csv", "IMAGE"},
                   "cannot open the record file /no/such/folder/record.csv: No such file"},
        TUsageCase{"RecordADirectory",
                   {"-p", "PORT", "--record", "DIR", "IMAGE"},
                   "cannot open the record file"},
        TUsageCase{"RecordGivenTwice",
                   {"-p", "PORT", "--record", "a.csv", "--record", "b.csv", "IMAGE"},
                   "--record is given more than once"},
        TUsageCase{"RecordWithAnEmptyName",
                   {"-p", "PORT", "--record", "", "IMAGE"},
                   "--record needs a file name"},
        TUsageCase{"ImageMissing", {"-p", "PORT", "/no/such/image.bin"}, "does not exist"},
        TUsageCase{"ImageEmpty", {"-p", "PORT", "EMPTY"}, "is empty"},
        TUsageCase{"ImageADirectory", {"-p", "PORT", "DIR"}, "is a directory"},
        // Opens, but every read fails (EIO), even for root.
        TUsageCase{"ImageUnreadable", {"-p", "PORT", "/proc/self/mem"}, "cannot read the image"}),
    RowName());

// The live view: vardo-burn on a pseudo-terminal of the test's own.
TEST_F(BurnCli, OnATerminalEachStationHasALiveLineRedrawnInPlace) {
    StartSims(2);
    const QString image = WriteImage(RandomImage(6 * 2048));
    QList<QByteArray> argv;
    argv << VARDO_BURN_PATH;
    // argv holds the UTF-8 bytes and must outlive cargv, whose pointers point into it. The list
    // ends in nullptr, as execv needs.
    for (const QString& a : PortArgs() + QStringList{"-n", "2", image}) argv << a.toUtf8();
    std::vector<char*> cargv;
    for (QByteArray& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // 100 columns by 30 rows; the last check holds every redrawn line to these 100 columns.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int master = -1;
    // forkpty gives the child the pty's slave side as its terminal, so vardo-burn sees a terminal
    // and draws live lines.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // If execv fails, _exit(127) ends the child at once, without running the test program's
        // exit handlers in the forked copy.
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    QByteArray screen;
    int status = -1;
    QElapsedTimer clock;
    clock.start();
    // select waits at most 50 ms, so waitpid is polled even when the program prints nothing; the
    // whole loop gives up after 30 s.
    while (clock.elapsed() < 30000) {
        char buffer[4096];
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(master, &fds);
        timeval tv{0, 50000};
        if (select(master + 1, &fds, nullptr, nullptr, &tv) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) screen.append(buffer, int(n));
            if (n <= 0) break;  // the program has ended and closed the terminal
        }
        // The child has ended: the rest of its output is read until read reports nothing more.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            while (read(master, buffer, sizeof buffer) > 0) {
            }
            break;
        }
    }
    // Still running after 30 s: it is killed and reaped so that status holds a real value for the
    // checks below.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const QString text = QString::fromUtf8(screen);
    // Lines redrawn in place: the cursor goes up over them and clears them.
    EXPECT_TRUE(text.contains("\x1b[2A\r\x1b[J"));
    // A station's live line while it burns: port, state, device, bar, block k/n, percent.
    const QRegularExpression live(QRegularExpression::escape(mSims[0]->DevicePath()) +
                                  " +burning +done 0 +\\[#*-*\\] [1-5]/6 +\\d+%  resends \\d+");
    EXPECT_TRUE(live.match(text).hasMatch()) << text.toStdString();
    // Finished devices as dated lines above the live lines.
    EXPECT_EQ(text.count(QRegularExpression("\\d\\d:\\d\\d:\\d\\d \\S+ done: No : ")), 4);
    // Text after a '\r' overwrites the line on screen, so only the last '\r' section is measured
    // against the 100 columns.
    for (const QString& line : text.split('\n'))
        EXPECT_LE(line.section('\r', -1).size(), 100) << line.toStdString();
}

namespace {

// A device's row by its station and flow number, from a record that parses; empty when the
// file does not parse or holds no such row.
QMap<QString, QStringList> RowsByDevice(const QString& path, int* rows = nullptr) {
    // Keys are station#flow#result, from columns 2, 5 and 4, in the same order as DeviceKey builds
    // them from a JSON event. rows excludes the header and is left unchanged when the file does
    // not parse.
    QMap<QString, QStringList> byDevice;
    const auto records = ReadCsv(path);
    if (!records || records->isEmpty()) return byDevice;
    if (rows) *rows = int(records->size()) - 1;
    for (const QStringList& row : records->mid(1))
        byDevice.insert(row.value(2) + "#" + row.value(5) + "#" + row.value(4), row);
    return byDevice;
}

// For example, the second device of /dev/pts/7 that finished well gives "/dev/pts/7#2#" followed
// by its result text.
QString DeviceKey(const QJsonObject& e) {
    return e["station"].toString() + "#" + QString::number(e["flow"].toInt()) + "#" +
           e["result"].toString();
}

// A JSON value as the record's CSV writes it.
QString AsRowText(const QString& column, const QJsonValue& v) {
    // duration_s is written with three decimals, so 1.5 becomes "1.500"; other numbers become
    // whole numbers and everything else its string.
    if (column == "duration_s") return QString::number(v.toDouble(), 'f', 3);
    if (v.isDouble()) return QString::number(v.toInteger());
    return v.toString();
}

}  // namespace

TEST_F(BurnCli, RecordHoldsARowForEveryDeviceWithTheFieldsOfItsJsonEvent) {
    StartSims(2);
    const QString record = mDir.filePath("record.csv");
    const TBurnResult r = RunBurn(PortArgs() + QStringList{"-n", "2", "--json", "--record", record,
                                                           WriteImage(RandomImage(3000))});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    const auto records = ReadCsv(record);
    ASSERT_TRUE(records);
    // One header row plus 2 stations × 2 devices gives 5.
    ASSERT_EQ(records->size(), 5);
    const QStringList header = records->at(0);
    const QMap<QString, QStringList> rows = RowsByDevice(record);
    int events = 0;
    for (const QJsonObject& e : r.Events()) {
        if (e["event"].toString() != "done") continue;
        ++events;
        ASSERT_TRUE(rows.contains(DeviceKey(e))) << DeviceKey(e).toStdString();
        const QStringList row = rows.value(DeviceKey(e));
        for (int i = 0; i < header.size(); ++i) {
            // Every column of the header must be a field of the done event, with the same text in
            // the row.
            ASSERT_TRUE(e.contains(header[i])) << header[i].toStdString();
            EXPECT_EQ(AsRowText(header[i], e[header[i]]), row.value(i)) << header[i].toStdString();
        }
    }
    EXPECT_EQ(events, 4);
}

TEST_F(BurnCli, TwoProcessesAppendToOneRecordWithoutInterleaving) {
    // Two processes with two stations each and three devices per station: 1 + 4 * 3 = 13 rows.
    constexpr int kDevices = 3;
    StartSims(4);
    const QString record = mDir.filePath("record.csv");
    const QString image = WriteImage(RandomImage(2048));
    std::vector<std::unique_ptr<QProcess>> burns;
    for (int half = 0; half < 2; ++half) {
        QStringList args{"-n", QString::number(kDevices), "--record", record, image};
        for (int i = 2 * half; i < 2 * half + 2; ++i) args << "-p" << mSims[i]->DevicePath();
        burns.push_back(std::make_unique<QProcess>());
        burns.back()->start(VARDO_BURN_PATH, args);
    }
    for (auto& burn : burns) {
        ASSERT_TRUE(burn->waitForFinished(30000));
        EXPECT_EQ(burn->exitCode(), 0) << burn->readAllStandardError().toStdString();
    }
    const auto records = ReadCsv(record);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1 + 4 * kDevices);
    // A row cut into by another process's write would have the wrong field count, which is checked
    // for every row.
    EXPECT_EQ(records->at(0).size(), 17);
    QMap<QString, QStringList> flows;
    for (const QStringList& row : records->mid(1)) {
        ASSERT_EQ(row.size(), 17);
        // Flow numbers are collected in file order, so "1", "2", "3" for a station also means its
        // rows were appended in order.
        flows[row[2]].append(row[5]);
    }
    for (const auto& sim : mSims)
        EXPECT_EQ(flows.value(sim->DevicePath()), (QStringList{"1", "2", "3"}));
}

TEST_F(BurnCli, KilledInMidRunItLeavesARowForEveryFinishedDevice) {
    StartSims(2);
    const QString record = mDir.filePath("record.csv");
    QProcess process;
    process.start(VARDO_BURN_PATH, PortArgs() + QStringList{"--json", "--record", record,
                                                            WriteImage(RandomImage(3 * 2048))});
    QByteArray out;
    // Three devices done, and the next under way.
    ASSERT_TRUE(WaitFor(
        [&] {
            out += process.readAllStandardOutput();
            const int done = int(out.count("\"event\":\"done\""));
            // At least three done events, and the last progress event after the last done one, so
            // the next device is under way when the kill comes.
            return done >= 3 && out.lastIndexOf("\"progress\"") > out.lastIndexOf("\"done\"");
        },
        20000));
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    out += process.readAllStandardOutput();
    int rows = 0;
    const QMap<QString, QStringList> byDevice = RowsByDevice(record, &rows);
    ASSERT_TRUE(ReadCsv(record)) << "the record no longer parses";
    int finished = 0;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        // Only the events carrying a result count as a finished device, whatever that result was.
        if (!e.contains("result")) continue;
        ++finished;
        EXPECT_TRUE(byDevice.contains(DeviceKey(e))) << line.toStdString();
    }
    EXPECT_GE(finished, 3);
    // At least one row per finished device.
    EXPECT_GE(rows, finished);
}

TEST_F(BurnCli, RecordOnAFullDiskStopsTheStationWithStatusOneAndSaysWhy) {
    StartSims(1);
    const QString record = mDir.filePath("record.csv");
    // Every write to /dev/full fails with "No space left on device", so the first row cannot be
    // written.
    ASSERT_EQ(::symlink("/dev/full", qPrintable(record)), 0);
    const TBurnResult r = RunBurn(
        PortArgs() + QStringList{"-n", "3", "--record", record, WriteImage(RandomImage(100))});
    EXPECT_EQ(r.Status, 1);
    const QString port = mSims[0]->DevicePath();
    EXPECT_EQ(r.ErrLines(), QStringList{"vardo-burn: " + port + ": cannot write the record file " +
                                        record + ": No space left on device"});
    EXPECT_TRUE(mSims[0]->WaitForTwoStopFrames());
    // The first device was burned before its row failed; the station then stopped with its two
    // stop frames, and no second device was burned.
    EXPECT_EQ(mSims[0]->Events("device_done").size(), 1);
}

TEST_F(BurnCli, AFileThatIsNotADeviceRecordIsRefusedAtTheStartAndLeftByteForByte) {
    StartSims(1);
    const QString record = mDir.filePath("parts.csv");
    // A CSV whose header is not the device record's, with CRLF line ends.
    const QByteArray content = "part,serial\r\n4711,A1\r\n";
    {
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const TBurnResult r =
        RunBurn(PortArgs() + QStringList{"--record", record, WriteImage(RandomImage(100))});
    // Status 2, like other usage errors, and the message quotes the first line without its CRLF.
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(
        r.ErrLines(),
        QStringList{"vardo-burn: the record file " + record +
                    " is not a device record: its first line is \"part,serial\" (see --help)"});
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The foreign file is left exactly as it was, with no header or row added.
    EXPECT_EQ(file.readAll(), content);
    RunEventsFor(100);
    EXPECT_TRUE(mSims[0]->Events("shake_rx").isEmpty());
}

// vardo-burn running in the background while the test plays the adapter.
class WaitingBurn : public BurnCli {
  protected:
    // The clock starts once the program runs, so the tests can wait for a moment after the start.
    void Start(const QStringList& args) {
        mBurn.start(VARDO_BURN_PATH, args);
        ASSERT_TRUE(mBurn.waitForStarted());
        mClock.start();
    }
    // readAllStandardOutput drains the pipe, so the output is kept in mOut for later checks and
    // for Finish.
    bool Printed(const QByteArray& text, int timeoutMs = 10000) {
        return WaitFor(
            [&] {
                mOut += mBurn.readAllStandardOutput();
                return mOut.contains(text);
            },
            timeoutMs);
    }
    // Waits up to 30 s. Status is set only on a normal exit; otherwise the program is killed and
    // Status keeps TBurnResult's default. Out joins what Printed already read with the rest.
    TBurnResult Finish() {
        TBurnResult r;
        if (WaitFor([&] { return mBurn.state() == QProcess::NotRunning; }, 30000) &&
            mBurn.exitStatus() == QProcess::NormalExit)
            r.Status = mBurn.exitCode();
        if (mBurn.state() != QProcess::NotRunning) {
            mBurn.kill();
            mBurn.waitForFinished();
        }
        r.Out = mOut + mBurn.readAllStandardOutput();
        r.Err = mBurn.readAllStandardError();
        return r;
    }
    // Nothing is created at this path here; a simulator started with --link makes it appear.
    QString Link() { return mDir.filePath("by-id-adapter"); }

    QProcess mBurn;
    QByteArray mOut;
    QElapsedTimer mClock;
};

TEST_F(WaitingBurn, WaitsForALinkThatAppearsTwoSecondsAfterTheStart) {
    const QByteArray image = RandomImage(3000);
    ASSERT_NO_FATAL_FAILURE(
        Start({"--wait-for-port", "--json", "-n", "1", "-p", Link(), WriteImage(image)}));
    // The first port_gone shows the station is waiting for the missing link before the simulator
    // exists at all.
    ASSERT_TRUE(Printed("\"port_gone\""));
    ASSERT_TRUE(WaitFor([&] { return mClock.elapsed() >= 2000; }));
    TSimProcess sim;
    ASSERT_TRUE(sim.Start({"--link", Link()}));
    const TBurnResult r = Finish();
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(sim.Image(), Padded(image));
    EXPECT_EQ(r.Events(Link(), "port_gone").size(), 1);
    EXPECT_EQ(r.Events(Link(), "done").size(), 1);
    EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
}

TEST_F(WaitingBurn, ComesBackToAnAdapterPluggedBackInAndEndsWell) {
    const QByteArray image = RandomImage(5 * 2048);
    TSimProcess gone;
    // This simulator vanishes after 2, leaving the link without a device, and the station has to
    // wait.
    ASSERT_TRUE(gone.Start({"--link", Link(), "--vanish-after", "2"}));
    ASSERT_NO_FATAL_FAILURE(
        Start({"--wait-for-port", "--json", "-n", "1", "-p", Link(), WriteImage(image)}));
    ASSERT_TRUE(Printed("\"port_gone\""));
    TSimProcess back;
    ASSERT_TRUE(back.Start({"--link", Link()}));
    const TBurnResult r = Finish();
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(back.Image(), Padded(image));
    // The vanished device is reported once, as an error with result "lost", and then the same
    // station finishes one device on the new simulator.
    const QList<QJsonObject> lost = r.Events(Link(), "error");
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost[0]["result"].toString(), "lost");
    EXPECT_EQ(r.Events(Link(), "done").size(), 1);
}

// Two stations whose names come to stand for one device (the adapter behind two links, or
// a name another adapter took over): the device is one station's at a time, so it sees each
// station's frames whole and exactly two stop frames after each one's device.
TEST_F(WaitingBurn, TwoStationsOnOneDeviceTakeItInTurnNeverTogether) {
    const QByteArray image = RandomImage(3000);
    const QString other = mDir.filePath("by-path-adapter");
    ASSERT_NO_FATAL_FAILURE(
        Start({"--wait-for-port", "-n", "1", "-p", Link(), "-p", other, WriteImage(image)}));
    // Neither link exists yet, so the stations report their ports as missing.
    ASSERT_TRUE(Printed("is not there"));
    TSimProcess sim;
    ASSERT_TRUE(sim.Start({"--link", Link()}));
    // The second name now points at the same device as the first, which one station already holds.
    ASSERT_EQ(::symlink(qPrintable(sim.DevicePath()), qPrintable(other)), 0);
    // Gone before the simulator is, so its number is never free behind the link.
    const auto unlink = qScopeGuard([&] { QFile::remove(other); });
    // The second station finds the device held by the first and reports it busy instead of sending
    // frames into the same device.
    ASSERT_TRUE(Printed("Device or resource busy (another station or program has it open)"));
    const TBurnResult r = Finish();
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(sim.Events("device_done").size(), 2);
    EXPECT_TRUE(sim.Events("bad_frame").isEmpty());
    EXPECT_EQ(sim.Image(), Padded(image));
    // Each station's stop frames come together, after its own device.
    QStringList order;
    for (const TSimEvent& e : sim.Trace())
        if (e.Event == "device_done" || (e.Event == "frame" && e.Kind == "stop"))
            order.append(e.Event == "device_done" ? "done" : "stop");
    // Each station's two stop frames come right after its own device and before the other
    // station's device starts.
    EXPECT_EQ(order, (QStringList{"done", "stop", "stop", "done", "stop", "stop"}));
}
