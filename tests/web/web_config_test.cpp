// The settings of karstell-web: the file, and the addresses of the command line.
#include "web_config.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell::web {
namespace {

TEST(WebConfig, HostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    // Accepted: IPv4, a bracketed IPv6 host (returned without brackets) and a name; refused: a
    // missing port or host, port 0, a port above 65535 and trailing characters after the port.
    const Case cases[] = {
        {"127.0.0.1:8160", true, "127.0.0.1", 8160},
        {"[::1]:8443", true, "::1", 8443},
        {"server.lan:28160", true, "server.lan", 28160},
        {"127.0.0.1", false, "", 0},
        {":8160", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
    };
    for (const Case& c : cases) {
        QString host = QStringLiteral("unchanged");
        std::uint16_t port = 1;
        EXPECT_EQ(parseHostPort(QString::fromLatin1(c.text), host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            // A refused text leaves host as it was.
            EXPECT_EQ(host, QStringLiteral("unchanged")) << c.text;
        }
    }
}

TEST(WebConfig, FileOverridesTheDefaultsAndBadValuesAreRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("karstell-web.ini"));
    auto write = [&](const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // The file sets the listen side and the server host; the server port keeps its default, and
    // Leerlauf given in seconds ends up as 5000 ms.
    write(
        "[Web]\r\nAdresse=0.0.0.0\r\nPort=8443\r\nZertifikat=/etc/karstell/web.crt\r\n"
        "[Server]\r\nAdresse=10.0.0.5\r\nLeerlauf=5\r\n");
    WebConfig config;
    QString error;
    ASSERT_TRUE(loadWebConfig(path, true, config, &error)) << error.toStdString();
    EXPECT_EQ(config.listenHost, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(config.listenPort, 8443);
    EXPECT_EQ(config.serverHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(config.serverPort, 28160);
    EXPECT_EQ(config.tlsCertificate, QStringLiteral("/etc/karstell/web.crt"));
    EXPECT_EQ(config.idleCloseMs, 5000);
    EXPECT_EQ(config.requestTimeoutMs, 5000);

    // An out-of-range port, a port that is no number, and a zero Zeitlimit or Leerlauf each make
    // loading fail.
    for (const QByteArray& bad :
         {QByteArray("[Web]\r\nPort=99999\r\n"), QByteArray("[Server]\r\nPort=abc\r\n"),
          QByteArray("[Server]\r\nZeitlimit=0\r\n"), QByteArray("[Server]\r\nLeerlauf=0\r\n")}) {
        write(bad);
        WebConfig c;
        EXPECT_FALSE(loadWebConfig(path, true, c, &error)) << bad.constData();
    }
    // The default file may be missing; a file named on the command line must be there.
    WebConfig c;
    // The second argument says whether the file must exist.
    EXPECT_TRUE(loadWebConfig(dir.filePath(QStringLiteral("missing.ini")), false, c, &error));
    EXPECT_FALSE(loadWebConfig(dir.filePath(QStringLiteral("missing.ini")), true, c, &error));
}

}  // namespace
}  // namespace karstell::web
