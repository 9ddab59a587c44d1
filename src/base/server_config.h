// The process-wide settings held in memory, read from karstellserver.ini in the data base
// directory at start. Which key is read and written when is told by the key table in
// base/server_ini.h. What changes while the server runs (acquisition switch, server date)
// is not configuration: it is the RunState of the ServerContext.
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace karstell {

class ServerIni;

inline constexpr int kDefaultPort = 28160;
inline constexpr int kMaxOnlineDirectories = 15;
inline constexpr int kHeaderSize = 93;
// The single-instance lock inside the data base directory.
inline constexpr char kInstanceLockFileName[] = "KARSTELL_TCP_Server.lock";
// The local administration socket inside the data base directory.
inline constexpr char kControlSocketFileName[] = "karstellserver.sock";

struct ServerConfig {
    QString startDir;    // data base directory, always with a trailing '/'
    QString configPath;  // startDir + "karstellserver.ini"
    int port = kDefaultPort;
    int debugLevel = 0;
    int debugIndex = 0;
    int onlineCount = 1;     // 0..15
    QStringList onlineDirs;  // resolved online directories, index 0 = plant 1; "" = unusable
    QString tempOnlineDir;
    int onlineInterval = 60;  // seconds
    QString ruvalisDir;       // channel-data program directory
    QString backupRoot;       // weekly full backup root (Sicherung-Pfad)
    bool onlineWarning = false;
    bool datacheck = true;
    bool autoBackup = false;
    bool englishDates = false;
    bool quickStop = false;
    // [TCP/IP] AnmeldungErforderlich: the writing commands and the transfer requests are
    // refused ("NO") on connections without a successful "PP" login. Off by default, so
    // existing workstations that never log in keep working.
    bool loginRequired = false;
    QString parameterProgram;  // [Programm] ZEPHORIN-Pfad, started from the menu
    // Protection of the workstation connections (seconds; 0 = off).
    int frameTimeout = 30;                       // a started header or data block must complete in time
    int idleTimeout = 0;                         // a connection without any request is dropped
    int keepAliveIdle = 60;                      // TCP keepalive: first probe after this idle time
    int keepAliveInterval = 10;                  // ... then a probe every interval
    int keepAliveProbes = 3;                     // ... and the peer is dead after this many
    int loginDelayMs = 1000;                     // first delay after 3 failed logins (doubles, capped)
    int loginFailuresPerSecond = 5;              // failed logins checked per second, all peers (0 = no limit)
    int loginSummarySeconds = 60;                // failed logins of a peer are logged as one line per period
    int firstRequestTimeout = 60;                // a connection without a request since its connect is dropped
    int evictIdleAfter = 300;                    // all slots taken: the idlest station above this gives way
    QStringList listenAddresses;                 // [TCP/IP] Adresse; empty = all IPv4 interfaces
    qint64 logRotateBytes = 20LL * 1024 * 1024;  // SERVER_LOG.TXT is rotated above this size
    // The rhythm of the automatic import's look for a delivery and of the stop countdown
    // (milliseconds; the tests shorten them).
    int importIntervalMs = 10000;
    int stopTickMs = 1000;
    // Main window geometry (GUI only; -1 = centre on screen).
    int windowTop = -1;
    int windowLeft = -1;
    int windowWidth = 566;
    int windowHeight = 342;

    // Absolute path of plant directory n ("@_ANL<n>") without trailing separator.
    QString plantDir(int plant) const;
    // plantDir(plant) + "/" + fileName, built in one piece (every day read asks for it).
    QString plantFilePath(int plant, QStringView fileName) const;
    static QString plantDirName(int plant) { return QStringLiteral("@_ANL") + QString::number(plant); }
};

// Defaults that depend on the data base directory: the weekly backup root and the
// parameter program.
QString defaultBackupRoot(const ServerConfig& config);
QString defaultParameterProgram(const ServerConfig& config);

// Reads the keys of the start (in the order of the configuration table) and writes back
// those marked for the start. Programm/Verzeichnis is handled by the caller, the online
// directories as configured ("-" = default) by resolveOnlineDirectories.
void readStartConfiguration(ServerIni& ini, ServerConfig& config, QStringList* infoLines);
// Replaces "-" by the default directory "@_ANL<n>/ONLINE" (created when missing) and
// writes the resolved values back. Returns false when a directory is unusable (empty);
// the caller reports it and switches acquisition off. The default of a plant number that
// is neither plant 1 nor listed in [Multi] nor present is left for the plant's creation
// (onlineDirs entry empty, "-" kept): no plant directory is made for it in advance.
bool resolveOnlineDirectories(ServerIni& ini, ServerConfig& config);
// After plant n was created: its default online directory, when it is configured as "-"
// ([Online] Verzeichnis_<n>) and not resolved yet. Returns whether it is usable now.
bool resolveNewPlantOnlineDirectory(ServerConfig& config, int plant);
// Writes the keys of the close.
void writeCloseConfiguration(ServerIni& ini, const ServerConfig& config);

// [Anlage] Sicherungslaufwerk: the directory (or backup file) used last in the backup
// dialog, read when it is shown and written when it closes. Unset, empty or a Windows drive
// path ("A:\..." from an older installation) gives the weekly backup directory
// (Sicherung-Pfad).
QString readBackupDrive(const ServerIni& ini, const ServerConfig& config);
void writeBackupDrive(ServerIni& ini, const QString& path);

}  // namespace karstell
