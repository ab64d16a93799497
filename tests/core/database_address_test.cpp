// Reading the line's database address as an engineer writes it.
#include "core/database/database_address.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

struct TAddressCase {
    const char* Name;
    const char* Given;
    const char* Options;  // nullptr: refused
    const char* Says;     // part of the refusal
};

class DatabaseAddress : public ::testing::TestWithParam<TAddressCase> {};

}  // namespace

TEST_P(DatabaseAddress, ReadsAsLibpqKeywordsOrIsRefused) {
    QString error;
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(GetParam().Given, &error);
    if (!GetParam().Options) {
        EXPECT_FALSE(address);
        EXPECT_TRUE(error.contains(GetParam().Says)) << error.toStdString();
        return;
    }
    ASSERT_TRUE(address) << error.toStdString();
    EXPECT_EQ(address->ConnectOptions, GetParam().Options);
    EXPECT_EQ(address->Given, GetParam().Given);
    EXPECT_TRUE(IsDatabaseAddress(GetParam().Given));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseAddress,
    ::testing::Values(
        TAddressCase{"Uri", "postgresql://vardo@line-db/production",
                     "host='line-db' dbname='production' user='vardo' connect_timeout='5' "
                     "application_name='vardo'",
                     nullptr},
        TAddressCase{"UriWithPortAndTls", "postgres://vardo@10.0.0.5:6432/prod?sslmode=verify-full",
                     "host='10.0.0.5' port='6432' dbname='prod' user='vardo' "
                     "sslmode='verify-full' connect_timeout='5' application_name='vardo'",
                     nullptr},
        TAddressCase{"UriEncodedAndQuoted", "postgresql://b%C3%A4nk@line-db/it%27s%20db",
                     "host='line-db' dbname='it\\'s db' user='b\u00e4nk' connect_timeout='5' "
                     "application_name='vardo'",
                     nullptr},
        TAddressCase{"UriOwnTimeout", "postgresql://h/d?connect_timeout=2&application_name=jig",
                     "host='h' dbname='d' connect_timeout='2' application_name='jig'", nullptr},
        TAddressCase{"Keywords", "host=/var/run/postgresql dbname=production",
                     "host=/var/run/postgresql dbname=production connect_timeout='5' "
                     "application_name='vardo'",
                     nullptr},
        TAddressCase{"Service", "service=line",
                     "service=line connect_timeout='5' application_name='vardo'", nullptr},
        TAddressCase{"UriPassword", "postgresql://vardo:secret@h/d", nullptr, "~/.pgpass"},
        TAddressCase{"UriPasswordParameter", "postgresql://h/d?password=secret", nullptr,
                     "PGPASSWORD"},
        TAddressCase{"KeywordPassword", "host=h password=secret", nullptr, "service file"},
        TAddressCase{"Semicolon", "host=h;dbname=d", nullptr, "';'"},
        TAddressCase{"NotAnAddress", "line-db", nullptr, "postgresql://"}),
    RowName());

TEST(DatabaseAddressOrFile, AFileNameIsNoAddress) {
    EXPECT_FALSE(IsDatabaseAddress("/srv/ledger.jsonl"));
    EXPECT_FALSE(IsDatabaseAddress("ledger=1.jsonl"));
    EXPECT_TRUE(IsDatabaseAddress("dbname=x"));
}
