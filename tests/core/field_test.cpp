// SPDX-License-Identifier: Apache-2.0
// Field definitions, their formats and their values, without a ledger.
#include "core/identity/field.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/files.h"
#include "support/named_case.h"
#include "support/parsed.h"

namespace {

// Definition follows NAME@PLACE:FORMAT:SOURCE. Bytes is what EncodeField writes; Text is what
// FieldValueText shows and ParseFieldValue reads back to Value.
struct TEncodeCase {
    const char* Name;
    const char* Definition;
    quint64 Value;
    QByteArray Bytes;
    const char* Text;
};

class FieldEncoding : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(FieldEncoding, WritesTheValueAsItsFormatSays) {
    const TFieldDef f = ParsedField(GetParam().Definition);
    QString error;
    EXPECT_EQ(EncodeField(f.Format, GetParam().Value, &error), GetParam().Bytes);
    EXPECT_EQ(FieldValueText(f.Format, GetParam().Value), GetParam().Text);
    EXPECT_EQ(ParseFieldValue(f.Format, GetParam().Text), GetParam().Value);
}

// The le formats put the low byte first and the be formats the high byte first. A mac is 6 bytes,
// most significant first, shown as colon-separated upper-case hex. {decN} and {hexN} are
// zero-padded to N digits after any literal prefix. Where the bytes hold a zero, the length is
// given explicitly, since a zero would end the literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldEncoding,
    ::testing::Values(
        TEncodeCase{"U8", "a@0:u8:counter=1..2", 0xAB, QByteArray("\xAB", 1), "171"},
        TEncodeCase{"U16LittleEndian", "a@0:u16le:counter=1..2", 0x1234, "\x34\x12", "4660"},
        TEncodeCase{"U16BigEndian", "a@0:u16be:counter=1..2", 0x1234, "\x12\x34", "4660"},
        TEncodeCase{"U32LittleEndian", "a@0:u32le:counter=1..2", 1000,
                    QByteArray("\xE8\x03\x00\x00", 4), "1000"},
        TEncodeCase{"U64BigEndian", "a@0:u64be:counter=1..2", 0x0102030405060708ull,
                    "\x01\x02\x03\x04\x05\x06\x07\x08", "72623859790382856"},
        TEncodeCase{"MacMostSignificantFirst", "a@0:mac:counter=0x0..0x1", 0x70B3D5A00001ull,
                    QByteArray("\x70\xB3\xD5\xA0\x00\x01", 6), "70:B3:D5:A0:00:01"},
        TEncodeCase{"DecimalTextWithPrefix", "a@0:SN-{dec8}:counter=1..2", 12345, "SN-00012345",
                    "SN-00012345"},
        TEncodeCase{"HexTextUpperCase", "a@0:{hex6}:counter=1..2", 0xABC, "000ABC", "000ABC"}),
    RowName());

struct TRefusedCase {
    const char* Name;
    const char* Definition;
    const char* Says;
};

class FieldRefused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(FieldRefused, WithAMessageThatSaysWhy) {
    QString error;
    EXPECT_FALSE(ParseFieldDef(GetParam().Definition, &error));
    EXPECT_TRUE(error.contains(GetParam().Says)) << error.toStdString();
}

// Twenty decimal digits is the most a 64-bit value needs. A counter must fit its format: 256 is
// past u8's 255, and 100 is past {dec2}'s 99. It must also count upward with a nonzero step,
// written after "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldRefused,
    ::testing::Values(
        TRefusedCase{"NoShape", "serial", "NAME@PLACE:FORMAT:SOURCE"},
        TRefusedCase{"UpperCaseName", "Serial@0:u8:counter=1..2", "name"},
        TRefusedCase{"PlaceNotANumber", "a@here:u8:counter=1..2", "place"},
        TRefusedCase{"ByteOrderMissing", "a@0:u32:counter=1..2", "byte order"},
        TRefusedCase{"UnknownFormat", "a@0:float:counter=1..2", "unknown format"},
        TRefusedCase{"TooManyDigits", "a@0:{dec21}:counter=1..2", "1 to 20 digits"},
        TRefusedCase{"CounterPastTheFormat", "a@0:u8:counter=1..256", "does not fit"},
        TRefusedCase{"CounterPastTheDigits", "a@0:{dec2}:counter=1..100", "does not fit"},
        TRefusedCase{"CounterDownwards", "a@0:u8:counter=9..1", "counts from"},
        TRefusedCase{"StepZero", "a@0:u8:counter=1..9/0", "counts from"},
        TRefusedCase{"UnknownSource", "a@0:u8:random", "unknown source"},
        TRefusedCase{"MissingList", "a@0:u8:list=/no/such/list", "cannot read the list"},
        TRefusedCase{"PlacePastAnyImage", "a@0x80000000:u8:counter=1..2", "past any image"},
        TRefusedCase{"PlaceAtTheTopOf64Bits", "a@0xFFFFFFFFFFFFFF00:u8:counter=1..2",
                     "past any image"}),
    RowName());

