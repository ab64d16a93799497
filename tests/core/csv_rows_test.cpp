// SPDX-License-Identifier: Apache-2.0
// Reading whole rows from a CSV file that is still being appended to.
#include "core/base/csv_rows.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

struct TRowsCase {
    const char* Name;
    QByteArray Text;
    QList<QStringList> Rows;
    // Offset in bytes, not characters, just past the CRLF that ends the last whole row: in Utf8 a
    // three-byte character plus ",1\r\n" makes 7, and in Quoted the doubled quotes count as
    // written, 21 in all.
    qint64 End;  // of the last whole row
};

class CsvRows : public ::testing::TestWithParam<TRowsCase> {};

}  // namespace

TEST_P(CsvRows, AreWholeRowsOnly) {
    // A final row without its CRLF is not taken, nor one whose quote is still open: in
    // CutInsideQuotes the CRLF after "b lies inside the quotes, so only "a" is read.
    const QList<TCsvRow> rows = ParseCsvRows(GetParam().Text);
    QList<QStringList> fields;
    for (const TCsvRow& r : rows) fields << r.Fields;
    EXPECT_EQ(fields, GetParam().Rows);
    // With no whole row, 0 is expected.
    EXPECT_EQ(rows.isEmpty() ? 0 : rows.last().End, GetParam().End);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRows,
    ::testing::Values(
        TRowsCase{"Plain", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, 10},
        TRowsCase{"EmptyFields", ",\r\n", {{"", ""}}, 3},
        TRowsCase{"Quoted", "\"x, y\",\"say \"\"hi\"\"\"\r\n", {{"x, y", "say \"hi\""}}, 21},
        TRowsCase{"LineBreakInQuotes", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}, 10},
        TRowsCase{"Utf8", "\xe5\xbc\x80,1\r\n", {{QString::fromUtf8("\xe5\xbc\x80"), "1"}}, 7},
        TRowsCase{"LastRowWithoutItsEnd", "a,b\r\nc,d", {{"a", "b"}}, 5},
        TRowsCase{"CutInsideQuotes", "a\r\n\"b\r\n", {{"a"}}, 3}, TRowsCase{"Nothing", "", {}, 0}),
    RowName());
