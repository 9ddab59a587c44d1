#include "base/server_config.h"

#include "base/file_util.h"
#include "base/ini_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace karstell {

QString ServerConfig::plantDir(int plant) const { return joinPath(startDir, plantDirName(plant)); }

QString ServerConfig::plantFilePath(int plant, QStringView fileName) const {
    if (plant < 0 || plant > 99) return joinPath(plantDir(plant), fileName.toString());
    const bool separator = !startDir.isEmpty() && !startDir.endsWith(u'/');
    const qsizetype digits = plant >= 10 ? 2 : 1;
    QString path(startDir.size() + (separator ? 1 : 0) + 5 + digits + 1 + fileName.size(), Qt::Uninitialized);
    QChar* p = path.data();
    const auto put = [&p](QStringView text) {
        std::copy(text.begin(), text.end(), p);
        p += text.size();
    };
    put(startDir);
    if (separator) *p++ = u'/';
    put(u"@_ANL");
    if (digits == 2) *p++ = QChar(u'0' + plant / 10);
    *p++ = QChar(u'0' + plant % 10);
    *p++ = u'/';
    put(fileName);
    return path;
}

void readStartConfiguration(IniFile& ini, ServerConfig& config, QStringList* infoLines) {
    config.port = ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("Port"), kDefaultPort);
    config.windowWidth = ini.readInteger(QStringLiteral("Hauptform"), QStringLiteral("Width"), 566);
    config.windowHeight = ini.readInteger(QStringLiteral("Hauptform"), QStringLiteral("Height"), 342);
    config.windowTop = ini.readInteger(QStringLiteral("Hauptform"), QStringLiteral("Top"), -1);
    config.windowLeft = ini.readInteger(QStringLiteral("Hauptform"), QStringLiteral("Left"), -1);

    config.debugLevel = ini.readInteger(QStringLiteral("Programm"), QStringLiteral("DebugLevel"), 0);
    ini.writeInteger(QStringLiteral("Programm"), QStringLiteral("DebugLevel"), config.debugLevel);
    config.debugIndex = ini.readInteger(QStringLiteral("Programm"), QStringLiteral("DebugIndex"), 0);
    if (config.debugIndex < 0) config.debugIndex = 0;
    ini.writeInteger(QStringLiteral("Programm"), QStringLiteral("DebugIndex"), config.debugIndex);

    int count = ini.readInteger(QStringLiteral("Online"), QStringLiteral("ClientAnz"), 1);
    if (count > kMaxOnlineDirectories) count = kMaxOnlineDirectories;
    if (count < 0) count = 0;
    config.onlineCount = count;
    ini.writeInteger(QStringLiteral("Online"), QStringLiteral("ClientAnz"), count);

    config.onlineDirs.clear();
    for (int n = 1; n <= count; ++n) {
        config.onlineDirs << ini.readString(QStringLiteral("Online"),
                                            QStringLiteral("Verzeichnis_") + QString::number(n), QStringLiteral("-"));
    }

    config.ruvalisDir = ini.readString(QStringLiteral("Ruvalis"), QStringLiteral("Verzeichnis"), QString());
    // The first directory as configured; "-" stands for the default directory, which is
    // only resolved with the directory check.
    QString firstDir = config.onlineDirs.isEmpty() ? QString() : config.onlineDirs.first();
    if (firstDir == QLatin1String("-")) firstDir = joinPath(config.plantDir(1), QStringLiteral("ONLINE"));
    config.tempOnlineDir = ini.readString(QStringLiteral("Online"), QStringLiteral("TempVerzeichnis"), firstDir);
    ini.writeString(QStringLiteral("Online"), QStringLiteral("TempVerzeichnis"), config.tempOnlineDir);
    config.onlineInterval = ini.readInteger(QStringLiteral("Online"), QStringLiteral("Intervall"), 60);

    config.backupRoot = ini.readString(QStringLiteral("Programm"), QStringLiteral("Sicherung-Pfad"),
                                       config.startDir + QStringLiteral("BTB_SICHERUNG/"));
    ini.writeString(QStringLiteral("Programm"), QStringLiteral("Sicherung-Pfad"), config.backupRoot);

    config.onlineWarning = ini.readBool(QStringLiteral("Programm"), QStringLiteral("Online-Warnung"), false);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Online-Warnung"), config.onlineWarning);
    config.datacheck = ini.readBool(QStringLiteral("Programm"), QStringLiteral("Datacheck"), true);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Datacheck"), config.datacheck);
    config.autoBackup = ini.readBool(QStringLiteral("Programm"), QStringLiteral("Auto-Datensicherung"), false);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Auto-Datensicherung"), config.autoBackup);
    config.englishDates = ini.readBool(QStringLiteral("Programm"), QStringLiteral("Englisch"), false);
    config.quickStop = ini.readBool(QStringLiteral("Programm"), QStringLiteral("Schnellstop"), false);
    config.parameterProgram = ini.readString(QStringLiteral("Programm"), QStringLiteral("ZEPHORIN-Pfad"),
                                             config.startDir + QStringLiteral("ZEPHORIN32.EXE"));
    config.frameTimeout = std::max(0, ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("BlockTimeout"), 30));
    config.idleTimeout = std::max(0, ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("LeerlaufTimeout"), 0));
    config.keepAliveIdle = std::max(1, ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("KeepAliveIdle"), 60));
    config.keepAliveInterval =
        std::max(1, ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("KeepAliveIntervall"), 10));
    config.keepAliveProbes =
        std::max(1, ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("KeepAliveProben"), 3));
    config.loginDelayMs =
        std::max(0, ini.readInteger(QStringLiteral("TCP/IP"), QStringLiteral("AnmeldeVerzoegerungMs"), 1000));
    const int rotateKb = ini.readInteger(QStringLiteral("Programm"), QStringLiteral("LogMaxKB"), 20 * 1024);
    config.logRotateBytes = rotateKb > 0 ? static_cast<qint64>(rotateKb) * 1024 : 0;
    config.importIntervalMs =
        std::max(1, ini.readInteger(QStringLiteral("Online"), QStringLiteral("ImportIntervallMs"), 10000));
    config.stopTickMs = std::max(1, ini.readInteger(QStringLiteral("Programm"), QStringLiteral("StopTaktMs"), 1000));
    config.loginRequired = ini.readBool(QStringLiteral("TCP/IP"), QStringLiteral("AnmeldungErforderlich"), false);
    ini.writeBool(QStringLiteral("TCP/IP"), QStringLiteral("AnmeldungErforderlich"), config.loginRequired);

    if (infoLines) {
        *infoLines << (config.englishDates ? QStringLiteral("**** Englisches Datumsformat !")
                                           : QStringLiteral("Deutsches Datumsformat."));
        *infoLines << QStringLiteral("TCP-Headergröße : ") + QString::number(kHeaderSize);
        if (config.quickStop) *infoLines << QStringLiteral("Schnell-Stop eingeschaltet !");
        if (config.loginRequired)
            *infoLines << QStringLiteral("Schreibende Befehle nur nach Anmeldung (AnmeldungErforderlich=1).");
    }
}

