/*
 * Reads the karstell-web INI file into a WebConfig and checks its ports and time limits, and
 * splits "HOST:PORT" strings. Keys missing from the file keep the value already in the config.
 */
#include "web_config.h"

#include "base/german_format.h"
#include "base/ini_file.h"

#include <QFileInfo>

namespace karstell::web {
namespace {

// A missing or empty Port key returns true and keeps `port`. Otherwise the value must parse as
// 1..65535, and the error names the section.
bool readPort(const IniFile& ini, const QString& section, std::uint16_t& port, QString* error) {
    const QString text = ini.readString(section, QStringLiteral("Port"), QString());
    if (text.isEmpty()) return true;
    int value = 0;
    if (!tryParseInt(text, value) || value < 1 || value > 65535) {
        if (error) *error = QStringLiteral("[%1] Port=%2 is no port number").arg(section, text);
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

// Splits at the last colon, so "[::1]:8160" gives host "::1" and port 8160. A leading colon or no
// colon fails. `host` and `port` change only on success.
bool parseHostPort(const QString& text, QString& host, std::uint16_t& port) {
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0) return false;
    QString h = text.left(colon);
    if (h.startsWith('[') && h.endsWith(']')) h = h.mid(1, h.size() - 2);
    int p = 0;
    if (h.isEmpty() || !tryParseInt(text.mid(colon + 1), p) || p < 1 || p > 65535) return false;
    host = h;
    port = static_cast<std::uint16_t>(p);
    return true;
}

bool loadWebConfig(const QString& path, bool mustExist, WebConfig& config, QString* error) {
    const QFileInfo info(path);
    // A missing file succeeds unless `mustExist`, and the error is set only then.
    if (!info.exists()) {
        if (mustExist && error) *error = QStringLiteral("cannot read %1").arg(path);
        return !mustExist;
    }
    if (!info.isFile() || !info.isReadable()) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const IniFile ini(path);
    const QString web = QStringLiteral("Web"), server = QStringLiteral("Server");
    config.listenHost = ini.readString(web, QStringLiteral("Adresse"), config.listenHost);
    config.serverHost = ini.readString(server, QStringLiteral("Adresse"), config.serverHost);
    config.tlsCertificate = ini.readString(web, QStringLiteral("Zertifikat"), config.tlsCertificate);
    config.tlsKey = ini.readString(web, QStringLiteral("Schluessel"), config.tlsKey);
    // Strings read before a bad port stay written into `config`.
    if (!readPort(ini, web, config.listenPort, error) || !readPort(ini, server, config.serverPort, error)) return false;
    const int timeout = ini.readInteger(server, QStringLiteral("Zeitlimit"), config.requestTimeoutMs);
    // Leerlauf is in seconds, with its default taken from milliseconds (60000 gives 60), and it is
    // stored back as milliseconds.
    const int idle = ini.readInteger(server, QStringLiteral("Leerlauf"), config.idleCloseMs / 1000);
    // Both limits are checked before either is assigned, so a bad value changes neither.
    if (timeout < 100 || timeout > 60000 || idle < 1 || idle > 3600) {
        if (error) *error = QStringLiteral("[Server] Zeitlimit (100..60000 ms) or Leerlauf (1..3600 s) out of range");
        return false;
    }
    config.requestTimeoutMs = timeout;
    config.idleCloseMs = idle * 1000;
    return true;
}

}  // namespace karstell::web
