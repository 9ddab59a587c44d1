/*
 * Drives the server application through its form lifecycle (FormCreate, FormActivate,
 * FormCloseQuery and FormClose) against a temporary installation directory, a manual clock and a
 * scripted user interface. Each test may write a karstellserver.ini, then builds the app and
 * checks the settings it derives, what it writes back to the ini, the dialogs it shows and the
 * lines it logs. FormCreate has to succeed before the menus or the activation are used, and
 * listening begins only after FormActivate has returned. The network tests wait on the event loop
 * with waitFor and talk to the server through plain sockets.
 */
#include "app/server_app.h"
#include "base/ini_file.h"
#include "net/tcp_server.h"
#include "support/running_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace karstell {
namespace {

using test::freePort;
using test::waitFor;

// The clock is fixed at 15.03.2024 12:00:00, because 0.5 of a day is noon; the closing log line
// later checked carries that time.
class ServerAppTest : public ::testing::Test {
protected:
    ServerAppTest() {
        TDateTime d = 0;
        tryEncodeDate(2024, 3, 15, d);
        clock.set(d + 0.5);
    }
    // Ends with a slash, the form in which the app stores and logs its directories.
    QString dir() const { return temp.path() + '/'; }
    // Has to run before makeApp so that FormCreate reads it.
    void writeIni(const QByteArray& content) { test::writeFile(dir() + "karstellserver.ini", content); }
    std::unique_ptr<ServerApp> makeApp() {
        test::writeTemplates(temp.path());
        // The templates are written first. The app runs on the fixture's clock and ui, so all apps
        // in one test share the scripted answers and the recorded messages.
        auto app = std::make_unique<ServerApp>(temp.path(), clock, ui);
        // History is kept so that tests can search every logged line afterwards.
        app->log().keepHistory(true);
        return app;
    }

    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
};

TEST_F(ServerAppTest, EmptyConfigurationGetsTheStartKeysAndAnOnlineDirectory) {
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    const ServerConfig& cfg = app->config();
    EXPECT_EQ(cfg.port, 28160);
    EXPECT_EQ(cfg.onlineInterval, 60);
    EXPECT_TRUE(cfg.datacheck);
    EXPECT_FALSE(cfg.autoBackup || cfg.onlineWarning || cfg.englishDates || cfg.quickStop);
    EXPECT_TRUE(app->ctx().run.onlineAcquisition);
    // With no ini, one online directory is made for plant 1, and the 60-second interval gives a
    // timer of 60 × 1000 = 60000 ms.
    ASSERT_EQ(cfg.onlineDirs.size(), 1);
    EXPECT_EQ(cfg.onlineDirs[0], dir() + "@_ANL1/ONLINE");
    EXPECT_TRUE(QFileInfo(dir() + "@_ANL1/ONLINE").isDir());
    EXPECT_EQ(app->timerOnline().interval(), 60000);

    IniFile ini(dir() + "karstellserver.ini");
    // These keys are written by FormCreate itself, before any close.
    EXPECT_EQ(ini.readString("Online", "ClientAnz", ""), "1");
    EXPECT_EQ(ini.readString("Online", "Verzeichnis_1", ""), dir() + "@_ANL1/ONLINE");
    EXPECT_EQ(ini.readString("Online", "TempVerzeichnis", ""), dir() + "@_ANL1/ONLINE");
    EXPECT_EQ(ini.readString("Programm", "Datacheck", ""), "1");
    EXPECT_EQ(ini.readString("Programm", "Auto-Datensicherung", ""), "0");
    EXPECT_EQ(ini.readString("Programm", "Online-Warnung", ""), "0");
    EXPECT_EQ(ini.readString("Programm", "DebugLevel", ""), "0");
    EXPECT_EQ(ini.readString("Programm", "Sicherung-Pfad", ""), dir() + "BTB_SICHERUNG/");
    EXPECT_EQ(ini.readString("Programm", "Verzeichnis", ""), dir());
    EXPECT_EQ(ini.readString("Multi", "Anlage1", ""), "Basisanlage");
    // Keys of the close are not there before the close.
    EXPECT_FALSE(ini.valueExists("TCP/IP", "Port"));
    EXPECT_FALSE(ini.valueExists("Online", "Intervall"));
    EXPECT_TRUE(ui.notices.contains("Das Basisverzeichnis wird jetzt angelegt."));
    EXPECT_TRUE(app->log().contains("*Info* : Deutsches Datumsformat."));
    EXPECT_TRUE(app->log().contains("*Info* : TCP-Headergröße : 93"));
}

TEST_F(ServerAppTest, OnlineDirectoryCountIsCappedAndUnusableDirectoriesSwitchAcquisitionOff) {
    writeIni("[Online]\r\nClientAnz=20\r\nVerzeichnis_3=\r\n[Programm]\r\nVerzeichnis=x\r\n");
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    // ClientAnz=20 is cut down to 15 directories.
    EXPECT_EQ(app->config().onlineCount, 15);
    EXPECT_EQ(app->config().onlineDirs.size(), 15);
    // Defaults are made for plant 1 and the listed plants only, not for plant numbers
    // beyond the list.
    EXPECT_TRUE(QFileInfo(dir() + "@_ANL1/ONLINE").isDir());
    EXPECT_FALSE(QFileInfo::exists(dir() + "@_ANL15"));
    // At least one configured directory cannot be used, so online acquisition is switched off and
    // the operator is warned exactly once.
    EXPECT_FALSE(app->ctx().run.onlineAcquisition);
    EXPECT_EQ(ui.notices.count("Sie haben falsche Verzeichnisse zur Online-Erfassung angegeben !"), 1);
    // A moved installation updates the stored directory.
    EXPECT_TRUE(app->log().contains("*Info* : Sie haben das Startverzeichnis gewechselt !"));
    // The stored Verzeichnis=x differs from the real directory, so it is overwritten with the real
    // one.
    IniFile ini(dir() + "karstellserver.ini");
    EXPECT_EQ(ini.readString("Programm", "Verzeichnis", ""), dir());
}

TEST_F(ServerAppTest, IntervalAndDebugSettingsAreSanitised) {
    writeIni(
        "[Online]\r\nIntervall=120\r\n[Programm]\r\nDebugIndex=-4\r\nDebugLevel=3\r\nSchnellstop=1\r\nEnglisch=1\r\n");
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    // A negative DebugIndex is clamped to 0, while DebugLevel 3 is kept as it is.
    EXPECT_EQ(app->config().debugIndex, 0);
    EXPECT_EQ(app->config().debugLevel, 3);
    // Intervall=120 gives 120 × 1000 ms, and it also logs a warning because it exceeds 60 seconds.
    EXPECT_EQ(app->timerOnline().interval(), 120000);
    EXPECT_TRUE(app->log().contains("*Info* : Warnung : Online-Intervall > 60 Sekunden !"));
    EXPECT_TRUE(app->log().contains("*Info* : Schnell-Stop eingeschaltet !"));
    EXPECT_TRUE(app->log().contains("*Info* : **** Englisches Datumsformat !"));
}

TEST_F(ServerAppTest, ASecondServerOnTheSameDirectoryEndsAtOnce) {
    auto first = makeApp();
    ASSERT_EQ(first->FormCreate(0), ServerApp::CreateResult::Ok);
    // The second and third apps start while the first is alive and holds the lock on this
    // directory.
    auto second = makeApp();
    EXPECT_EQ(second->FormCreate(0), ServerApp::CreateResult::SecondInstance);
    EXPECT_TRUE(ui.messages.isEmpty());  // silent at debug level 0
    auto third = makeApp();
    EXPECT_EQ(third->FormCreate(1), ServerApp::CreateResult::SecondInstance);
    EXPECT_TRUE(ui.messages.contains("Die Anwendung KARSTELL_TCP_Server läuft bereits !"));

    // A different directory has its own lock, so an app started there runs normally.
    QTemporaryDir other;
    test::writeTemplates(other.path());
    ServerApp elsewhere(other.path(), clock, ui);
    EXPECT_EQ(elsewhere.FormCreate(0), ServerApp::CreateResult::Ok);
}

TEST_F(ServerAppTest, PortMenuChecksTheEntry) {
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    struct Case {
        std::optional<QString> answer;
        int port;
        bool tooSmallMessage;
    };
    // 4711 is taken. 999 and 70000 fall back to 28160 with the too-small message, and abc falls
    // back without it. No answer at all leaves the port untouched and shows nothing.
    const Case cases[] = {
        {QString("4711"), 4711, false}, {QString("999"), 28160, true},   {QString("abc"), 28160, false},
        {std::nullopt, 28160, false},   {QString("70000"), 28160, true},
    };
    for (const Case& c : cases) {
        // Reset to a value that no case produces, so an unchanged port can be told apart from the
        // 28160 fallback.
        app->config().port = 12345;
        ui.messages.clear();
        ui.textAnswers = {c.answer};
        app->menuServerPort();
        if (!c.answer) {
            EXPECT_EQ(app->config().port, 12345);
            EXPECT_TRUE(ui.messages.isEmpty());
            continue;
        }
        EXPECT_EQ(app->config().port, c.port);
        EXPECT_EQ(ui.messages.contains("Portnummer muß > 999 sein! Port wurde auf 28160 gesetzt."), c.tooSmallMessage);
        // Every answered case ends with the restart notice as its last message.
        EXPECT_EQ(ui.messages.last(), "Bitte Karstell neu starten, damit die Änderung wirksam wird.");
    }
}

TEST_F(ServerAppTest, DebugLevelAndEnglishDateMenus) {
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    // A non-number answer sets the level to 0 instead of keeping 5.
    ui.textAnswers = {QString("x")};
    app->config().debugLevel = 5;
    app->menuDebugLevel();
    EXPECT_EQ(app->config().debugLevel, 0);
    ui.textAnswers = {QString("10")};
    app->menuDebugLevel();
    EXPECT_EQ(app->config().debugLevel, 10);

    // Switching English dates on asks first: a no keeps German dates, and a yes turns English
    // dates on.
    ui.yesNoAnswers = {false};
    app->menuToggleEnglishDates();
    EXPECT_FALSE(app->config().englishDates);
    ui.yesNoAnswers = {true};
    app->menuToggleEnglishDates();
    EXPECT_TRUE(app->config().englishDates);
    EXPECT_TRUE(app->log().contains("**** Englisches Datumsformat eingeschaltet !"));
    // The question count is taken before the toggle, so the check after it shows that turning off
    // adds no question.
    const int asked = static_cast<int>(ui.questions.size());
    app->menuToggleEnglishDates();  // switching off asks nothing
    EXPECT_FALSE(app->config().englishDates);
    EXPECT_EQ(ui.questions.size(), asked);
    EXPECT_TRUE(app->log().contains("Deutsches Datumsformat eingeschaltet."));
}

TEST_F(ServerAppTest, MenuSettingsAreWrittenWhenTheyChangeNotOnlyAtClose) {
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    // Each toggle flips the default set by FormCreate (quick stop off, datacheck on, online
    // warning off), so the ini has to show 1, 0 and 1.
    app->menuToggleQuickStop();
    app->menuToggleDatacheck();
    app->menuToggleOnlineWarning();
    ui.textAnswers = {QString("4711")};
    app->menuServerPort();
    // No close: as after a power failure.
    IniFile ini(dir() + "karstellserver.ini");
    EXPECT_EQ(ini.readString("Programm", "Schnellstop", ""), "1");
    EXPECT_EQ(ini.readString("Programm", "Datacheck", ""), "0");
    EXPECT_EQ(ini.readString("Programm", "Online-Warnung", ""), "1");
    EXPECT_EQ(ini.readInteger("TCP/IP", "Port", 0), 4711);
}

TEST_F(ServerAppTest, CloseWritesTheConfigurationAndFlushesTheLogLast) {
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    app->config().port = 4711;
    app->config().quickStop = true;
    // FormCloseQuery has to allow the close before FormClose runs.
    ASSERT_TRUE(app->FormCloseQuery());
    app->FormClose();
    IniFile ini(dir() + "karstellserver.ini");
    EXPECT_EQ(ini.readInteger("TCP/IP", "Port", 0), 4711);
    EXPECT_EQ(ini.readString("Programm", "Schnellstop", ""), "1");
    // Keys that FormCreate does not write appear on close, with their defaults where nothing was
    // set.
    EXPECT_EQ(ini.readString("Online", "Intervall", ""), "60");
    EXPECT_EQ(ini.readString("Dateien", QString::fromUtf8("Eigenüberwachung"), ""), "EigUebOnline");
    EXPECT_EQ(ini.readString("Dateien", "Eigenbindung", ""), "EIGENUEB_BINDUNG.TGB");
    EXPECT_EQ(ini.readString("Dateien", "InterneVariable", ""), "KARSTELL_VARIABLE.TGB");
    const QByteArray log = test::readFile(dir() + "SERVER_LOG.TXT");
    EXPECT_TRUE(log.contains("> Quick-Stop\r\n"));
    // The closing line carries the fixed clock's 12:00:00 and has to end SERVER_LOG.TXT, so
    // nothing is logged after it.
    EXPECT_TRUE(log.endsWith("2024.03.15, 12:00:00 > Programm wird beendet.\r\n"));
    // The lock is released: the next server on this directory starts.
    auto next = makeApp();
    EXPECT_EQ(next->FormCreate(0), ServerApp::CreateResult::Ok);
}

TEST_F(ServerAppTest, ListensAfterActivationGreetsAndTurnsAwayTheFifthWorkstation) {
    const int port = freePort();
    // A free port goes into the ini so that the server listens where the sockets connect.
    writeIni(QByteArray("[TCP/IP]\r\nPort=") + QByteArray::number(port) + "\r\n");
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    bool hookOrder = false;
    // The hook records whether the plant list is loaded before the server starts listening.
    app->hooks().loadPlantList = [&](ServerContext&) { hookOrder = !app->serverStarted(); };
    app->FormActivate();
    EXPECT_TRUE(hookOrder);
    EXPECT_FALSE(app->serverStarted());  // listening starts after the activation has finished
    ASSERT_TRUE(waitFor([&] { return app->serverStarted(); }));
    EXPECT_TRUE(app->log().contains("*Info* : Karstell wartet ..."));
    EXPECT_EQ(app->caption(), "KARSTELL/Server ** Multi-Online **");
    EXPECT_TRUE(app->ctx().flags.closeAllowed);

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 5; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        // Waiting after each of the first four keeps the connection order, so the fifth is the one
        // turned away. The fifth is not waited for because it never stays counted.
        if (i < 4) {
            ASSERT_TRUE(waitFor([&] { return app->tcp().clientCount() == i + 1; }));
        }
    }
    QByteArray banners[5];
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 5; ++i) banners[i] += sockets[i]->readAll();
        // 25 and 19 are the full lengths of the refusal line and the welcome line, CR LF included.
        return banners[4].size() >= 25 && banners[3].size() >= 19;
    }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(banners[i], "Welcome to TcpSrv\r\n");
    EXPECT_EQ(banners[4], "Sorry, too many clients\r\n");
    ASSERT_TRUE(waitFor([&] { return app->tcp().clientCount() == 4; }));
    // While clients are attached, closing is no longer allowed.
    EXPECT_FALSE(app->ctx().flags.closeAllowed);
    const QStringList& h = app->log().history();
    // All five connections are logged, and the refused one is logged as ended at once, with a
    // duration of 00:00:00.
    EXPECT_EQ(h.filter("> PC verbunden: 127.0.0.1/").size(), 5);
    EXPECT_EQ(h.filter(QRegularExpression("> PC beendet Verbindung: 127\\.0\\.0\\.1/\\d+   Dauer : 00:00:00$")).size(),
              1);

    sockets[0]->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return app->tcp().clientCount() == 3; }));
    // Connection numbers keep counting.
    sockets.push_back(std::make_unique<QTcpSocket>());
    sockets.back()->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(waitFor([&] { return app->tcp().clientCount() == 4; }));
    // Removing the first socket shifts the others down, so the newest one sits at position 3. Its
    // number 6 also counts the refused fifth connection.
    EXPECT_EQ(app->tcp().client(3)->ClientNo, 6);
}