// 0x080041F0 gives the same offset as 0x1F0 and decimal 496, so 0x08004000 is taken off that
// place.
TEST(Field, APlaceFromTheFlashBaseUpIsAnAddress) {
    EXPECT_EQ(ParsedField("a@0x1F0:u8:counter=1..2").Offset, 0x1F0);
    EXPECT_EQ(ParsedField("a@0x080041F0:u8:counter=1..2").Offset, 0x1F0);
    EXPECT_EQ(ParsedField("a@496:u8:counter=1..2").Offset, 0x1F0);
}

// A text is read either as the bare digits or as the whole formatted text. "AAB12" is the prefix
// "A" plus AB12, and "90123" is the prefix "9" plus 0123, which gives 123.
TEST(Field, AValueIsItsDigitsOrTheWholeTextNeverAPartOfIt) {
    const TFieldDef hex = ParsedField("a@0:A{hex4}:counter=1..2");
    EXPECT_EQ(ParseFieldValue(hex.Format, "AB12"), 0xAB12u);
    EXPECT_EQ(ParseFieldValue(hex.Format, "AAB12"), 0xAB12u);
    const TFieldDef dec = ParsedField("a@0:9{dec4}:counter=1..2");
    EXPECT_EQ(ParseFieldValue(dec.Format, "9123"), 9123u);
    EXPECT_EQ(ParseFieldValue(dec.Format, "90123"), 123u);
}

// A mac counter's bounds are bare hex digits without 0x, and "/2" sets the step.
TEST(Field, ACounterTakesItsStepAndAMacItsHexDigits) {
    const TFieldDef f = ParsedField("mac@0:mac:counter=70B3D5A00000..70B3D5A00FFF/2");
    EXPECT_EQ(f.Source.Start, 0x70B3D5A00000ull);
    EXPECT_EQ(f.Source.Last, 0x70B3D5A00FFFull);
    EXPECT_EQ(f.Source.Step, 2u);
}

class FieldList : public ::testing::Test {
  protected:
    // Writes the bytes to list.txt in the fixture's directory and passes the resulting path on.
    QString List(const QByteArray& bytes) { return WriteFile(mDir.filePath("list.txt"), bytes); }
    QTemporaryDir mDir;
};

// LF and CRLF line ends are both read, blank lines are skipped, and colon, dash (in either case)
// and bare-hex mac spellings all parse.
TEST_F(FieldList, IsReadInOrderSkippingBlankLines) {
    const TFieldDef f =
        ParsedField("mac@0:mac:list=" + List("70:B3:D5:A0:00:05\n\n70-b3-d5-a0-00-01\r\n"
                                             "70B3D5A00003\n"));
    EXPECT_EQ(f.Source.Values,
              (QList<quint64>{0x70B3D5A00005ull, 0x70B3D5A00001ull, 0x70B3D5A00003ull}));
}

// Lines are numbered from 1, counting blank lines: a non-number, a value past u8 and a repeated
// value are each refused by their line.
TEST_F(FieldList, AMalformedLineIsRefusedWithItsNumber) {
    QString error;
    EXPECT_FALSE(ParseFieldDef("a@0:u16le:list=" + List("1\n2\nthree\n"), &error));
    EXPECT_TRUE(error.contains("line 3: 'three'")) << error.toStdString();
    EXPECT_FALSE(ParseFieldDef("a@0:u8:list=" + List("1\n300\n"), &error));
    EXPECT_TRUE(error.contains("line 2")) << error.toStdString();
    EXPECT_FALSE(ParseFieldDef("a@0:u8:list=" + List("1\n1\n"), &error));
    EXPECT_TRUE(error.contains("line 2: '1' is there twice")) << error.toStdString();
}

struct TCheckCase {
    const char* Name;
    QStringList Definitions;
    qint64 ImageBytes;
    // Because every string contains the empty string, accepted cases are checked only by the
    // result.
    const char* Says;  // empty: accepted
};

class FieldCheck : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(FieldCheck, AgainstTheImage) {
    QList<TFieldDef> fields;
    for (const QString& d : GetParam().Definitions) fields.append(ParsedField(d));
    QString error;
    const bool ok = CheckFields(fields, GetParam().ImageBytes, &error);
    EXPECT_EQ(ok, QString(GetParam().Says).isEmpty()) << error.toStdString();
    EXPECT_TRUE(error.contains(GetParam().Says)) << error.toStdString();
}

// A 100-byte image leaves 2048 bytes burned in this case. A u32 at 2044 ends exactly there and is
// accepted; one at 2045 is not. A u32 at 0 covers bytes 0..3, so a field at 3 overlaps it. A
// repeated name is refused even where the places are apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldCheck,
    ::testing::Values(
        TCheckCase{
            "InsideTheImage", {"a@0:u32le:counter=1..2", "b@4:mac:counter=0x1..0x2"}, 100, ""},
        TCheckCase{"InTheLastBlocksPadding", {"a@2044:u32le:counter=1..2"}, 100, ""},
        TCheckCase{"PastTheBurnedBlocks", {"a@2045:u32le:counter=1..2"}, 100, "outside"},
        TCheckCase{
            "Overlapping", {"a@0:u32le:counter=1..2", "b@3:u8:counter=1..2"}, 100, "overlap"},
        TCheckCase{
            "SameNameTwice", {"a@0:u8:counter=1..2", "a@8:u8:counter=1..2"}, 100, "defined twice"}),
    RowName());

}  // namespace
