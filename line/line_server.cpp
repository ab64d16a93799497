// SPDX-License-Identifier: Apache-2.0
#include "line/line_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlDatabase>

#include "core/base/date_time_text.h"
#include "core/database/database.h"
#include "line/line_queries.h"

namespace {

// The cookie's name, both when it is set on the 303 answer and when CookieToken looks for
// "vardo_line_token=" among the request's cookies.
const char* kCookie = "vardo_line_token";
// The CSV export waits while more than this (1 MiB) is queued on its socket and not yet written.
constexpr qint64 kExportBufferBytes = 1 << 20;
constexpr int kExportStallMs = 10000;  // a reader that takes nothing this long is let go
// Look aborts a follower whose unsent events exceed 1 MiB, then drops it from mFollowers.
constexpr qint64 kFollowerBacklogBytes = 1 << 20;  // a page that reads no more is let go

// No script but our own, no other host, nothing inline.
const QByteArray kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

// Any status without a case here goes out as "503 Service Unavailable", so a new status given to
// Answer needs its own case.
QByteArray StatusLine(int status) {
    switch (status) {
        case 200:
            return "200 OK";
        case 303:
            return "303 See Other";
        case 400:
            return "400 Bad Request";
        case 401:
            return "401 Unauthorized";
        case 404:
            return "404 Not Found";
        case 405:
            return "405 Method Not Allowed";
        default:
            return "503 Service Unavailable";
    }
}

// Each of these paths takes from and to through ParseRange and is answered by AskOfRange with the
// mapped question; handleRequest looks here only after its fixed /api/ paths.
const QMap<QString, TRangeQuestion> kRangeQuestions{
    {"/api/stations", TRangeQuestion::Stations},   {"/api/per-hour", TRangeQuestion::PerHour},
    {"/api/resends", TRangeQuestion::Resends},     {"/api/failures", TRangeQuestion::Failures},
    {"/api/durations", TRangeQuestion::Durations},
};

// A page file: the request path it answers, the Qt resource it is read from, and its Content-Type.
struct TStaticFile {
    const char* Path;
    const char* Resource;
    const char* Type;
};
const TStaticFile kStatic[] = {
    {"/", ":/line/index.html", "text/html; charset=utf-8"},
    {"/line.js", ":/line/line.js", "text/javascript; charset=utf-8"},
    {"/line.css", ":/line/line.css", "text/css; charset=utf-8"},
    {"/vardo.svg", ":/line/vardo.svg", "image/svg+xml"},
};

// Tokens are compared by their SHA-256 digests, so both sides are always 32 bytes when compared.
QByteArray Hash(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Splits the Cookie header on ';', trims each part and returns what follows "vardo_line_token=" in
// the first that begins with it; empty when there is none, and that empty value never matches a
// non-empty token.
QByteArray CookieToken(const QHttpServerRequest& request) {
    for (const QByteArray& part : request.value("Cookie").split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith(QByteArray(kCookie) + "=")) return p.mid(qstrlen(kCookie) + 1);
    }
    return {};
}

}  // namespace

// The timer's interval is set here but it is not started: Follow starts it with the first
// follower, and Look stops it when none is left.
TLineServer::TLineServer(const TDatabaseAddress& address, const QByteArray& token,
                         const QStringList& shifts)
    : mAddress(address), mToken(token), mShifts(shifts) {
    mLook.setInterval(kLookMs);
    connect(&mLook, &QTimer::timeout, this, &TLineServer::Look);
}

// After a failed connect, mAwayTried makes further tries wait kAwayRetryMs (5 s), and the stored
// AwayText is answered meanwhile; a success clears mAwaySince, which ends that wait.
QSqlDatabase TLineServer::Connection(QString* error) {
    // Found away, the database is asked again only now and then: each try may wait out the
    // connect time-out, and meanwhile nothing else is answered.
    if (!mAwaySince.isNull() && mAwayTried.isValid() && mAwayTried.elapsed() < kAwayRetryMs) {
        *error = AwayText();
        return {};
    }
    TDbError dbError;
    QSqlDatabase db = DbConnection(mAddress, &dbError);
    if (db.isOpen()) {
        mAwaySince = {};
        return db;
    }
    // Only the first failure sets the time, so the text keeps saying since when the database has
    // been away across retries, while mAwayWhy follows the latest failure.
    if (mAwaySince.isNull()) mAwaySince = QDateTime::currentDateTime();
    mAwayTried.start();
    mAwayWhy = dbError.Message;
    *error = AwayText();
    return {};
}

