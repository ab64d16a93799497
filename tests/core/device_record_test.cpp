// SPDX-License-Identifier: Apache-2.0
// The device record file on its own: the row's text, the header check, mending a torn last
// line, and appends from several threads.
#include "core/station/device_record.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <memory>
#include <vector>

#include "support/csv.h"
#include "support/files.h"
#include "support/named_case.h"

namespace {

// As files were written before devices had identities; such a file is kept as it is.
const QByteArray kLegacyHeader =
    "started,ended,station,adapter,result,flow,image,image_bytes,image_sha256,blocks,"
    "frames_sent,resends,duration_s,message\r\n";
// The legacy header loses its CRLF, gains three identity columns and gets its CRLF back, giving 17
// columns. Column 2 is station, 5 is flow and 13 is message, as the row checks below index them.
const QByteArray kHeader = kLegacyHeader.chopped(2) + ",device_sha256,bench,record_id\r\n";
const QByteArray kRecordId = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Only flow and message vary between calls, so rows from different calls can be told apart. The +1
// h zone makes the row carry "+01:00" offsets, and the image path holds a comma, so that field
// must be quoted.
TDeviceRecord SampleRecord(qint32 flow = 3, const QString& message = {}) {
    const QTimeZone plusOne(3600);
    TDeviceRecord r;
    r.Station = "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
    r.Adapter = "A10K3ZQ1 (FT232R USB UART)";
    r.Image = "/srv/images/fw, v2.bin";
    r.ImageBytes = 65536;
    r.ImageSha256 = QString(64, 'a');
    r.DeviceSha256 = QString(64, 'b');
    r.Bench = "bench 3";
    r.Outcome.RecordId = kRecordId;
    r.Outcome.Result = TDeviceResult::TimedOut;
    r.Outcome.Flow = flow;
    r.Outcome.Blocks = 32;
    r.Outcome.BlocksAcked = 12;
    r.Outcome.FramesSent = 60;
    r.Outcome.Resends = 48;
    // Ended is 6.454 s after Started (10.704 − 4.250), the duration_s the expected row shows.
    r.Outcome.Started = QDateTime(QDate(2026, 12, 11), QTime(18, 3, 4, 250), plusOne);
    r.Outcome.Ended = QDateTime(QDate(2026, 12, 11), QTime(18, 3, 10, 704), plusOne);
    r.Outcome.Message = message;
    return r;
}

// Each test gets its own temporary directory, removed with the fixture, so record.csv never exists
// when a test begins.
class DeviceRecord : public ::testing::Test {
  protected:
    QString Path() const { return mDir.filePath("record.csv"); }
    QTemporaryDir mDir;
};

}  // namespace

// Field names passed in are added after record_id. A true second argument gives the 14 legacy
// columns with no identity columns at all.
TEST_F(DeviceRecord, HeaderNamesTheColumnsInOrder) {
    EXPECT_EQ(DeviceRecordHeader(), kHeader);
    EXPECT_EQ(DeviceRecordHeader({"serial", "mac"}), kHeader.chopped(2) + ",serial,mac\r\n");
    EXPECT_EQ(DeviceRecordHeader({}, true), kLegacyHeader);
}

// Only the image path is quoted, for its comma. The station's slashes, the adapter's spaces and
// parentheses, and the message's spaces are written bare. TimedOut is written as "timed_out".
TEST_F(DeviceRecord, RowCarriesEveryFieldQuotedWhereItMustBe) {
    EXPECT_EQ(DeviceRecordRow(SampleRecord(3, "No acknowledgement for 10 s")),
              "2026-12-11T18:03:04.250+01:00,2026-12-11T18:03:10.704+01:00,"
              "/dev/serial/by-id/usb-FTDI_A1-if00-port0,A10K3ZQ1 (FT232R USB UART),timed_out,3,"
              "\"/srv/images/fw, v2.bin\",65536," +
                  QByteArray(64, 'a') + ",32,60,48,6.454,No acknowledgement for 10 s," +
                  QByteArray(64, 'b') + ",bench 3," + kRecordId + "\r\n");
}

