// SPDX-License-Identifier: Apache-2.0
#include "core/link/registry_file.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

// Shared by the parse and rewrite tests. It holds a plain string, a dword, a name with escaped
// quotes whose text ends in an escaped backslash, a hex value split over two lines by a trailing
// backslash, blank lines between sections, and a second section whose default value is named "@".
// After unescaping, the odd value is named Odd "name" and holds C:\dir\.
const char* const kSample =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort]\n"
    "\"Port\"=\"ttyUSB0\"\n"
    "\"CustomBaudRate\"=dword:00002580\n"
    "\"Odd \\\"name\\\"\"=\"C:\\\\dir\\\\\"\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,04\n"
    "\n"
    "[HKEY_CURRENT_USER\\Other]\n"
    "@=\"default\"\n";

}  // namespace

TEST(RegistryFile, ParsesTypedValuesUnderFullPaths) {
    auto file = TRegistryFile::Parse(kSample);
    ASSERT_TRUE(file);
    // The path is given in a different case from the section header and still resolves, so key
    // lookup ignores case; the "port" lookup below shows the same for value names.
    const TRegKey* key = file->FindKey("hkey_local_machine\\SOFTWARE\\selvik\\comport");
    ASSERT_NE(key, nullptr);
    // Four values, not five: the indented "03,04" line continues Blob and is not a value of its
    // own.
    ASSERT_EQ(key->Values.size(), 4);
    EXPECT_EQ(key->Find("port")->Text, "ttyUSB0");
    EXPECT_EQ(key->Find("CustomBaudRate")->Type, TRegValueType::DWord);
    // The dword digits are read as hex: 0x2580 is 2*4096 + 5*256 + 8*16 = 9600.
    EXPECT_EQ(key->Find("CustomBaudRate")->Number, 9600u);
    EXPECT_EQ(key->Find("Odd \"name\"")->Text, "C:\\dir\\");
    // A hex: value is kept with the Other type rather than decoded, so its bytes are not checked
    // here.
    EXPECT_EQ(key->Find("Blob")->Type, TRegValueType::Other);
    EXPECT_EQ(file->FindKey("HKEY_CURRENT_USER\\Other")->Find("@")->Text, "default");
}

// The hex value is split over three lines. The first Serialize must reproduce that layout, so that
// parsing its output and serializing again gives the input byte for byte. The value after the last
// continuation line must still be read as a value of its own.
TEST(RegistryFile, BinaryValueOverSeveralLinesSurvivesTwoRewrites) {
    const QByteArray text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n"
        "\"B\"=hex:41,\\\n  42,\\\n  43\n\"C\"=\"x\"\n";
    auto first = TRegistryFile::Parse(text);
    ASSERT_TRUE(first);
    auto second = TRegistryFile::Parse(first->Serialize());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Serialize(), text);
    EXPECT_EQ(second->FindKey("HKEY_CURRENT_USER\\K")->Find("C")->Text, "x");
}

TEST(RegistryFile, RewriteKeepsEverythingAsItStood) {
    auto file = TRegistryFile::Parse(kSample);
    ASSERT_TRUE(file);
    // The rewrite must equal the input exactly, including the header, blank lines, escapes and the
    // split hex lines. Settings files rely on this to change one value without disturbing the
    // rest.
    EXPECT_EQ(file->Serialize(), QByteArray(kSample));
}

TEST(RegistryFile, WritesNumbersAsEightHexDigits) {
    TRegistryFile file;
    TRegValue v;
    v.Name = "CustomBaudRate";
    v.Type = TRegValueType::DWord;
    v.Number = 0x2580;
    file.CreateKey("HKEY_LOCAL_MACHINE\\A").Set(v);
    // 0x2580 has only four significant digits and is zero-padded on the left to eight.
    EXPECT_TRUE(file.Serialize().contains("\"CustomBaudRate\"=dword:00002580\n"));
}

TEST(RegistryFile, EmptyTextIsAnEmptyFile) {
    // Empty input is accepted as a file with no keys, although non-empty text without the header
    // is rejected below; a settings file that does not exist yet can then start empty.
    auto file = TRegistryFile::Parse("");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Keys().isEmpty());
}

TEST(RegistryFile, CrLfAndByteOrderMarkAreAccepted) {
    // The three leading bytes are the UTF-8 byte order mark, and every line ends in CR LF; neither
    // stops the value from being found.
    auto file = TRegistryFile::Parse(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n"
        "\"A\"=\"b\"\r\n");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->FindKey("HKEY_CURRENT_USER\\K")->Find("A")->Text, "b");
}

struct TBadFile {
    const char* Name;
    QByteArray Text;
};

class RegistryFileRejects : public ::testing::TestWithParam<TBadFile> {};

TEST_P(RegistryFileRejects, TextItCannotRewriteSafely) {
    // Parse signals rejection by returning something that converts to false; the test never looks
    // at a partial result.
    EXPECT_FALSE(TRegistryFile::Parse(GetParam().Text));
}

// The valid header and blank line, prefixed to most bad cases so that each one fails for its own
// reason and not for a missing header.
const QByteArray kHead = "Windows Registry Editor Version 5.00\n\n";

// The cases cover a missing or older header, input cut off mid-string or mid-section, a value
// outside any section, an escape other than quote or backslash, a dword of nine hex digits (too
// wide for 32 bits), non-hex dword text, a key-deletion section, bytes that are not UTF-8, and
// layouts that parse but would not rewrite identically. Garbage passes its length, 11, because its
// first byte is NUL and the pointer-only constructor would stop there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFileRejects,
    ::testing::Values(
        TBadFile{"NoHeader", "[HKEY_CURRENT_USER\\K]\n\"A\"=\"b\"\n"},
        TBadFile{"OldHeader", "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n"},
        TBadFile{"TruncatedString", kHead + "[HKEY_CURRENT_USER\\K]\n\"Port\"=\"tty"},
        TBadFile{"TruncatedSection", kHead + "[HKEY_CURRENT_USER\\K"},
        TBadFile{"ValueBeforeAnyKey", kHead + "\"A\"=\"b\"\n"},
        TBadFile{"UnknownEscape", kHead + "[HKEY_CURRENT_USER\\K]\n\"A\"=\"\\n\"\n"},
        TBadFile{"LongDword", kHead + "[HKEY_CURRENT_USER\\K]\n\"A\"=dword:123456789\n"},
        TBadFile{"BadDword", kHead + "[HKEY_CURRENT_USER\\K]\n\"A\"=dword:xyz\n"},
        TBadFile{"DeletionMark", kHead + "[-HKEY_CURRENT_USER\\K]\n"},
        TBadFile{"Garbage", QByteArray("\x00\xff\xfe garbage", 11)},
        TBadFile{"InvalidUtf8", kHead + "[HKEY_CURRENT_USER\\K]\n\"A\"=\"\xff\xfe\"\n"},
        // Files that parse but would not be written back as they were read.
        TBadFile{"ContinuationAtTheEnd", kHead + "[HKEY_CURRENT_USER\\K]\n\"B\"=hex:41,\\"},
        TBadFile{"ContinuationBeforeTheLastLineBreak",
                 kHead + "[HKEY_CURRENT_USER\\K]\n\"B\"=hex:41,\\\n"},
        TBadFile{"StrayCarriageReturn", kHead + "[HKEY_CURRENT_USER\\K]\n\"B\"=hex:41\r\r\n"},
        TBadFile{"StrayCarriageReturnAfterContinuation",
                 kHead + "[HKEY_CURRENT_USER\\K]\n\"B\"=hex:41,\\\r\r\n\"C\"=\"x\"\n"}),
    RowName());