QString TLineServer::AwayText() const {
    return QString("database not reachable since %1 (%2)")
        .arg(mAwaySince.toString("HH:mm:ss"), mAwayWhy);
}

// The whole response is built here: status line, the security headers, Content-Type only when
// `type` is not empty (the 303 has none), the extra headers, and Content-Length from the body.
void TLineServer::Answer(QTcpSocket* socket, int status, const QByteArray& type,
                         const QByteArray& body, const QList<QByteArray>& extraHeaders) {
    QByteArray head = "HTTP/1.1 " + StatusLine(status) + "\r\n" + kSecurityHeaders;
    if (!type.isEmpty()) head += "Content-Type: " + type + "\r\n";
    for (const QByteArray& h : extraHeaders) head += h + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
}

void TLineServer::AnswerError(QTcpSocket* socket, int status, const QString& reason) {
    Answer(socket, status, "application/json",
           QJsonDocument(QJsonObject{{"error", reason}}).toJson(QJsonDocument::Compact));
}

// Order matters: the token check comes before everything, static files included; then the method,
// the page's files, the answers that need no database, and only then a database connection.
bool TLineServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    QUrlQuery query = request.query();
    if (!mToken.isEmpty()) {
        const QByteArray given = query.queryItemValue("token", QUrl::FullyDecoded).toUtf8();
        // A matching token in the address wins even without a cookie; a wrong or empty one falls
        // through to the cookie check below.
        if (!given.isEmpty() && Hash(given) == Hash(mToken)) {
            // Once with the token in the address: a cookie from then on, and the address
            // without it, so that it is not left in the history or on the screen.
            query.removeAllQueryItems("token");
            // Never another host's address: a path that begins "//" would name one.
            QUrl clean;
            clean.setPath(path.startsWith("//") ? QString("/") : path);
            clean.setQuery(query);
            // Max-Age 31536000 is 365 × 86400 seconds, so the cookie outlives a year of use before
            // the token is asked again.
            Answer(socket, 303, {}, {},
                   {"Location: " + clean.toEncoded(),
                    QByteArray("Set-Cookie: ") + kCookie + "=" + mToken +
                        "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000"});
            return true;
        }
        if (Hash(CookieToken(request)) != Hash(mToken)) {
            AnswerError(socket, 401,
                        "this page needs the line's access token: open it once with "
                        "?token=... in its address");
            return true;
        }
    }
    // Checked after the token, so a request without the token is refused with 401 whatever its
    // method.
    if (request.method() != QHttpServerRequest::Method::Get) {
        AnswerError(socket, 405, "only GET is served");
        return true;
    }
    for (const TStaticFile& f : kStatic) {
        if (path != f.Path) continue;
        QFile file(f.Resource);
        file.open(QIODevice::ReadOnly);
        Answer(socket, 200, f.Type, file.readAll());
        return true;
    }
    // Answered from the shifts given at start, so it works while the database is away.
    if (path == "/api/line") {
        Answer(socket, 200, "application/json",
               QJsonDocument(QJsonObject{{"shifts", QJsonArray::fromStringList(mShifts)}})
                   .toJson(QJsonDocument::Compact));
        return true;
    }
    // The live stream is opened without a connection; database trouble reaches it as an "error"
    // field in its events.
    if (path == "/api/live") {
        Follow(socket);
        return true;
    }
    if (!path.startsWith("/api/")) {
        AnswerError(socket, 404, "no such page");
        return true;
    }
    QString error;
    // Inside the retry wait this returns at once with the away text, which becomes the 503's
    // reason.
    QSqlDatabase db = Connection(&error);
    if (!db.isOpen()) {
        AnswerError(socket, 503, error);
        return true;
    }
    TAnswer answer;
    if (path == "/api/now") {
        answer = LineNow(db);
    } else if (path == "/api/devices" || path == "/api/devices.csv") {
        const std::optional<TDeviceFilter> filter = ParseDeviceFilter(query, &error);
        if (!filter) {
            AnswerError(socket, 400, error);
            return true;
        }
        if (path == "/api/devices") {
            answer = Devices(db, *filter);
        } else {
            // Streamed as the rows come, in chunks: the server holds a part of the file at a
            // time, and only a whole file ends with the last, empty chunk, so that a browser
            // never takes a file cut short for the whole of it.
            socket->write("HTTP/1.1 200 OK\r\n" + kSecurityHeaders +
                          "Content-Type: text/csv; charset=utf-8\r\n"
                          "Content-Disposition: attachment; filename=\"devices.csv\"\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            bool reading = true;
            // Each part becomes one chunk, its size in hex: a 300-byte part goes out as "12c\r\n",
            // the part, then "\r\n".
            const QString failed = DevicesCsv(db, *filter, [&](const QByteArray& part) {
                socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
                // A slow reader is waited for, rather than the file piling up in memory; one
                // gone, or stalled for long, ends the export.
                while (socket->bytesToWrite() > kExportBufferBytes)
                    if (!socket->waitForBytesWritten(kExportStallMs)) return reading = false;
                return reading = socket->state() == QAbstractSocket::ConnectedState;
            });
            // Aborting instead of sending the final "0" chunk leaves the browser with an
            // unfinished download rather than a short file that looks whole.
            if (!failed.isEmpty() || !reading) {
                if (!failed.isEmpty()) DbDropConnection(mAddress);
                socket->abort();
                return true;
            }
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            return true;
        }
    } else if (path == "/api/device") {
        answer = Device(db, query.queryItemValue("id"));
    } else if (kRangeQuestions.contains(path)) {
        const auto range = ParseRange(query, &error);
        if (!range) {
            AnswerError(socket, 400, error);
            return true;
        }
        answer = AskOfRange(db, kRangeQuestions.value(path), range->first, range->second);
    } else {
        AnswerError(socket, 404, "no such question");
        return true;
    }
    // For any query's error the address's connection is dropped and the page gets 503 with the
    // database's message.
    if (!answer.Error.isEmpty()) {
        DbDropConnection(mAddress);
        AnswerError(socket, 503, "the database: " + answer.Error);
        return true;
    }
    Answer(socket, 200, "application/json",
           QJsonDocument(answer.Json).toJson(QJsonDocument::Compact));
    return true;
}

