// karstell-web: the diaries in a browser, read-only. A workstation of the diary server: it
// asks the server for everything it shows and reads no diary file itself.
#include "base/version.h"
#include "http_front.h"
#include "server_gateway.h"
#include "web_app.h"
#include "web_config.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace karstell::web;

constexpr char kDygraphDir[] = "/usr/share/javascript/dygraphs/";

void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: karstell-web [--config FILE] [--listen ADDR:PORT] [--server HOST:PORT]\n"
                 "The diaries of a KARSTELL data server in a browser (read-only).\n\n"
                 "  --config FILE       settings (default %s)\n"
                 "  --listen ADDR:PORT  where the pages are served (default 127.0.0.1:8160)\n"
                 "  --server HOST:PORT  the data server (default 127.0.0.1:28160)\n"
                 "  --help              this text\n"
                 "  --version           the program version\n",
                 kDefaultConfigFile);
}

// A file that cannot be opened is logged and left out of the map instead of stopping the program,
// so the server still starts without that entry.
void addResource(std::map<QString, StaticFile>& files, const QString& name, const QString& path,
                 const QByteArray& type) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("Datei fehlt: %1").arg(path));
        return;
    }
    files[name] = StaticFile{type, file.readAll()};
}

// Reads each static file once at start, from the Qt resources (the ":/" paths) and from the
// dygraphs directory; WebApp receives the resulting name-to-content map.
std::map<QString, StaticFile> staticFiles() {
    std::map<QString, StaticFile> files;
    const QByteArray css = "text/css; charset=utf-8", js = "text/javascript; charset=utf-8";
    addResource(files, QStringLiteral("app.css"), QStringLiteral(":/web/app.css"), css);
    addResource(files, QStringLiteral("filter.js"), QStringLiteral(":/web/filter.js"), js);
    addResource(files, QStringLiteral("plot.js"), QStringLiteral(":/web/plot.js"), js);
    // dygraphs as Debian ships it; no page loads anything from elsewhere.
    addResource(files, QStringLiteral("dygraph.min.js"), QString::fromLatin1(kDygraphDir) + "dygraph.min.js", js);
    addResource(files, QStringLiteral("dygraph.min.css"), QString::fromLatin1(kDygraphDir) + "dygraph.min.css", css);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    QString configPath = QString::fromLatin1(kDefaultConfigFile);
    bool configGiven = false;
    QString listen, server;
    // --help and --version end the program with 0 wherever they appear. The three options each
    // take the next argument. An unknown argument, or an option given as the last argument, ends
    // with exit code 2 and the usage text on stderr.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("karstell-web %s\n", karstell::kVersion);
            return 0;
        }
        const bool takesValue =
            std::strcmp(a, "--config") == 0 || std::strcmp(a, "--listen") == 0 || std::strcmp(a, "--server") == 0;
        if (!takesValue || i + 1 >= argc) {
            std::fprintf(stderr, "karstell-web: %s '%s'\n", takesValue ? "missing value for" : "unknown argument", a);
            usage(stderr);
            return 2;
        }
        // Values are decoded in the locale's 8-bit encoding, as file paths on the command line are
        // given.
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (std::strcmp(a, "--config") == 0) {
            configPath = value;
            // configGiven tells loadWebConfig whether the path was named on the command line or is
            // the default.
            configGiven = true;
        } else if (std::strcmp(a, "--listen") == 0) {
            listen = value;
        } else {
            server = value;
        }
    }

    WebConfig config;
    QString error;
    if (!loadWebConfig(configPath, configGiven, config, &error)) {
        std::fprintf(stderr, "karstell-web: %s\n", qPrintable(error));
        return 2;
    }
    if (!listen.isEmpty() && !parseHostPort(listen, config.listenHost, config.listenPort)) {
        std::fprintf(stderr, "karstell-web: --listen needs ADDR:PORT\n");
        return 2;
    }
    if (!server.isEmpty() && !parseHostPort(server, config.serverHost, config.serverPort)) {
        std::fprintf(stderr, "karstell-web: --server needs HOST:PORT\n");
        return 2;
    }
    // QHostAddress accepts only a literal IP address, so a host name such as "localhost" in
    // listenHost fails here with exit code 2.
    const QHostAddress address(config.listenHost);
    if (address.isNull()) {
        std::fprintf(stderr, "karstell-web: %s is no IP address\n", qPrintable(config.listenHost));
        return 2;
    }

    // The Qt application and the objects below are created only after all argument and config
    // checks have passed.
    QCoreApplication app(argc, argv);
    TcpGateway gateway(config.serverHost.toStdString(), config.serverPort, config.requestTimeoutMs, config.idleCloseMs);
    WebSettings settings;
    // Cookies get the secure setting whenever a certificate path is set, which is also when the
    // server speaks HTTPS.
    settings.secureCookie = !config.tlsCertificate.isEmpty();
    WebApp web(gateway, settings, staticFiles());
    HttpFront front(web);

    // If either path is set, both files must open. A key given without a certificate therefore
    // fails, because the empty certificate path cannot be opened.
    if (!config.tlsCertificate.isEmpty() || !config.tlsKey.isEmpty()) {
        QFile certFile(config.tlsCertificate), keyFile(config.tlsKey);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "karstell-web: cannot read the TLS certificate or key\n");
            return 1;
        }
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        const QByteArray keyBytes = keyFile.readAll();
        // The PEM key is tried as RSA first and then as EC; a key of another type stays null and
        // ends the program with 1.
        QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            std::fprintf(stderr, "karstell-web: the TLS certificate or key is not usable (PEM expected)\n");
            return 1;
        }
        front.sslSetup(certificate, key);
    }
    // listen returns the bound port, or 0 when the address cannot be bound.
    if (front.listen(address, config.listenPort) == 0) {
        std::fprintf(stderr, "karstell-web: cannot listen on %s:%u\n", qPrintable(config.listenHost),
                     config.listenPort);
        return 1;
    }
    // Announces "http" or "https", depending on whether TLS was set up, together with the data
    // server's address.
    logLine(QStringLiteral("karstell-web %1: http%2://%3:%4/ für den Datenserver %5:%6")
                .arg(QString::fromLatin1(karstell::kVersion), settings.secureCookie ? QStringLiteral("s") : QString(),
                     config.listenHost)
                .arg(config.listenPort)
                .arg(config.serverHost)
                .arg(config.serverPort));
    // Under systemd this reports readiness only once the socket listens, so units ordered after
    // this one wait until pages can be served; without a systemd notify socket the call has no
    // effect.
    sd_notify(0, "READY=1");
    return app.exec();
}
