// SPDX-License-Identifier: Apache-2.0
// vardo-line: a live web page of the whole line over its database, for supervisors and big
// screens. It only reads.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTime>
#include <cstdio>

#include "core/database/database_address.h"
#include "line/line_server.h"

namespace {

// These codes match the exit statuses promised in the help text.
constexpr int kExitOk = 0;
constexpr int kExitCannotListen = 1;
constexpr int kExitUsage = 2;
constexpr quint16 kDefaultPort = 8080;

// Each usage error goes to stderr with the program's prefix and ends the run with status 2.
int UsageError(const QString& text) {
    fprintf(stderr, "vardo-line: %s (see --help)\n", qPrintable(text));
    return kExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    // This is a console application, with no widgets or GUI platform.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vardo-line");
    QCoreApplication::setApplicationVersion(VARDO_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A live web page of the line's benches over its database: what every station does\n"
        "now, the yield of a shift or any range, and every device.\n\n"
        "Exit status: 0 when stopped, 1 when it cannot listen, 2 on a usage error.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption database("database", "The line's database (SELECT is enough).", "URL");
    const QCommandLineOption listen(
        "listen",
        "Where to listen; default 127.0.0.1:8080. Any other address than the "
        "loopback needs --token-file or --no-token.",
        "ADDR:PORT");
    const QCommandLineOption tokenFile(
        "token-file",
        "The access token, in a file; a browser opens the page once with "
        "?token=TOKEN and keeps a cookie.",
        "FILE");
    const QCommandLineOption shifts(
        "shifts",
        "When the line's shifts begin, on the hour, for the page's \"this shift\"; default "
        "06:00,14:00,22:00.",
        "HH:00,...", "06:00,14:00,22:00");
    const QCommandLineOption noToken("no-token",
                                     "Serve any address without a token (warned about).");
    parser.addOptions({database, listen, tokenFile, shifts, noToken});
    // parse(), unlike process(), leaves the exit status to this code, so a bad option gives 2
    // here.
    if (!parser.parse(app.arguments())) return UsageError(parser.errorText());
    if (parser.isSet("help")) {
        printf("%s", qPrintable(parser.helpText()));
        return kExitOk;
    }
    if (parser.isSet("version")) {
        printf("vardo-line %s\n", VARDO_VERSION);
        return kExitOk;
    }
    // Without --database there is nothing to serve, so this is a usage error rather than a
    // default.
    if (!parser.isSet(database)) return UsageError("--database is needed");
    QString error;
    const std::optional<TDatabaseAddress> address =
        ParseDatabaseAddress(parser.value(database), &error);
    if (!address) return UsageError(error);

    // With no --listen, the server listens on loopback port 8080.
    QHostAddress host(QHostAddress::LocalHost);
    quint16 port = kDefaultPort;
    if (parser.isSet(listen)) {
        const QString value = parser.value(listen);
        // The split is at the last colon, so "[::1]:8080" gives "[::1]" and 8080, and the brackets
        // are then stripped. A value with no colon, or one that starts with a colon, fails with
        // colon <= 0.
        const int colon = int(value.lastIndexOf(':'));
        bool ok = colon > 0;
        // toUShort fails on anything that isn't a number from 0 to 65535. That failure leaves ok
        // false and leads to the usage error below.
        if (ok) port = quint16(value.mid(colon + 1).toUShort(&ok));
        QString hostText = value.left(colon);
        if (hostText.startsWith('[') && hostText.endsWith(']'))
            hostText = hostText.mid(1).chopped(1);
        if (!ok || !host.setAddress(hostText)) return UsageError("--listen is ADDR:PORT");
    }
    QStringList shiftStarts;
    for (const QString& start : parser.value(shifts).split(',')) {
        // On the hour: the line's counts are kept by the hour.
        const QTime t = QTime::fromString(start.trimmed(), "HH:mm");
        if (!t.isValid() || t.minute() != 0)
            return UsageError("--shifts is HH:00,HH:00,...: shifts begin on the hour");
        // Each start is normalized to "HH:mm" before the duplicate test, so " 06:00" and "06:00"
        // count once.
        if (!shiftStarts.contains(t.toString("HH:mm"))) shiftStarts << t.toString("HH:mm");
    }
    // A string sort of zero-padded "HH:mm" texts is also their order in time.
    shiftStarts.sort();
    QByteArray token;
    if (parser.isSet(tokenFile)) {
        QFile file(parser.value(tokenFile));
        if (!file.open(QIODevice::ReadOnly))
            return UsageError(QString("cannot read the token file %1").arg(file.fileName()));
        // trimmed() drops the newline that a token file usually ends with.
        token = file.readAll().trimmed();
        // It goes into an address and a cookie as it is.
        if (token.size() < 16 ||
            !QRegularExpression("^[A-Za-z0-9._~-]+$").match(QString::fromLatin1(token)).hasMatch())
            return UsageError("the token is at least 16 letters, digits or . _ ~ -");
    } else if (!host.isLoopback()) {
        if (!parser.isSet(noToken))
            return UsageError(
                "listening beyond the loopback address needs --token-file or "
                "--no-token");
        // This is only a warning: the server still starts.
        fprintf(stderr, "vardo-line: warning: anyone who reaches %s can read the line's records\n",
                qPrintable(host.toString()));
    }
    // The QTcpServer is a Qt child of the server, so it is deleted with it on every return path.
    TLineServer server(*address, token, shiftStarts);
    auto* tcp = new QTcpServer(&server);
    // A taken port or an address that is not this host's gives status 1 instead of the event loop.
    if (!tcp->listen(host, port)) {
        fprintf(stderr, "vardo-line: cannot listen on %s:%u: %s\n", qPrintable(host.toString()),
                port, qPrintable(tcp->errorString()));
        return kExitCannotListen;
    }
    // The server is bound only after listen() has succeeded.
    server.bind(tcp);
    // The URL puts an IPv6 host in brackets. It prints serverPort(), not `port`: with port 0 the
    // system picks a free port, and this shows which one.
    printf("vardo-line: http://%s:%u/\n",
           qPrintable(host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host.toString() + "]"
                                                                       : host.toString()),
           tcp->serverPort());
    // The flush makes the URL appear at once even when stdout is a pipe, since the event loop
    // below does not return until the program stops.
    fflush(stdout);
    return QCoreApplication::exec();
}
