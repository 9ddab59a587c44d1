/*
 * Tests how the server's ini configuration is read at start and written at close. Each test gets a
 * temporary directory as start directory, with the ini file inside it. Settings are written
 * through a ServerIni and flushed inside a scope. A separate IniFile, or a fresh start read, then
 * checks what reached the disk. The checks cover the defaults written back at start, the round
 * trip of closed settings, clamping of out-of-range values and the fallback of the backup drive.
 */
#include "base/server_config.h"
#include "base/server_ini.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::readFile;
using test::writeFile;

class ServerConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters because paths are built by plain concatenation, such as
        // startDir + "karstellserver.ini" and startDir + "BTB_SICHERUNG/".
        config.startDir = dir.path() + '/';
        config.configPath = config.startDir + "karstellserver.ini";
    }
    QTemporaryDir dir;
    ServerConfig config;
};

TEST_F(ServerConfigTest, StartWritesBackOnlyItsOwnKeysWithTheirDefaults) {
    {
        // The ServerIni lives only in this block, and its flush is asserted before the IniFile
        // below reads the file from disk.
        ServerIni ini(config);
        readStartConfiguration(ini, config, nullptr);
        ASSERT_TRUE(ini.flush());
    }
    IniFile written(config.configPath);
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // nullptr: not written at start
    };
    const Case cases[] = {
        {"Programm", "DebugLevel", "0"},
        {"Programm", "DebugIndex", "0"},
        {"Online", "ClientAnz", "1"},
        {"Online", "TempVerzeichnis", nullptr},  // checked below: derived from the directory
        {"Programm", "Sicherung-Pfad", nullptr},
        {"Programm", "Online-Warnung", "0"},
        {"Programm", "Datacheck", "1"},
        {"Programm", "Auto-Datensicherung", "0"},
        {"TCP/IP", "AnmeldungErforderlich", "0"},
    };
    // SCOPED_TRACE tags any failure with "section/key", so a failing case in the loop can be told
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_TRUE(written.valueExists(c.section, c.key));
        if (c.value) {
            EXPECT_EQ(written.readString(c.section, c.key, "?"), c.value);
        }
    }
    // The temporary directory is derived rather than fixed: it is plant directory 1 plus
    // "/ONLINE".
    EXPECT_EQ(written.readString("Online", "TempVerzeichnis", ""), config.plantDir(1) + "/ONLINE");
    EXPECT_EQ(written.readString("Programm", "Sicherung-Pfad", ""), config.startDir + "BTB_SICHERUNG/");
    // Keys of the close are not written at start: an operator's file keeps its own layout.
    for (const char* key : {"Port", "BlockTimeout"}) EXPECT_FALSE(written.valueExists("TCP/IP", key)) << key;
    // The Hauptform and Dateien sections are not written at start; the next test shows Dateien
    // being written at close.
    EXPECT_FALSE(written.sectionExists("Hauptform"));
    EXPECT_FALSE(written.sectionExists("Dateien"));
    EXPECT_EQ(config.port, kDefaultPort);
    EXPECT_EQ(config.parameterProgram, config.startDir + "ZEPHORIN32.EXE");
}

