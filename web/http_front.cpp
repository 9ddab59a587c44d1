/*
 * Connects Qt HTTP Server to the WebApp. handleRequest copies each request into a WebRequest and
 * lets the app answer it. It then writes the WebResponse with fixed security headers placed before
 * the app's own headers, and logs one line. An exception from the app becomes a plain 500 answer,
 * so the request still receives a response.
 */
#include "http_front.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <cstdio>

namespace karstell::web {
namespace {

// Converts Qt's method enum to the name the app matches on; any method not listed here becomes
// "OTHER".
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        default:
            return "OTHER";
    }
}

}  // namespace

void logLine(const QString& text) {
    // Local time stamp, day first, in the form day.month.year hours:minutes:seconds.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    std::printf("%s %s\n", stamp.toUtf8().constData(), text.toUtf8().constData());
    // Flushing after each line makes the log appear at once, even when stdout is a pipe or the
    // journal and would otherwise be block-buffered.
    std::fflush(stdout);
}

bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    WebRequest in;
    in.method = methodName(request.method());
    in.path = request.url().path();
    in.query = request.query();
    in.cookie = request.value("cookie");
    in.body = request.body();
    in.client = request.remoteAddress().toString();
    WebResponse out;
    try {
        out = app_.handle(in);
    } catch (...) {
        out = WebResponse{
            500, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Interner Fehler.\n"), {}};
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(out.status));
    responder.writeHeader("Content-Type", out.contentType);
    // For HEAD the length is still the full body size and only the body is left out, so a HEAD
    // answer reports what GET would send.
    responder.writeHeader("Content-Length", QByteArray::number(out.body.size()));
    responder.writeHeader("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    // The app's own headers, such as Content-Disposition for downloads, follow the fixed ones.
    for (const auto& [key, value] : out.headers) responder.writeHeader(key, value);
    if (in.method != "HEAD") responder.writeBody(out.body);
    logLine(QStringLiteral("%1 %2 %3 %4").arg(in.client, QString::fromLatin1(in.method), in.path).arg(out.status));
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace karstell::web
