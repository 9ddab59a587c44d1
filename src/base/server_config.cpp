/*
 * Builds plant paths from startDir and moves the settings between the ini file and ServerConfig.
 * readStartConfiguration reads the start keys, clamps numbers to their ranges and writes some of
 * them back. resolveOnlineDirectories must then run on the list it read, to turn "-" into real
 * directories. resolveNewPlantOnlineDirectory handles a "-" left open for a plant created later.
 * writeCloseConfiguration stores the window geometry and switches at close, and the backup-drive
 * pair keeps the dialog's last choice.
 */
#include "base/server_config.h"

#include "base/file_util.h"
#include "base/server_ini.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace karstell {

QString ServerConfig::plantDir(int plant) const { return joinPath(startDir, plantDirName(plant)); }

QString defaultBackupRoot(const ServerConfig& config) { return config.startDir + QStringLiteral("BTB_SICHERUNG/"); }

QString ServerConfig::plantFilePath(int plant, QStringView fileName) const {
    // Numbers outside 0..99 take the general joinPath route; the fast path below assumes one or
    // two digits.
    if (plant < 0 || plant > 99) return joinPath(plantDir(plant), fileName.toString());
    // No separator is added when startDir is empty or already ends in '/'.
    const bool separator = !startDir.isEmpty() && !startDir.endsWith(u'/');
    const qsizetype digits = plant >= 10 ? 2 : 1;
    // The length is exact: for startDir "/data/", plant 7 and "X.DAT" it is 6 + 0 + 5 + 1 + 1 + 5
    // = 18, giving "/data/@_ANL7/X.DAT".
    QString path(startDir.size() + (separator ? 1 : 0) + 5 + digits + 1 + fileName.size(), Qt::Uninitialized);
    QChar* p = path.data();
    const auto put = [&p](QStringView text) {
        std::copy(text.begin(), text.end(), p);
        p += text.size();
    };
    put(startDir);
    if (separator) *p++ = u'/';
    put(u"@_ANL");
    // The tens digit comes first, so plant 42 writes '4' and then '2'.
    if (digits == 2) *p++ = QChar(u'0' + plant / 10);
    *p++ = QChar(u'0' + plant % 10);
    *p++ = u'/';
    put(fileName);
    return path;
}

QString defaultParameterProgram(const ServerConfig& config) {
    return config.startDir + QStringLiteral("ZEPHORIN32.EXE");
}

