// The process-wide settings held in memory (read from karstellserver.ini at start, written
// back at close; see server_config.cpp for which key is read and written when).
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QStringList>

namespace karstell {

inline constexpr int kDefaultPort = 28160;
inline constexpr int kMaxOnlineDirectories = 15;
inline constexpr int kHeaderSize = 93;

struct ServerConfig {
    QString startDir;     // data base directory, always with a trailing '/'
    QString configPath;   // startDir + "karstellserver.ini"
    int port = kDefaultPort;
    int debugLevel = 0;
    int debugIndex = 0;
    int onlineCount = 1;          // 1..15
    QStringList onlineDirs;       // resolved online directories, index 0 = plant 1
    QString tempOnlineDir;
    int onlineInterval = 60;      // seconds
    QString ruvalisDir;           // channel-data program directory
    QString backupRoot;           // weekly full backup root (Sicherung-Pfad)
    bool onlineWarning = false;
    bool datacheck = true;
    bool autoBackup = false;
    bool englishDates = false;
    bool quickStop = false;
    bool onlineAcquisition = true;  // switched off for the run by unusable directories
    // Main window geometry (GUI only; -1 = centre on screen).
    int windowTop = -1;
    int windowLeft = -1;
    int windowWidth = 566;
    int windowHeight = 342;
    // Login: when true, writing commands and transfer requests need a successful "PP".
    bool loginRequired = false;
    TDateTime serverDate = 0.0;   // today at start; moved on by the day change

    QString configFile() const { return configPath; }
    // Absolute path of plant directory n ("@_ANL<n>") without trailing separator.
    QString plantDir(int plant) const;
    QString plantDirName(int plant) const { return QStringLiteral("@_ANL") + QString::number(plant); }
};

}  // namespace karstell
