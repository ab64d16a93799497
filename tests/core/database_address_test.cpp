// SPDX-License-Identifier: Apache-2.0
// Reading the line's database address as an engineer writes it.
#include "core/database/database_address.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

struct TAddressCase {
    const char* Name;
    const char* Given;
    // A null Options means the address must be refused, and Says is then a piece that its error
    // must contain.
    const char* Options;  // nullptr: refused
    const char* Says;     // part of the refusal
};

class DatabaseAddress : public ::testing::TestWithParam<TAddressCase> {};

// What every address gets unless it says otherwise: a connect time-out, keepalives and a TCP
// time-out, so that a server gone without a word is found out in seconds, and a name.
const QString kKeepalives =
    "keepalives='1' keepalives_idle='5' keepalives_interval='2' keepalives_count='3' "
    "tcp_user_timeout='15000'";
// Each case's "DEFAULTS" is replaced by this string before comparing. UriOwnTimeout writes its
// options out in full because the address's own connect_timeout and application_name stand in
// place of those defaults, with the keepalives after them.
const QString kDefaults = "connect_timeout='5' " + kKeepalives + " application_name='vardo'";

}  // namespace

TEST_P(DatabaseAddress, ReadsAsLibpqKeywordsOrIsRefused) {
    QString error;
    // On a refusal no address comes back and error is set; otherwise error is only shown when an
    // accepted case fails.
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(GetParam().Given, &error);
    if (!GetParam().Options) {
        EXPECT_FALSE(address);
        EXPECT_TRUE(error.contains(GetParam().Says)) << error.toStdString();
        // The refusal must not repeat the password: every case that carries one uses "secret" as
        // its value.
        EXPECT_FALSE(error.contains("secret")) << error.toStdString();
        return;
    }
    ASSERT_TRUE(address) << error.toStdString();
    // URI parts come out quoted and percent-decoded, with a backslash before an inner quote, so
    // it%27s%20db gives 'it\'s db'. Keyword addresses keep their text as given.
    EXPECT_EQ(address->ConnectOptions, QString(GetParam().Options).replace("DEFAULTS", kDefaults));
    // The address as written is kept beside the options.
    EXPECT_EQ(address->Given, GetParam().Given);
    // Every accepted address is also recognized by IsDatabaseAddress.
    EXPECT_TRUE(IsDatabaseAddress(GetParam().Given));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseAddress,
    ::testing::Values(
        TAddressCase{"Uri", "postgresql://vardo@line-db/production",
                     "host='line-db' dbname='production' user='vardo' DEFAULTS", nullptr},
        TAddressCase{"UriWithPortAndTls", "postgres://vardo@10.0.0.5:6432/prod?sslmode=verify-full",
                     "host='10.0.0.5' port='6432' dbname='prod' user='vardo' "
                     "sslmode='verify-full' DEFAULTS",
                     nullptr},
        TAddressCase{"UriEncodedAndQuoted", "postgresql://b%C3%A4nk@line-db/it%27s%20db",
                     "host='line-db' dbname='it\\'s db' user='b\u00e4nk' DEFAULTS", nullptr},
        TAddressCase{"UriOwnTimeout", "postgresql://h/d?connect_timeout=2&application_name=jig",
                     "host='h' dbname='d' connect_timeout='2' application_name='jig' "
                     "keepalives='1' keepalives_idle='5' keepalives_interval='2' "
                     "keepalives_count='3' tcp_user_timeout='15000'",
                     nullptr},
        TAddressCase{"Keywords", "host=/var/run/postgresql dbname=production",
                     "host=/var/run/postgresql dbname=production DEFAULTS", nullptr},
        TAddressCase{"Service", "service=line", "service=line DEFAULTS", nullptr},
        TAddressCase{"UriPassword", "postgresql://vardo:secret@h/d", nullptr, "~/.pgpass"},
        TAddressCase{"UriPasswordParameter", "postgresql://h/d?password=secret", nullptr,
                     "PGPASSWORD"},
        TAddressCase{"KeywordPassword", "host=h password=secret", nullptr, "service file"},
        TAddressCase{"PasswordFirst", "password=secret host=h", nullptr, "PGPASSWORD"},
        TAddressCase{"SslKeyPassword", "postgresql://h/d?sslpassword=secret", nullptr, "~/.pgpass"},
        TAddressCase{"PasswordAndSemicolon", "postgresql://u:secret@h;x/d", nullptr, "~/.pgpass"},
        TAddressCase{"Semicolon", "host=h;dbname=d", nullptr, "';'"},
        TAddressCase{"NotAnAddress", "line-db", nullptr, "postgresql://"}),
    RowName());

TEST(DatabaseAddressOrFile, AFileNameIsNoAddress) {
    // A path is taken as a file, and so is a name with '=' in it that is no keyword address;
    // "dbname=x" is not.
    EXPECT_FALSE(IsDatabaseAddress("/srv/ledger.jsonl"));
    EXPECT_FALSE(IsDatabaseAddress("ledger=1.jsonl"));
    EXPECT_TRUE(IsDatabaseAddress("dbname=x"));
    EXPECT_TRUE(IsDatabaseAddress("password=secret host=h"));  // refused, never a file
}