bool resolveOnlineDirectories(IniFile& ini, ServerConfig& config) {
    bool usable = true;
    for (int n = 1; n <= config.onlineDirs.size(); ++n) {
        QString value = config.onlineDirs[n - 1];
        // Plant 1 and the listed plants exist (or are made at the first activation); for
        // a plant number beyond the list no directory is made in advance.
        const bool plantExpected =
            n == 1 || QFileInfo(config.plantDir(n)).isDir() ||
            !ini.readString(QStringLiteral("Multi"), QStringLiteral("Anlage") + QString::number(n), QString())
                 .isEmpty();
        if (value == QLatin1String("-") && !plantExpected) {
            config.onlineDirs[n - 1].clear();  // made with the plant
            continue;
        }
        if (value == QLatin1String("-")) {
            const QString dir = joinPath(config.plantDir(n), QStringLiteral("ONLINE"));
            if (QFileInfo(dir).isDir() || QDir().mkpath(dir)) value = dir;
        }
        ini.writeString(QStringLiteral("Online"), QStringLiteral("Verzeichnis_") + QString::number(n), value);
        if (value == QLatin1String("-")) value.clear();
        if (value.isEmpty()) usable = false;
        config.onlineDirs[n - 1] = value;
    }
    return usable;
}

bool resolveNewPlantOnlineDirectory(ServerConfig& config, int plant) {
    if (plant < 1 || plant > config.onlineDirs.size() || !config.onlineDirs[plant - 1].isEmpty()) return false;
    IniFile ini(config.configPath);
    const QString key = QStringLiteral("Verzeichnis_") + QString::number(plant);
    if (ini.readString(QStringLiteral("Online"), key, QString()) != QLatin1String("-")) return false;
    const QString dir = joinPath(config.plantDir(plant), QStringLiteral("ONLINE"));
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) return false;
    config.onlineDirs[plant - 1] = dir;
    ini.writeString(QStringLiteral("Online"), key, dir);
    return ini.flush();
}