TEST_F(ServerAppTest, APortInUseIsLoggedAndTheServerRunsOn) {
    QTcpServer blocker;
    // An ephemeral listener holds the port the server is told to use. The failed listen is logged,
    // serverStarted stays false, and closing is still allowed.
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv4, 0));
    writeIni(QByteArray("[TCP/IP]\r\nPort=") + QByteArray::number(blocker.serverPort()) + "\r\n");
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    app->FormActivate();
    ASSERT_TRUE(waitFor([&] { return app->log().contains("Der Server nimmt keine Verbindungen an"); }));
    EXPECT_FALSE(app->serverStarted());
    EXPECT_TRUE(app->FormCloseQuery());
}

TEST_F(ServerAppTest, AParameterProgramThatCannotStartIsLoggedWithTheSystemsReason) {
    const QString program = dir() + "ZEPHORIN32.EXE";
    test::writeFile(program, "kein Programm");  // no execute bit
    writeIni("[Programm]\r\nZEPHORIN-Pfad=" + program.toUtf8() + "\r\n");
    auto app = makeApp();
    ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
    // The start fails because the file cannot be executed. The log has to carry the system's
    // reason and error number, not a generic zero.
    app->startParameterProgram();
    EXPECT_TRUE(app->log().contains("Fehler beim Start von " + program + " : "));
    EXPECT_TRUE(app->log().contains(", Fehler 13)"));  // EACCES
    EXPECT_FALSE(app->log().contains("Fehler 0 !"));
}

}  // namespace
}  // namespace karstell