void readStartConfiguration(ServerIni& ini, ServerConfig& config, QStringList* infoLines) {
    using namespace serverini;
    config.port = ini.readInteger(kPort);
    config.windowWidth = ini.readInteger(kWindowWidth);
    config.windowHeight = ini.readInteger(kWindowHeight);
    config.windowTop = ini.readInteger(kWindowTop);
    config.windowLeft = ini.readInteger(kWindowLeft);

    config.debugLevel = ini.readInteger(kDebugLevel);
    ini.writeInteger(kDebugLevel, config.debugLevel);
    // A negative debug index is stored as 0, and the clamped value is what gets written back.
    config.debugIndex = std::max(0, ini.readInteger(kDebugIndex));
    ini.writeInteger(kDebugIndex, config.debugIndex);

    // Values above the maximum are cut, so 20 becomes 15 and a negative count becomes 0.
    config.onlineCount = std::clamp(ini.readInteger(kOnlineCount), 0, kMaxOnlineDirectories);
    ini.writeInteger(kOnlineCount, config.onlineCount);

    config.onlineDirs.clear();
    // The keys are numbered from 1, and list index 0 holds plant 1.
    for (int n = 1; n <= config.onlineCount; ++n) config.onlineDirs << ini.read(kOnlineDirectory, n);

    config.ruvalisDir = ini.read(kChannelDataDirectory);
    // The first directory as configured; "-" stands for the default directory, which is
    // only resolved with the directory check.
    QString firstDir = config.onlineDirs.isEmpty() ? QString() : config.onlineDirs.first();
    // Here "-" only supplies the fallback for the temporary directory; the list entry itself stays
    // "-" until resolveOnlineDirectories runs.
    if (firstDir == QLatin1String("-")) firstDir = joinPath(config.plantDir(1), QStringLiteral("ONLINE"));
    config.tempOnlineDir = ini.read(kTempOnlineDirectory, firstDir);
    ini.write(kTempOnlineDirectory, config.tempOnlineDir);
    config.onlineInterval = ini.readInteger(kOnlineInterval);

    config.backupRoot = ini.read(kBackupRoot, defaultBackupRoot(config));
    ini.write(kBackupRoot, config.backupRoot);

    config.onlineWarning = ini.readBool(kOnlineWarning);
    ini.writeBool(kOnlineWarning, config.onlineWarning);
    config.datacheck = ini.readBool(kDatacheck);
    ini.writeBool(kDatacheck, config.datacheck);
    config.autoBackup = ini.readBool(kAutoBackup);
    ini.writeBool(kAutoBackup, config.autoBackup);
    config.englishDates = ini.readBool(kEnglishDates);
    config.quickStop = ini.readBool(kQuickStop);
    config.parameterProgram = ini.read(kParameterProgram, defaultParameterProgram(config));
    // For the timeouts 0 means off, so only negative values are raised; the keepalive values and
    // intervals must be at least 1.
    config.frameTimeout = std::max(0, ini.readInteger(kFrameTimeout));
    config.idleTimeout = std::max(0, ini.readInteger(kIdleTimeout));
    config.keepAliveIdle = std::max(1, ini.readInteger(kKeepAliveIdle));
    config.keepAliveInterval = std::max(1, ini.readInteger(kKeepAliveInterval));
    config.keepAliveProbes = std::max(1, ini.readInteger(kKeepAliveProbes));
    config.loginDelayMs = std::max(0, ini.readInteger(kLoginDelayMs));
    config.loginFailuresPerSecond = std::max(0, ini.readInteger(kLoginFailuresPerSecond));
    config.loginSummarySeconds = std::max(1, ini.readInteger(kLoginSummarySeconds));
    config.firstRequestTimeout = std::max(0, ini.readInteger(kFirstRequestTimeout));
    config.evictIdleAfter = std::max(0, ini.readInteger(kEvictIdleAfter));
    static const QRegularExpression kAddressSeparators(QStringLiteral("[,;\\s]+"));
    // Commas, semicolons and whitespace all separate the addresses, and empty pieces are dropped,
    // so "a, b;;c" gives three entries.
    config.listenAddresses = ini.read(kListenAddress).split(kAddressSeparators, Qt::SkipEmptyParts);
    const int rotateKb = ini.readInteger(kLogMaxKb);
    // Kilobytes become bytes, so 512 gives 524288; zero or a negative value gives 0.
    config.logRotateBytes = rotateKb > 0 ? static_cast<qint64>(rotateKb) * 1024 : 0;
    config.importIntervalMs = std::max(1, ini.readInteger(kImportIntervalMs));
    config.stopTickMs = std::max(1, ini.readInteger(kStopTickMs));
    config.loginRequired = ini.readBool(kLoginRequired);
    ini.writeBool(kLoginRequired, config.loginRequired);

    // The informational lines are gathered only when the caller passes a list.
    if (infoLines) {
        *infoLines << (config.englishDates ? QStringLiteral("**** Englisches Datumsformat !")
                                           : QStringLiteral("Deutsches Datumsformat."));
        *infoLines << QStringLiteral("TCP-Headergröße : ") + QString::number(kHeaderSize);
        if (config.quickStop) *infoLines << QStringLiteral("Schnell-Stop eingeschaltet !");
        if (config.loginRequired)
            *infoLines << QStringLiteral("Schreibende Befehle nur nach Anmeldung (AnmeldungErforderlich=1).");
    }
}

