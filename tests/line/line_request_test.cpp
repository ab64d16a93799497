// SPDX-License-Identifier: Apache-2.0
// What a request to the line's page may ask: anything else is a 400 with its reason.
#include <gtest/gtest.h>

#include "line/line_queries.h"

namespace {

struct TRequestCase {
    const char* Name;
    const char* Query;
    const char* Refusal;  // empty: taken
};

class DeviceRequest : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(DeviceRequest, IsTakenOrRefusedWithItsReason) {
    QString error;
    // QUrlQuery splits the raw query text into pairs before ParseDeviceFilter sees them; `error`
    // is printed only to explain a failed check, so a taken query passes whatever it holds.
    const auto filter = ParseDeviceFilter(QUrlQuery(GetParam().Query), &error);
    // An empty Refusal means the query must be taken, as in "Nothing", where an empty query asks
    // for no filter at all.
    if (QString(GetParam().Refusal).isEmpty()) {
        EXPECT_TRUE(filter) << error.toStdString();
    } else {
        EXPECT_FALSE(filter);
        // The refusal is matched as a substring, so a case names only the part that matters:
        // "unknown parameter \"colour\"" passes against any longer message that contains it.
        EXPECT_TRUE(error.contains(GetParam().Refusal)) << error.toStdString();
    }
}

// The fourth argument names each instance after its case, giving names such as
// Cases/DeviceRequest.IsTakenOrRefusedWithItsReason/UnknownFilter; gtest accepts only letters,
// digits and underscores there, so Name never holds spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRequest,
    ::testing::Values(
        TRequestCase{"Nothing", "", ""},
        TRequestCase{"EveryFilter",
                     "bench=a&station=s&result=done&image=AB&q=1042&from=2026-12-01T00:00:00Z&"
                     "to=2026-12-02T00:00:00Z&page=3&per=500",
                     ""},
        TRequestCase{"UnknownFilter", "colour=red", "unknown parameter \"colour\""},
        TRequestCase{"BadDate", "from=yesterday", "from is not a date"},
        TRequestCase{"FromAfterTo", "from=2026-12-02T00:00:00Z&to=2026-12-01T00:00:00Z",
                     "from is after to"},
        TRequestCase{"UnknownResult", "result=great", "unknown result"},
        TRequestCase{"AMillionRowsAPage", "per=1000000", "per is a number from 1 to 500"},
        TRequestCase{"NegativePage", "page=-1", "page is a number"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same table-driven check as DeviceRequest, aimed at ParseRange, which needs both ends of a
// time span.
class RangeRequest : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(RangeRequest, IsTakenOrRefusedWithItsReason) {
    QString error;
    const auto range = ParseRange(QUrlQuery(GetParam().Query), &error);
    if (QString(GetParam().Refusal).isEmpty()) {
        EXPECT_TRUE(range) << error.toStdString();
    } else {
        EXPECT_FALSE(range);
        EXPECT_TRUE(error.contains(GetParam().Refusal)) << error.toStdString();
    }
}

// A year (365 days) is taken and ten years is refused against the 400-day limit; the "+01:00"
// offset is percent-encoded as %2B in the query text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeRequest,
    ::testing::Values(
        TRequestCase{"AShift", "from=2026-12-13T06:00:00%2B01:00&to=2026-12-13T14:00:00%2B01:00",
                     ""},
        TRequestCase{"AYear", "from=2025-12-13T00:00:00Z&to=2026-12-13T00:00:00Z", ""},
        TRequestCase{"TenYears", "from=2016-12-13T00:00:00Z&to=2026-12-13T00:00:00Z",
                     "at most 400 days"},
        TRequestCase{"OnlyFrom", "from=2026-12-13T00:00:00Z", "from and to are dates"},
        TRequestCase{"Backwards", "from=2026-12-13T00:00:00Z&to=2026-12-12T00:00:00Z",
                     "from is not before to"},
        TRequestCase{"Unknown", "from=2026-12-13T00:00:00Z&to=2026-12-14T00:00:00Z&x=1",
                     "unknown parameter"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