// The values follow record_id in the order they were given. In legacy form the row stops at the
// message column, so the sample's empty message leaves ",\r\n" right after 6.454.
TEST_F(DeviceRecord, RowCarriesTheDevicesValuesAfterItsOwnSha256BenchAndRecordId) {
    TDeviceRecord r = SampleRecord();
    r.Outcome.Values = {{"serial", "SN-00001000"}, {"mac", "70:B3:D5:A0:00:00"}};
    EXPECT_TRUE(DeviceRecordRow(r).endsWith("," + QByteArray(64, 'b') + ",bench 3," + kRecordId +
                                            ",SN-00001000,70:B3:D5:A0:00:00\r\n"));
    EXPECT_TRUE(DeviceRecordRow(r, true).endsWith(",48,6.454,\r\n"));
}

// A legacy file can be opened only by a run without fields. The refusal leaves its bytes as they
// were, and rows appended later have the legacy columns.
TEST_F(DeviceRecord, ALegacyFileGetsLegacyRowsAndIsOtherwiseKeptAsItWas) {
    const QByteArray legacy = kLegacyHeader + DeviceRecordRow(SampleRecord(1), true);
    WriteFile(Path(), legacy);
    QString error;
    // A run with fields needs their columns: the file is refused, untouched.
    EXPECT_FALSE(TDeviceRecordFile::Open(Path(), &error, {"serial"}));
    EXPECT_TRUE(error.contains("has no columns for the fields serial")) << error.toStdString();
    EXPECT_EQ(ReadFile(Path()), legacy);
    // A run without fields appends rows of the file's own columns.
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file) << error.toStdString();
    ASSERT_TRUE(file->Append(SampleRecord(2), &error));
    EXPECT_EQ(ReadFile(Path()), legacy + DeviceRecordRow(SampleRecord(2), true));
}

// The row lands in the new file now at the path, not the renamed one, and has the new file's full
// 17 columns even though Open saw a legacy header.
TEST_F(DeviceRecord, ALegacyFileReplacedByANewOneGetsWholeRows) {
    WriteFile(Path(), kLegacyHeader);
    QString error;
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file) << error.toStdString();
    // Another program moves the file away and starts a new one, in today's columns.
    ASSERT_TRUE(QFile::rename(Path(), Path() + ".old"));
    WriteFile(Path(), kHeader);
    ASSERT_TRUE(file->Append(SampleRecord(1), &error)) << error.toStdString();
    EXPECT_EQ(ReadFile(Path()), kHeader + DeviceRecordRow(SampleRecord(1)));
}

// A device-record header for a different set of fields is refused, not treated as legacy. The same
// file opens when the run asks for exactly its fields.
TEST_F(DeviceRecord, AFileOfOtherFieldsIsRefusedUntouched) {
    const QByteArray other = DeviceRecordHeader({"serial"});
    WriteFile(Path(), other);
    QString error;
    EXPECT_FALSE(TDeviceRecordFile::Open(Path(), &error, {"serial", "mac"}));
    EXPECT_TRUE(error.contains("is not a device record")) << error.toStdString();
    EXPECT_EQ(ReadFile(Path()), other);
    EXPECT_TRUE(TDeviceRecordFile::Open(Path(), &error, {"serial"}));
}

// Text is the value as given; Field is the exact bytes CsvField must produce for it.
struct TFieldCase {
    const char* Name;
    QString Text;
    QByteArray Field;
};

class CsvQuoting : public ::testing::TestWithParam<TFieldCase> {};

// The field plus CRLF is parsed as a one-record, one-field CSV, and that single value must equal
// the original text.
TEST_P(CsvQuoting, QuotesOnlyWhatRfc4180Needs) {
    EXPECT_EQ(CsvField(GetParam().Text), GetParam().Field);
    // And reads back as it was.
    const auto records = ParseCsv(CsvField(GetParam().Text) + "\r\n");
    ASSERT_TRUE(records);
    EXPECT_EQ(records->value(0).value(0), GetParam().Text);
}

// Only a comma, a double quote, LF or CR causes quoting, and an inner quote is doubled. An empty
// value stays empty rather than becoming "". UTF-8 text is written as its own bytes, unquoted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvQuoting,
    ::testing::Values(TFieldCase{"Plain", "ttyUSB0", "ttyUSB0"}, TFieldCase{"Empty", "", ""},
                      TFieldCase{"Comma", "a,b", "\"a,b\""},
                      TFieldCase{"Quote", "say \"stop\"", "\"say \"\"stop\"\"\""},
                      TFieldCase{"LineFeed", "one\ntwo", "\"one\ntwo\""},
                      TFieldCase{"CarriageReturn", "one\rtwo", "\"one\rtwo\""},
                      TFieldCase{"Utf8", QString::fromUtf8("Prüfplatz 3 – 東"),
                                 QString::fromUtf8("Prüfplatz 3 – 東").toUtf8()}),
    RowName());

