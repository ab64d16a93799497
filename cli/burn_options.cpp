// SPDX-License-Identifier: Apache-2.0
#include "cli/burn_options.h"

#include <QCommandLineParser>
#include <QSet>
#include <QSysInfo>

#include "core/station/port_identity.h"

namespace {

// A lease is drawn in one transaction that holds its fields meanwhile: a thousand devices'
// values keep a bench going through any outage worth riding out.
constexpr qint64 kMostLeased = 1000;

// Base 10 only, so "0x10" fails. toLongLong accepts a leading '+', which is rejected here by hand;
// "-5" parses but falls below min. On failure, `value` may still have been written.
bool ParseWhole(const QString& text, qint64 min, qint64 max, qint64& value) {
    bool ok = false;
    value = text.toLongLong(&ok, 10);
    return ok && !text.startsWith('+') && value >= min && value <= max;
}

// Every option once: the parser is made from it, and so is --help (and the manual page,
// which help2man makes from --help).
struct TOption {
    const char* Short;  // one letter, or null
    const char* Long;
    const char* Value;  // what the option takes, as --help names it; null: a flag
    const char* Help;   // one paragraph, wrapped when --help is written
};

// --help lists the options in this order, and each one's Short and Long are its names in the
// parser.
const TOption kOptions[] = {
    {"p", "port", "PORT",
     "a station on PORT (ttyUSB0, /dev/ttyUSB0 or a link such as /dev/serial/by-id/...); "
     "repeat it for more stations"},
    {"n", "count", "N", "each station stops after N devices (default: until interrupted)"},
    {nullptr, "pace", "MODE",
     "fixed (the default: 200 ms after every frame) or ack (the next frame as soon as the "
     "device acknowledges)"},
    {nullptr, "wait-for-port", nullptr,
     "wait for a port that is not there (yet), and come back to one that goes away, instead "
     "of failing"},
    {nullptr, "record", "FILE",
     "a CSV row for every device in FILE (made when missing, appended to, flushed to disk "
     "before the next device)"},
    {nullptr, "field", "NAME@PLACE:FORMAT:SOURCE",
     "give every device its own value of a field (a serial number, a MAC), written into its "
     "image; repeat it for more fields. PLACE: a byte offset into the image, or a flash "
     "address from 0x08004000 up. FORMAT: u8, u16le, u16be, u32le, u32be, u64le, u64be; mac "
     "(6 bytes, most significant first); or fixed-width text, decimal or upper-case hex, "
     "zero-padded, after an optional prefix: {dec8}, SN-{dec8}, {hex12}. SOURCE: "
     "counter=FIRST..LAST or counter=FIRST..LAST/STEP, or list=FILE (one value a line, in "
     "order). Values are decimal or 0x-hex; a MAC's also 12 hex digits. E.g. "
     "serial@0x1F0:u32le:counter=1000..99999"},
    {nullptr, "fields", "FILE", "the fields of FILE, one definition a line (# comments)"},
    {nullptr, "ledger", "FILE|URL",
     "where the fields' values are issued from, never one twice, and how each device ended: "
     "a file, made when missing and shared by every station and every vardo-burn using it, "
     "or the line's database (a URL as for --database), shared by every bench, with a lease "
     "journal beside the --record file: RECORD.lease"},
    {nullptr, "lease", "N",
     "with a ledger in a database: take N devices' values at once, to go on through a short "
     "outage; unused ones go back at the end, never to be issued again"},
    {nullptr, "database", "URL",
     "every device's row goes to the line's PostgreSQL database too "
     "(postgresql://USER@HOST/DB?sslmode=... or keywords such as \"host=... dbname=...\"; "
     "the password from ~/.pgpass, PGPASSWORD or a service file). The record file is the "
     "spool: rows wait there while the database is away"},
    {nullptr, "bench", "NAME", "names this bench in the database (default: the host name)"},
    {nullptr, "init-database", nullptr,
     "create the tables in the --database, or bring those of an earlier version up to this "
     "one, and exit"},
    {nullptr, "deliver", nullptr,
     "send the rows of --record that wait for the --database, give back a lease left by an "
     "earlier run, and exit"},
    {nullptr, "json", nullptr, "JSON lines on stdout instead of text"},
    {nullptr, "list", nullptr, "print the serial ports the window offers, one a line, and exit"},
    {nullptr, "baud", "B", "line rate (default 57600; 8 data bits, no parity, 1 stop bit)"},
    {"h", "help", nullptr, "this text"},
    {nullptr, "version", nullptr, "the version"},
};

// Each exit status once, as --help (and so the manual page) lists them.
struct TExitStatusText {
    int Status;
    const char* Text;
};
// --help lists the exit statuses in this order.
const TExitStatusText kExitStatuses[] = {
    {kExitOk, "every station did what was asked"},
    {kExitStationFailed,
     "a station ended on a time-out, a lost port (unless waited for), a write error, a "
     "changed image, a row it could not record or a field whose values are used up; with "
     "--init-database or --deliver, the database could not be reached"},
    {kExitUsage,
     "a usage error, or an image, record file, field, ledger or database that cannot be used "
     "(a database that cannot be reached, or does not answer within 0.25 s, at the start is "
     "only a warning: rows wait in the record file); nothing was sent to any device"},
    {kExitOpenFailed,
     "a port could not be opened (missing, no permission, or another station or program has "
     "the device open); nothing was sent"},
    {kExitInterrupted, "interrupted"},
};
// --help's lines: within kHelpColumns, each text from kHelpIndent.
constexpr int kHelpColumns = 79;
// The column where help texts start. "  -p, --port PORT" is 17 characters, so it is padded with 4
// spaces; "      --wait-for-port" is 21, too wide, so its text starts on the next line.
constexpr int kHelpIndent = 21;

// `head` (an option's names, an exit status) and its text from kHelpIndent on, the text's
// words wrapped; a head too wide for its column has a line of its own.
QString HelpEntry(const QString& head, const QString& text) {
    // Heads need room for at least one space before the text, so a head of exactly kHelpIndent
    // characters also goes on a line of its own.
    const bool ownLine = head.size() + 1 > kHelpIndent;  // a space at least before the text
    QString out = head + (ownLine ? "\n" : "");
    QString line;
    const QString indent(kHelpIndent, ' ');
    bool first = !ownLine;
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    for (const QString& word : words) {
        // A word moves to a new line when the indent, the line so far, one space and the word
        // would pass kHelpColumns. A word longer than that still goes on a line by itself, because
        // an empty line never breaks.
        if (!line.isEmpty() && kHelpIndent + line.size() + 1 + word.size() > kHelpColumns) {
            out += (first ? QString(kHelpIndent - head.size(), ' ') : indent) + line + "\n";
            first = false;
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    // The last line is always written, so an empty text still ends the entry with a newline.
    out += (first ? QString(kHelpIndent - head.size(), ' ') : indent) + line + "\n";
    return out;
}

QString OptionHead(const TOption& option) {
    // Without a short name, six spaces take the place of "  -h, ", so every long name starts in
    // the same column.
    QString head = option.Short ? QString("  -%1, ").arg(option.Short) : QString(6, ' ');
    head += QString("--") + option.Long;
    if (option.Value) head += QString(" ") + option.Value;
    return head;
}

}  // namespace

QString BurnUsage() {
    QString usage =
        "Usage: vardo-burn [options] IMAGE\n"
        "Burns the raw firmware image IMAGE into one device after another on every port\n"
        "given, each port a station of its own, all at once.\n"
        "\n";
    for (const TOption& option : kOptions) usage += HelpEntry(OptionHead(option), option.Help);
    usage +=
        "\n"
        "SIGINT or SIGTERM: every station sends its stop frames, then the program exits;\n"
        "a second signal ends it at once.\n"
        "\n"
        "Exit status:\n";
    for (const TExitStatusText& status : kExitStatuses)
        usage += HelpEntry("  " + QString::number(status.Status), status.Text);
    return usage;
}

TParsedBurnOptions ParseBurnOptions(const QStringList& arguments) {
    TParsedBurnOptions parsed;
    TBurnOptions& o = parsed.Options;
    QCommandLineParser parser;
    // Single-dash words are read as several short options packed together, not as long options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const TOption& option : kOptions) {
        QStringList names{option.Long};
        if (option.Short) names.prepend(option.Short);
        // The parser's descriptions stay empty; the help text comes only from BurnUsage.
        parser.addOption(option.Value ? QCommandLineOption(names, "", option.Value)
                                      : QCommandLineOption(names));
    }
    parser.addPositionalArgument("IMAGE", "");
    // parse, unlike process, never prints or exits; the parser's error text is returned to main
    // instead.
    if (!parser.parse(arguments)) {
        parsed.Error = parser.errorText();
        return parsed;
    }
    o.Help = parser.isSet("help");
    o.Version = parser.isSet("version");
    o.List = parser.isSet("list");
    o.Json = parser.isSet("json");
    o.WaitForPort = parser.isSet("wait-for-port");
    // --help, --version and --list return before any other check, so they work even alongside
    // options that are wrong.
    if (o.Help || o.Version || o.List) return parsed;

    // Returns a copy of `parsed` with the error set; the callers return that copy.
    auto fail = [&](const QString& error) {
        parsed.Error = error;
        return parsed;
    };
    if (parser.isSet("count")) {
        qint64 n = 0;
        // The parser would take the last of several values; giving the option twice is refused
        // instead.
        if (parser.values("count").size() > 1) return fail("--count is given more than once");
        if (!ParseWhole(parser.value("count"), 1, INT_MAX, n))
            return fail(QString("--count must be a whole number of at least 1, not '%1'")
                            .arg(parser.value("count")));
        o.Count = qint32(n);
    }
    if (parser.isSet("pace")) {
        const QString mode = parser.value("pace");
        if (mode == "fixed")
            o.Pace = TPaceMode::Fixed;
        else if (mode == "ack")
            o.Pace = TPaceMode::Ack;
        else
            return fail(QString("unknown pace '%1' (fixed or ack)").arg(mode));
    }
    if (parser.isSet("record")) {
        if (parser.values("record").size() > 1) return fail("--record is given more than once");
        o.Record = parser.value("record");
        if (o.Record.isEmpty()) return fail("--record needs a file name");
    }
    QString error;
    // Definitions from --fields files come first, then --field ones, in o.Fields regardless of
    // where each option stands on the command line.
    for (const QString& path : parser.values("fields")) {
        const std::optional<QList<TFieldDef>> read = ReadFieldFile(path, &error);
        if (!read) return fail(error);
        o.Fields += *read;
    }
    for (const QString& definition : parser.values("field")) {
        const std::optional<TFieldDef> def = ParseFieldDef(definition, &error);
        if (!def) return fail(error);
        o.Fields.append(*def);
    }
    for (const char* once : {"database", "bench", "lease"})
        if (parser.values(once).size() > 1)
            return fail(QString("--%1 is given more than once").arg(once));
    o.Database = parser.value("database");
    if (parser.isSet("database") && o.Database.isEmpty()) return fail("--database needs a URL");
    // Without --bench, the host name is used; an empty host name fails with the same message as an
    // empty --bench.
    o.Bench = parser.isSet("bench") ? parser.value("bench") : QSysInfo::machineHostName();
    if (o.Bench.isEmpty()) return fail("--bench needs a name");
    o.InitDatabase = parser.isSet("init-database");
    o.Deliver = parser.isSet("deliver");
    // This check comes before the one that refuses both commands together, so both given without
    // --database report that --init-database needs --database.
    if ((o.InitDatabase || o.Deliver) && o.Database.isEmpty())
        return fail(
            QString("--%1 needs --database").arg(o.InitDatabase ? "init-database" : "deliver"));
    if (o.InitDatabase && o.Deliver) return fail("--init-database or --deliver, not both");
    if (o.Deliver && o.Record.isEmpty()) return fail("--deliver needs --record");
    if (parser.isSet("ledger")) {
        if (parser.values("ledger").size() > 1) return fail("--ledger is given more than once");
        o.Ledger = parser.value("ledger");
        if (o.Ledger.isEmpty()) return fail("--ledger needs a file name or a database URL");
        // --deliver may take a ledger without fields, because it only uses the ledger to give a
        // lease back.
        if (o.Fields.isEmpty() && !o.Deliver)
            return fail("--ledger without a field (--field or --fields)");
    }
    if (parser.isSet("lease")) {
        qint64 n = 0;
        if (!ParseWhole(parser.value("lease"), 1, kMostLeased, n))
            return fail(QString("--lease must be a whole number from 1 to %1, not '%2'")
                            .arg(kMostLeased)
                            .arg(parser.value("lease")));
        // This relies on o.Ledger being set, so it must stay after the --ledger block above.
        if (o.Ledger.isEmpty()) return fail("--lease without a ledger in a database (--ledger)");
        o.Lease = int(n);
    }
    // --init-database and --deliver need no image, ports or baud, so parsing stops here for them.
    if (o.InitDatabase || o.Deliver) return parsed;
    if (parser.isSet("baud")) {
        qint64 b = 0;
        if (!ParseWhole(parser.value("baud"), 1, 4000000, b))
            return fail(
                QString("--baud must be a line rate in baud, not '%1'").arg(parser.value("baud")));
        o.Baud = int(b);
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return fail("no image given");
    if (positional.size() > 1)
        return fail(QString("one image only, not '%1'").arg(positional.join("' '")));
    o.Image = positional.first();
    o.Ports = parser.values("port");
    if (o.Ports.isEmpty()) return fail("no port given (--port PORT)");
    QSet<QString> seen;
    for (const QString& name : o.Ports) {
        if (name.isEmpty()) return fail("an empty port name");
        // Names that PortIdentity maps to the same identity count as one port; the message names
        // the later one as it was given.
        const QString identity = PortIdentity(name);
        if (seen.contains(identity)) return fail(QString("the port %1 is given twice").arg(name));
        seen.insert(identity);
    }
    return parsed;
}