TEST_F(ServerConfigTest, ClosedSettingsAreReadBackAtTheNextStart) {
    // Every value differs from its default, so reading it back proves it came from the file and
    // not from a default.
    config.port = 4711;
    config.windowTop = 10;
    config.windowLeft = 20;
    config.windowWidth = 800;
    config.windowHeight = 600;
    config.onlineInterval = 30;
    config.ruvalisDir = "/srv/kanal";
    config.onlineWarning = true;
    config.datacheck = false;
    config.autoBackup = true;
    config.englishDates = true;
    config.quickStop = true;
    {
        ServerIni ini(config);
        writeCloseConfiguration(ini, config);
        ASSERT_TRUE(ini.flush());
    }
    // A fresh ServerConfig with the same paths stands for the next start of the server.
    ServerConfig next;
    next.startDir = config.startDir;
    next.configPath = config.configPath;
    ServerIni ini(next);
    readStartConfiguration(ini, next, nullptr);
    EXPECT_EQ(next.port, 4711);
    EXPECT_EQ(next.windowTop, 10);
    EXPECT_EQ(next.windowLeft, 20);
    EXPECT_EQ(next.windowWidth, 800);
    EXPECT_EQ(next.windowHeight, 600);
    EXPECT_EQ(next.onlineInterval, 30);
    EXPECT_EQ(next.ruvalisDir, "/srv/kanal");
    EXPECT_TRUE(next.onlineWarning);
    EXPECT_FALSE(next.datacheck);
    EXPECT_TRUE(next.autoBackup);
    EXPECT_TRUE(next.englishDates);
    EXPECT_TRUE(next.quickStop);
    // The workstations' file names: the fixed one always, the others keep an operator's value.
    IniFile written(config.configPath);
    // Eigenüberwachung is the fixed name written every time; InterneVariable shows the value
    // written when the operator has none.
    EXPECT_EQ(written.readString("Dateien", "Eigenüberwachung", ""), "EigUebOnline");
    EXPECT_EQ(written.readString("Dateien", "InterneVariable", ""), "KARSTELL_VARIABLE.TGB");
}

TEST_F(ServerConfigTest, OutOfRangeValuesAreClampedAndWrittenBackClamped) {
    // Each value lies outside its range: ClientAnz 40 is above kMaxOnlineDirectories, DebugIndex
    // is negative, LogMaxKB is 0, KeepAliveIdle is 0 and BlockTimeout is negative. CRLF line ends
    // match a Windows-made file.
    writeFile(config.configPath,
              "[Online]\r\nClientAnz=40\r\n[Programm]\r\nDebugIndex=-3\r\nLogMaxKB=0\r\n"
              "[TCP/IP]\r\nKeepAliveIdle=0\r\nBlockTimeout=-5\r\n");
    {
        ServerIni ini(config);
        readStartConfiguration(ini, config, nullptr);
        ASSERT_TRUE(ini.flush());
    }
    EXPECT_EQ(config.onlineCount, kMaxOnlineDirectories);
    // The list of online directories is sized to the clamped count, not to the 40 stored in the
    // file.
    EXPECT_EQ(config.onlineDirs.size(), kMaxOnlineDirectories);
    EXPECT_EQ(config.debugIndex, 0);
    EXPECT_EQ(config.logRotateBytes, 0);  // 0 = never rotate
    // KeepAliveIdle 0 is raised to 1, while BlockTimeout -5 only goes up to 0.
    EXPECT_EQ(config.keepAliveIdle, 1);
    EXPECT_EQ(config.frameTimeout, 0);
    IniFile written(config.configPath);
    EXPECT_EQ(written.readInteger("Online", "ClientAnz", 0), kMaxOnlineDirectories);
    EXPECT_EQ(written.readInteger("Programm", "DebugIndex", -1), 0);
}

TEST_F(ServerConfigTest, BackupDriveFallsBackToTheBackupRootForEmptyOrWindowsPaths) {
    config.backupRoot = "/srv/sicherung/";
    const struct {
        const char* stored;  // nullptr: key absent
        QString expected;
    } cases[] = {
        {nullptr, "/srv/sicherung/"},
        {"", "/srv/sicherung/"},
        {"A:\\SICHER", "/srv/sicherung/"},
        {"/media/usb/", "/media/usb/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // The file is removed before each case, so the nullptr case really reads a file without
        // the key.
        QFile::remove(config.configPath);
        if (c.stored) {
            ServerIni ini(config);
            writeBackupDrive(ini, QString::fromLatin1(c.stored));
            ASSERT_TRUE(ini.flush());
        }
        // A temporary ServerIni is enough here, because readBackupDrive only reads.
        EXPECT_EQ(readBackupDrive(ServerIni(config), config), c.expected);
    }
}

}  // namespace
}  // namespace karstell