bool resolveOnlineDirectories(ServerIni& ini, ServerConfig& config) {
    bool usable = true;
    for (int n = 1; n <= config.onlineDirs.size(); ++n) {
        QString value = config.onlineDirs[n - 1];
        // Plant 1 and the listed plants exist (or are made at the first activation); for
        // a plant number beyond the list no directory is made in advance.
        const bool plantExpected =
            n == 1 || QFileInfo(config.plantDir(n)).isDir() || !ini.read(serverini::kPlantName, n).isEmpty();
        if (value == QLatin1String("-") && !plantExpected) {
            // The entry is cleared without writing the ini, so "-" stays configured for
            // resolveNewPlantOnlineDirectory and the call still reports usable.
            config.onlineDirs[n - 1].clear();  // made with the plant
            continue;
        }
        if (value == QLatin1String("-")) {
            const QString dir = joinPath(config.plantDir(n), QStringLiteral("ONLINE"));
            // When mkpath fails, value stays "-": it is written back unchanged, then cleared below
            // and marks the call unusable.
            if (QFileInfo(dir).isDir() || QDir().mkpath(dir)) value = dir;
        }
        // The ini keeps what is configured or resolved, while the in-memory list gets "" for a
        // failure.
        ini.write(serverini::kOnlineDirectory, n, value);
        if (value == QLatin1String("-")) value.clear();
        if (value.isEmpty()) usable = false;
        config.onlineDirs[n - 1] = value;
    }
    return usable;
}

bool resolveNewPlantOnlineDirectory(ServerConfig& config, int plant) {
    // Only a plant in the list whose entry was left empty qualifies.
    if (plant < 1 || plant > config.onlineDirs.size() || !config.onlineDirs[plant - 1].isEmpty()) return false;
    ServerIni ini(config);
    // A directory configured explicitly is never replaced by the default.
    if (ini.read(serverini::kOnlineDirectory, plant, QString()) != QLatin1String("-")) return false;
    const QString dir = joinPath(config.plantDir(plant), QStringLiteral("ONLINE"));
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) return false;
    config.onlineDirs[plant - 1] = dir;
    ini.write(serverini::kOnlineDirectory, plant, dir);
    // The directory already counts in memory; the result reports whether the ini was written.
    return ini.flush();
}

void writeCloseConfiguration(ServerIni& ini, const ServerConfig& config) {
    using namespace serverini;
    ini.writeInteger(kWindowTop, config.windowTop);
    ini.writeInteger(kWindowLeft, config.windowLeft);
    ini.writeInteger(kWindowWidth, config.windowWidth);
    ini.writeInteger(kWindowHeight, config.windowHeight);
    ini.writeInteger(kPort, config.port);
    ini.writeInteger(kOnlineInterval, config.onlineInterval);
    ini.write(kChannelDataDirectory, config.ruvalisDir);
    ini.writeBool(kOnlineWarning, config.onlineWarning);
    ini.writeBool(kDatacheck, config.datacheck);
    ini.writeBool(kAutoBackup, config.autoBackup);
    ini.writeBool(kEnglishDates, config.englishDates);
    ini.writeBool(kQuickStop, config.quickStop);
    // The self-monitoring file is always reset to the key table's fallback, and the two keys after
    // it are written back with the values read.
    ini.write(kSelfMonitoringFile, QString::fromUtf8(kSelfMonitoringFile.fallback));
    ini.write(kSelfMonitoringBinding, ini.read(kSelfMonitoringBinding));
    ini.write(kInternalVariables, ini.read(kInternalVariables));
}

QString readBackupDrive(const ServerIni& ini, const ServerConfig& config) {
    const QString fallback = config.backupRoot.isEmpty() ? defaultBackupRoot(config) : config.backupRoot;
    const QString value = ini.read(serverini::kBackupDrive, fallback);
    // A Windows drive means an ASCII letter followed by ':', for example "A:\BACK".
    const bool windowsDrive =
        value.size() >= 2 && value.at(0).isLetter() && value.at(0).unicode() < 128 && value.at(1) == QLatin1Char(':');
    // Blank values and drive paths give the fallback, and any other value is returned untrimmed.
    return value.trimmed().isEmpty() || windowsDrive ? fallback : value;
}

void writeBackupDrive(ServerIni& ini, const QString& path) { ini.write(serverini::kBackupDrive, path); }

}  // namespace karstell
