#include "core/database/database_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int kConnectTimeoutS = 5;  // an address that does not answer is "away" this soon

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

const char* kPasswordRefused =
    "the database address holds a password; give it in ~/.pgpass, PGPASSWORD or a service file";

}  // namespace

bool IsDatabaseAddress(const QString& text) {
    static const QRegularExpression keywords(
        "^\\s*(host|hostaddr|port|dbname|user|service|sslmode|passfile|options|"
        "application_name|connect_timeout|target_session_attrs)\\s*=");
    return text.startsWith("postgresql://") || text.startsWith("postgres://") ||
           keywords.match(text).hasMatch();
}

std::optional<TDatabaseAddress> ParseDatabaseAddress(const QString& text, QString* error) {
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
            *error =
                QString("cannot read the database address %1: %2").arg(text, url.errorString());
            return std::nullopt;
        }
        if (!url.password().isEmpty()) {
            *error = kPasswordRefused;
            return std::nullopt;
        }
        if (!url.host().isEmpty()) keywords << Keyword("host", url.host());
        if (url.port() != -1) keywords << Keyword("port", QString::number(url.port()));
        const QString dbname = url.path().mid(1);
        if (!dbname.isEmpty()) keywords << Keyword("dbname", dbname);
        if (!url.userName().isEmpty()) keywords << Keyword("user", url.userName());
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (name == "password") {
                *error = kPasswordRefused;
                return std::nullopt;
            }
            keywords << Keyword(name, value);
        }
        address.ConnectOptions = keywords.join(' ');
    } else if (IsDatabaseAddress(text)) {
        if (HasKeyword(text, "password")) {
            *error = kPasswordRefused;
            return std::nullopt;
        }
        address.ConnectOptions = text.trimmed();
    } else {
        *error = QString(
                     "cannot read the database address %1: give a postgresql:// URI or "
                     "keywords such as host=... dbname=...")
                     .arg(text);
        return std::nullopt;
    }
    if (!HasKeyword(address.ConnectOptions, "connect_timeout"))
        address.ConnectOptions +=
            ' ' + Keyword("connect_timeout", QString::number(kConnectTimeoutS));
    if (!HasKeyword(address.ConnectOptions, "application_name"))
        address.ConnectOptions += ' ' + Keyword("application_name", "vardo");
    address.ConnectOptions = address.ConnectOptions.trimmed();
    return address;
}