// Open creates an empty file; the header is written together with the first row. A message holding
// a quote, a comma and CRLF survives as one field. Reopening appends without a second header, so
// there are 4 records: the header and three rows.
TEST_F(DeviceRecord, NewFileGetsTheHeaderWithItsFirstRowAndRowsAfterIt) {
    QString error;
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_TRUE(QFile::exists(Path()));
    EXPECT_EQ(ReadFile(Path()), "");
    ASSERT_TRUE(file->Append(SampleRecord(1), &error)) << error.toStdString();
    ASSERT_TRUE(file->Append(SampleRecord(2, "a \"quoted\",\r\nmessage"), &error));
    EXPECT_EQ(ReadFile(Path()), kHeader + DeviceRecordRow(SampleRecord(1)) +
                                    DeviceRecordRow(SampleRecord(2, "a \"quoted\",\r\nmessage")));
    // Opened again, it is appended to.
    const auto again = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(again) << error.toStdString();
    ASSERT_TRUE(again->Append(SampleRecord(3), &error));
    const auto records = ReadCsv(Path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4);
    EXPECT_EQ(records->at(2).value(13), "a \"quoted\",\r\nmessage");
    EXPECT_EQ(records->at(3).value(5), "3");
}

// A missing directory fails at Open, not at the first Append. The message carries the path and the
// system's error text.
TEST_F(DeviceRecord, FileInAMissingFolderIsAnErrorAtTheStart) {
    QString error;
    EXPECT_FALSE(TDeviceRecordFile::Open(mDir.filePath("no/such/record.csv"), &error));
    EXPECT_EQ(error, "cannot open the record file " + mDir.filePath("no/such/record.csv") +
                         ": No such file or directory");
}

struct TRefusedCase {
    const char* Name;
    QByteArray Content;
    QString Shown;  // the first line as the message quotes it
};

class RefusedRecord : public DeviceRecord, public ::testing::WithParamInterface<TRefusedCase> {};

// The message quotes the file's first line, and the file must be byte-for-byte what was written.
TEST_P(RefusedRecord, IsRefusedWithItsFirstLineAndLeftByteForByte) {
    WriteFile(Path(), GetParam().Content);
    QString error;
    EXPECT_FALSE(TDeviceRecordFile::Open(Path(), &error));
    EXPECT_EQ(error, "the record file " + Path() + " is not a device record: its first line is \"" +
                         GetParam().Shown + "\"");
    EXPECT_EQ(ReadFile(Path()), GetParam().Content);
}

// A first line over 60 characters is quoted as its first 60 plus "...", and a shorter one, even
// with no line end, is quoted whole. A header ending in a bare LF, or with its last name cut, does
// not count as the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRecord,
    ::testing::Values(
        TRefusedCase{"AnotherTable", "serial,result\r\nA1,ok\r\n", "serial,result"},
        TRefusedCase{"OneColumnShort", kHeader.chopped(10) + "\r\n", kHeader.left(60) + "..."},
        TRefusedCase{"HeaderWithABareLineFeed", kHeader.chopped(2) + "\n",
                     kHeader.left(60) + "..."},
        TRefusedCase{"HeaderCutShort", "started,ended,sta", "started,ended,sta"},
        TRefusedCase{"ALongFirstLine", QByteArray(200, 'x') + "\n", QString(60, 'x') + "..."}),
    RowName());

struct TTornCase {
    const char* Name;
    QByteArray Tail;  // after the header and one whole row
    QByteArray Mend;  // what ends it
    int Fields;       // of the mended row
};

class TornRecord : public DeviceRecord, public ::testing::WithParamInterface<TTornCase> {};

