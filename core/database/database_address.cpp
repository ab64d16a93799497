// SPDX-License-Identifier: Apache-2.0
#include "core/database/database_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Defaults an address may override. A server that does not answer is "away" after the
// connect time-out; one that vanishes from a connection (a cable pulled, a power loss) is
// found out by the keepalives and the TCP time-out within seconds, not TCP's quarter hour.
const char* const kDefaults[][2] = {
    {"connect_timeout", "5"},      {"keepalives", "1"},       {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},  {"keepalives_count", "3"}, {"tcp_user_timeout", "15000"},
    {"application_name", "vardo"},
};

QString Quoted(QString value) {
    value.replace('\\', "\\\\");
    value.replace('\'', "\\'");
    return '\'' + value + '\'';
}

QString Keyword(const QString& name, const QString& value) {
    return name + '=' + Quoted(value);
}

bool HasKeyword(const QString& options, const QString& name) {
    return options.contains(QRegularExpression("(^|\\s)" + name + "\\s*="));
}

// A password in the text, in any of the forms libpq reads: such a text is never echoed.
bool HoldsPassword(const QString& text) {
    static const QRegularExpression keyword("(^|[\\s?&])(ssl)?password\\s*=");
    static const QRegularExpression userInfo("^postgres(ql)?://[^/@?]*:[^/@?]*@");
    return keyword.match(text).hasMatch() || userInfo.match(text).hasMatch();
}

const char* const kPasswordRefused =
    "the database address holds a password; give it in ~/.pgpass, PGPASSWORD or a service file";
const char* const kUnreadable =
    "cannot read the database address: give a postgresql:// URI or keywords such as "
    "\"host=... dbname=...\"";

}  // namespace

bool IsDatabaseAddress(const QString& text) {
    static const QRegularExpression keywords(
        "^\\s*(host|hostaddr|port|dbname|user|password|sslpassword|service|sslmode|passfile|"
        "options|application_name|connect_timeout|target_session_attrs)\\s*=");
    return text.startsWith("postgresql://") || text.startsWith("postgres://") ||
           keywords.match(text).hasMatch();
}

std::optional<TDatabaseAddress> ParseDatabaseAddress(const QString& text, QString* error) {
    if (HoldsPassword(text)) {
        *error = kPasswordRefused;
        return std::nullopt;
    }
    TDatabaseAddress address{text, {}};
    // The driver reads ';' as a separator of its own options.
    if (text.contains(';') || text.contains('\n')) {
        *error = QString("the database address %1 cannot hold ';' or a line break").arg(text);
        return std::nullopt;
    }
    QStringList keywords;
    if (text.startsWith("postgresql://") || text.startsWith("postgres://")) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) {
            *error = QString("%1 (%2)").arg(kUnreadable, url.errorString());
            return std::nullopt;
        }
        if (!url.host().isEmpty()) keywords << Keyword("host", url.host());
        if (url.port() != -1) keywords << Keyword("port", QString::number(url.port()));
        const QString dbname = url.path().mid(1);
        if (!dbname.isEmpty()) keywords << Keyword("dbname", dbname);
        if (!url.userName().isEmpty()) keywords << Keyword("user", url.userName());
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            keywords << Keyword(name, value);
        address.ConnectOptions = keywords.join(' ');
    } else if (IsDatabaseAddress(text)) {
        address.ConnectOptions = text.trimmed();
    } else {
        *error = kUnreadable;
        return std::nullopt;
    }
    for (const auto& [name, value] : kDefaults)
        if (!HasKeyword(address.ConnectOptions, name))
            address.ConnectOptions += ' ' + Keyword(name, value);
    address.ConnectOptions = address.ConnectOptions.trimmed();
    return address;
}