// Gives requests that handleRequest does not take the same JSON 404 as an unknown page.
void TLineServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    AnswerError(socket, 404, "no such page");
}

// The event stream has no Content-Length and stays open; the last event sent goes first so a new
// page needs no change to see the line, and the Look that follows sends nothing new when the line
// is unchanged.
void TLineServer::Follow(QTcpSocket* socket) {
    socket->write("HTTP/1.1 200 OK\r\n" + kSecurityHeaders +
                  "Content-Type: text/event-stream\r\n\r\n");
    if (!mLastStations.isEmpty()) socket->write(mLastStations);
    mFollowers << QPointer<QTcpSocket>(socket);
    if (!mLook.isActive()) mLook.start();
    Look();
}

// Runs every kLookMs while anyone follows; with none left the timer stops and the last event is
// forgotten, so the next follower's first Look sends afresh.
void TLineServer::Look() {
    mFollowers.removeIf([](const QPointer<QTcpSocket>& s) {
        if (s && s->bytesToWrite() > kFollowerBacklogBytes) s->abort();
        return !s || s->state() != QAbstractSocket::ConnectedState;
    });
    if (mFollowers.isEmpty()) {
        mLook.stop();
        mLastStations.clear();
        return;
    }
    QString error;
    QJsonObject event;
    QSqlDatabase db = Connection(&error);
    if (db.isOpen()) {
        const TAnswer answer = LineNow(db);
        if (answer.Error.isEmpty()) {
            // Each station's age changes every second, and its report time every few: the
            // event says whether it is quiet, and since when only then, so that an unchanged
            // line sends nothing.
            QJsonArray stations = answer.Json["stations"].toArray();
            for (qsizetype i = 0; i < stations.size(); ++i) {
                QJsonObject o = stations[i].toObject();
                // take() removes age_s from the event, so the seconds ticking by do not make every
                // event differ.
                const bool quiet = o.take("age_s").toDouble() > kQuietS;
                o["quiet"] = quiet;
                if (!quiet) o.remove("reported");
                stations[i] = o;
            }
            event["stations"] = stations;
        } else {
            DbDropConnection(mAddress);
            error = "the database: " + answer.Error;
        }
    }
    if (!error.isEmpty()) event["error"] = error;
    QByteArray sent = "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    // Each tick adds 500 ms; with nothing changed, the comment goes out on the 30th tick (15000
    // ms), keeping idle pages' connections alive.
    mSinceKeepAliveMs += kLookMs;
    if (sent == mLastStations) {
        if (mSinceKeepAliveMs < kKeepAliveMs) return;
        sent = ": still here\n\n";
    } else {
        mLastStations = sent;
    }
    mSinceKeepAliveMs = 0;
    // The pruning at the top has left only live, connected sockets, and nothing runs between it
    // and here on this single thread.
    for (const QPointer<QTcpSocket>& s : mFollowers) s->write(sent);
}