// Open adds Mend so the partial last line becomes a finished record of its own instead of
// swallowing the next row. The count is then header, whole row, torn row if any, and the new row.
TEST_P(TornRecord, LastLineIsEndedWhenOpenedAndNoRowIsDropped) {
    const QByteArray whole = kHeader + DeviceRecordRow(SampleRecord(1));
    WriteFile(Path(), whole + GetParam().Tail);
    QString error;
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_EQ(ReadFile(Path()), whole + GetParam().Tail + GetParam().Mend);
    ASSERT_TRUE(file->Append(SampleRecord(3), &error));
    const auto records = ReadCsv(Path());
    ASSERT_TRUE(records) << ReadFile(Path()).toStdString();
    const int torn = GetParam().Tail.isEmpty() ? 0 : 1;
    ASSERT_EQ(records->size(), 3 + torn);
    if (torn) {
        EXPECT_EQ(records->at(2).size(), GetParam().Fields);
    }
    EXPECT_EQ(records->last().value(5), "3");
}

// A cut in a plain field needs only CRLF. A cut inside an open quote first gets a closing quote,
// even after a line break within that quote. A lone CR gets only LF. The quoted-field tail holds 7
// fields: the timestamp, four x's, 2 and the cut path.
INSTANTIATE_TEST_SUITE_P(
    Cases, TornRecord,
    ::testing::Values(
        TTornCase{"Whole", "", "", 0},
        TTornCase{"CutInAField", "2026-12-11T18:03:04.250+01:00,2026-12-11T18", "\r\n", 2},
        TTornCase{"CutInAQuotedField", "2026-12-11T18:03:04.250+01:00,x,x,x,x,2,\"/srv/im",
                  "\"\r\n", 7},
        TTornCase{"CutInAQuotedFieldAfterItsLineBreak", "a,\"line one\r\nline", "\"\r\n", 2},
        TTornCase{"CutBetweenCrAndLf", "a,b,c\r", "\n", 3}),
    RowName());

// The torn line appears after Open, so Append itself must end it. That gives header, row 1, the
// mended cut line, and row 2 as record 3.
TEST_F(DeviceRecord, LineLeftTornByAnotherWriterIsEndedBeforeTheNextRow) {
    QString error;
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Append(SampleRecord(1), &error));
    QFile other(Path());
    ASSERT_TRUE(other.open(QIODevice::Append));
    other.write("2026-12-11T18:03:04.250+01:00,\"cut");
    other.close();
    ASSERT_TRUE(file->Append(SampleRecord(2), &error));
    const auto records = ReadCsv(Path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4);
    EXPECT_EQ(records->at(3).value(5), "2");
}

// Once the file is emptied, the next Append writes the header again before its row. Row 1 is gone
// with the old contents.
TEST_F(DeviceRecord, FileEmptiedDuringARunGetsTheHeaderAgain) {
    QString error;
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Append(SampleRecord(1), &error));
    WriteFile(Path(), {});
    ASSERT_TRUE(file->Append(SampleRecord(2), &error));
    EXPECT_EQ(ReadFile(Path()), kHeader + DeviceRecordRow(SampleRecord(2)));
}

// Eight threads share one file object and append 50 rows each, so 401 records are expected. A
// failed Append ends its thread early and shows up as a wrong count. Each thread's station and
// message must stay in the same row, and its flows 1..50 must appear in call order.
TEST_F(DeviceRecord, ThreadsAppendingAtOnceNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kRowsEach = 50;
    QString error;
    const auto file = TDeviceRecordFile::Open(Path(), &error);
    ASSERT_TRUE(file);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&file, t] {
            for (int i = 1; i <= kRowsEach; ++i) {
                TDeviceRecord r = SampleRecord(i, QString("thread %1").arg(t));
                r.Station = QString("station %1").arg(t);
                QString rowError;
                if (!file->Append(r, &rowError)) return;
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads) ASSERT_TRUE(t->wait(60000));
    const auto records = ReadCsv(Path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1 + kThreads * kRowsEach);
    QMap<QString, QList<int>> flows;
    for (const QStringList& r : records->mid(1)) {
        ASSERT_EQ(r.size(), 17);
        // section(' ', 1) of "station 3" is "3", so that row's message must be "thread 3".
        EXPECT_EQ(r[13], "thread " + r[2].section(' ', 1));
        flows[r[2]].append(r[5].toInt());
    }
    ASSERT_EQ(flows.size(), kThreads);
    for (const QList<int>& f : flows) {
        ASSERT_EQ(f.size(), kRowsEach);
        for (int i = 0; i < kRowsEach; ++i) EXPECT_EQ(f[i], i + 1);
    }
}
