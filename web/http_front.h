// The HTTP side: Qt HTTP Server hands every request to the WebApp and writes its answer,
// with the headers every response carries (content security policy: only this server's
// own files, no framing; no type sniffing). One line per request goes to standard output.
#pragma once

#include "web_app.h"

#include <QAbstractHttpServer>

namespace karstell::web {

class HttpFront final : public QAbstractHttpServer {
public:
    explicit HttpFront(WebApp& app, QObject* parent = nullptr) : QAbstractHttpServer(parent), app_(app) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    WebApp& app_;
};

// One log line on standard output with the time in front.
void logLine(const QString& text);

}  // namespace karstell::web