void writeCloseConfiguration(IniFile& ini, const ServerConfig& config) {
    ini.writeInteger(QStringLiteral("Hauptform"), QStringLiteral("Top"), config.windowTop);
    ini.writeInteger(QStringLiteral("Hauptform"), QStringLiteral("Left"), config.windowLeft);
    ini.writeInteger(QStringLiteral("Hauptform"), QStringLiteral("Width"), config.windowWidth);
    ini.writeInteger(QStringLiteral("Hauptform"), QStringLiteral("Height"), config.windowHeight);
    ini.writeInteger(QStringLiteral("TCP/IP"), QStringLiteral("Port"), config.port);
    ini.writeInteger(QStringLiteral("Online"), QStringLiteral("Intervall"), config.onlineInterval);
    ini.writeString(QStringLiteral("Ruvalis"), QStringLiteral("Verzeichnis"), config.ruvalisDir);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Online-Warnung"), config.onlineWarning);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Datacheck"), config.datacheck);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Auto-Datensicherung"), config.autoBackup);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Englisch"), config.englishDates);
    ini.writeBool(QStringLiteral("Programm"), QStringLiteral("Schnellstop"), config.quickStop);
    ini.writeString(QStringLiteral("Dateien"), QStringLiteral("Eigenüberwachung"), QStringLiteral("EigUebOnline"));
    ini.writeString(QStringLiteral("Dateien"), QStringLiteral("Eigenbindung"),
                    ini.readString(QStringLiteral("Dateien"), QStringLiteral("Eigenbindung"),
                                   QStringLiteral("EIGENUEB_BINDUNG.TGB")));
    ini.writeString(QStringLiteral("Dateien"), QStringLiteral("InterneVariable"),
                    ini.readString(QStringLiteral("Dateien"), QStringLiteral("InterneVariable"),
                                   QStringLiteral("KARSTELL_VARIABLE.TGB")));
}

QString readBackupDrive(const IniFile& ini, const ServerConfig& config) {
    const QString fallback =
        config.backupRoot.isEmpty() ? config.startDir + QStringLiteral("BTB_SICHERUNG/") : config.backupRoot;
    const QString value = ini.readString(QStringLiteral("Anlage"), QStringLiteral("Sicherungslaufwerk"), fallback);
    const bool windowsDrive =
        value.size() >= 2 && value.at(0).isLetter() && value.at(0).unicode() < 128 && value.at(1) == QLatin1Char(':');
    return value.trimmed().isEmpty() || windowsDrive ? fallback : value;
}

void writeBackupDrive(IniFile& ini, const QString& path) {
    ini.writeString(QStringLiteral("Anlage"), QStringLiteral("Sicherungslaufwerk"), path);
}

}  // namespace karstell
