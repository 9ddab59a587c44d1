// karstellserver.ini, the configuration file in the data base directory. Every key the
// server reads or writes is named once, in the table below, with its default and the
// moments it is read and written; readers and writers go through ServerIni and never spell
// a section or key themselves. Keys the server does not know (the workstations' own, the
// operator's comments) are kept as they stand.
#pragma once

#include "base/ini_file.h"

#include <QString>

namespace karstell {

struct ServerConfig;
class ServerLog;

namespace serverini {

struct Key {
    const char* section;
    const char* key;
    const char* fallback;  // used when the key is absent; "" where the caller derives it
};

// A numbered family of keys: prefix + n (n from 1).
struct IndexedKey {
    const char* section;
    const char* prefix;
    const char* fallback;
};

// [TCP/IP]
// Port: read at start, written at close (and when a menu setting is saved).
inline constexpr Key kPort{"TCP/IP", "Port", "28160"};
// Protection of the workstation connections: read at start, never written.
inline constexpr Key kFrameTimeout{"TCP/IP", "BlockTimeout", "30"};
inline constexpr Key kIdleTimeout{"TCP/IP", "LeerlaufTimeout", "0"};
inline constexpr Key kKeepAliveIdle{"TCP/IP", "KeepAliveIdle", "60"};
inline constexpr Key kKeepAliveInterval{"TCP/IP", "KeepAliveIntervall", "10"};
inline constexpr Key kKeepAliveProbes{"TCP/IP", "KeepAliveProben", "3"};
inline constexpr Key kLoginDelayMs{"TCP/IP", "AnmeldeVerzoegerungMs", "1000"};
inline constexpr Key kLoginFailuresPerSecond{"TCP/IP", "AnmeldeFehlerProSekunde", "5"};
inline constexpr Key kLoginSummarySeconds{"TCP/IP", "AnmeldeProtokollSekunden", "60"};
inline constexpr Key kFirstRequestTimeout{"TCP/IP", "ErsteAnfrageTimeout", "60"};
inline constexpr Key kEvictIdleAfter{"TCP/IP", "VerdraengenNachLeerlauf", "300"};
// The listening addresses ("" = all IPv4 interfaces; one address or a list separated by
// commas or blanks): read at start, never written.
inline constexpr Key kListenAddress{"TCP/IP", "Adresse", ""};
// Read and written back at start.
inline constexpr Key kLoginRequired{"TCP/IP", "AnmeldungErforderlich", "0"};

// [Hauptform]: main window geometry; read at start, written at close and with the menu
// settings.
inline constexpr Key kWindowTop{"Hauptform", "Top", "-1"};
inline constexpr Key kWindowLeft{"Hauptform", "Left", "-1"};
inline constexpr Key kWindowWidth{"Hauptform", "Width", "566"};
inline constexpr Key kWindowHeight{"Hauptform", "Height", "342"};

// [Programm]
// Read and written back at start.
inline constexpr Key kDebugLevel{"Programm", "DebugLevel", "0"};
inline constexpr Key kDebugIndex{"Programm", "DebugIndex", "0"};
// The data base directory as last started: read at start, written when empty (first
// start) or when the server was started from another directory.
inline constexpr Key kBaseDirectory{"Programm", "Verzeichnis", ""};
// Weekly full backup root; default: data base directory + "BTB_SICHERUNG/". Read and
// written back at start and at each weekly backup, written by its menu entry.
inline constexpr Key kBackupRoot{"Programm", "Sicherung-Pfad", ""};
// Archive directory of the yearly diaries; default: the data base directory. Read and
// written back at each plant-list load, written by its menu entry.
inline constexpr Key kArchiveDirectory{"Programm", "Sicherung-365", ""};
// Switches: read at start (the first three written back then), all written at close and
// with the menu settings.
inline constexpr Key kOnlineWarning{"Programm", "Online-Warnung", "0"};
inline constexpr Key kDatacheck{"Programm", "Datacheck", "1"};
inline constexpr Key kAutoBackup{"Programm", "Auto-Datensicherung", "0"};
inline constexpr Key kEnglishDates{"Programm", "Englisch", "0"};
inline constexpr Key kQuickStop{"Programm", "Schnellstop", "0"};
// The parameter program started from the menu; default: data base directory +
// "ZEPHORIN32.EXE". Read at start, read and written back when it is started.
inline constexpr Key kParameterProgram{"Programm", "ZEPHORIN-Pfad", ""};
// Read at start, never written.
inline constexpr Key kLogMaxKb{"Programm", "LogMaxKB", "20480"};
inline constexpr Key kStopTickMs{"Programm", "StopTaktMs", "1000"};

// [Online]
// Number of online directories (0..15): read and written back at start.
inline constexpr Key kOnlineCount{"Online", "ClientAnz", "1"};
// Online directory of plant n, "-" for "@_ANL<n>/ONLINE": read at start, written back
// resolved at start and when plant n is created; written by the directory menu entry.
inline constexpr IndexedKey kOnlineDirectory{"Online", "Verzeichnis_", "-"};
// Default: the first online directory. Read and written back at start.
inline constexpr Key kTempOnlineDirectory{"Online", "TempVerzeichnis", ""};
// Seconds between two online polls: read at start, written at close and by its menu entry.
inline constexpr Key kOnlineInterval{"Online", "Intervall", "60"};
// Read at start, never written.
inline constexpr Key kImportIntervalMs{"Online", "ImportIntervallMs", "10000"};

// [Ruvalis]: channel-data program directory; read at start, written by its menu entry and
// at close.
inline constexpr Key kChannelDataDirectory{"Ruvalis", "Verzeichnis", ""};

// [Dateien]: file names the workstations read from this file; written at close (the last
// two keep a value the operator set).
inline constexpr Key kSelfMonitoringFile{"Dateien", "Eigenüberwachung", "EigUebOnline"};
inline constexpr Key kSelfMonitoringBinding{"Dateien", "Eigenbindung", "EIGENUEB_BINDUNG.TGB"};
inline constexpr Key kInternalVariables{"Dateien", "InterneVariable", "KARSTELL_VARIABLE.TGB"};

// [Multi]: name of plant n. Read at each plant-list load (the list ends at the first
// missing number), written at the first start (plant 1), at a load when the plant's
// LIMITS.INI names it differently, at creation, renaming and when the plants dialog closes.
inline constexpr IndexedKey kPlantName{"Multi", "Anlage", ""};

// [Anlage]
// The directory or backup file used last in the backup dialog: read when the dialog is
// shown, written when it closes.
inline constexpr Key kBackupDrive{"Anlage", "Sicherungslaufwerk", ""};
// District ("Allgemeine Angaben"): read when the dialog opens, written on save.
inline constexpr Key kDistrict{"Anlage", "Landkreis", "----"};

// [Personen] ("Allgemeine Angaben"): read when the dialog opens (titles and the names taken
// over from the older keys are written back then), written on save.
inline constexpr IndexedKey kSignatoryRole{"Personen", "Unterzeichner", ""};
inline constexpr IndexedKey kSignatoryName{"Personen", "Name", "N. N."};
inline constexpr Key kMayor{"Personen", "Buergermeister", "N. N."};
// The signatories' names before they were numbered; read as defaults of Name1..3.
inline constexpr Key kOldOperationsManager{"Personen", "Betriebsleiter", "N. N."};
inline constexpr Key kOldWaterProtection{"Personen", "Gewaesserschutz", "N. N."};
inline constexpr Key kOldSuperior{"Personen", "Dienstvorgesetzter", "N. N."};

}  // namespace serverini

// karstellserver.ini of the running configuration, keys named through the table above.
// Changes reach the disk with flush() (also at destruction, like IniFile).
class ServerIni {
public:
    explicit ServerIni(const ServerConfig& config);
    explicit ServerIni(const QString& path) : ini_(path) {}

    QString read(const serverini::Key& key) const;
    QString read(const serverini::Key& key, const QString& fallback) const;
    int readInteger(const serverini::Key& key) const;
    bool readBool(const serverini::Key& key) const;
    QString read(const serverini::IndexedKey& key, int n) const;
    QString read(const serverini::IndexedKey& key, int n, const QString& fallback) const;

    void write(const serverini::Key& key, const QString& value);
    void writeInteger(const serverini::Key& key, int value);
    void writeBool(const serverini::Key& key, bool value);
    void write(const serverini::IndexedKey& key, int n, const QString& value);

    // Writes pending changes; on failure logs "Fehler beim Schreiben von <file>" to `log`
    // (when given) and returns false.
    bool flush(ServerLog* log = nullptr);
    const QString& path() const { return ini_.path(); }

private:
    IniFile ini_;
};

}  // namespace karstell
