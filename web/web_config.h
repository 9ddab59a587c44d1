// Settings of karstell-web: /etc/karstell/karstell-web.ini (or --config FILE), overridden by
// the command line.
//
//   [Web]     Adresse=127.0.0.1  Port=8160  Zertifikat=  Schluessel=   (TLS when both are set)
//   [Server]  Adresse=127.0.0.1  Port=28160  Zeitlimit=5000 (ms per request)  Leerlauf=60 (s)
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace karstell::web {

inline constexpr char kDefaultConfigFile[] = "/etc/karstell/karstell-web.ini";

struct WebConfig {
    QString listenHost = QStringLiteral("127.0.0.1");
    std::uint16_t listenPort = 8160;
    QString serverHost = QStringLiteral("127.0.0.1");
    std::uint16_t serverPort = 28160;
    QString tlsCertificate;
    QString tlsKey;
    int requestTimeoutMs = 5000;
    int idleCloseMs = 60000;
};

// Reads the file into `config` (keys that are absent keep their value). A missing file is
// an error only when `mustExist`.
bool loadWebConfig(const QString& path, bool mustExist, WebConfig& config, QString* error);
// "HOST:PORT" (IPv6 addresses in brackets: "[::1]:8160").
bool parseHostPort(const QString& text, QString& host, std::uint16_t& port);

}  // namespace karstell::web
