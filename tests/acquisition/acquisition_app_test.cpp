// The acquisition as ServerApp drives it: TimerOnline and TimerImport, the menu entries and
// the "Online-Daten" button.
#include "acquisition/acquisition.h"
#include "acquisition/acquisition_fixture.h"
#include "app/server_app.h"
#include "base/ini_file.h"
#include "net/dispatcher.h"
#include "net/tcp_server.h"
#include "plants/plant_admin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// ServerApp on a temporary data directory holding plant @_ANL1, with a March 2024 diary and the
// acquisition definitions; a manual clock fixes the time.
class AcquisitionAppTest : public ::testing::Test {
protected:
    // The settings file is written before the app is constructed, and the plant files after
    // FormCreate; Init_Names then loads the definitions of @_ANL1 into app->params().
    AcquisitionAppTest() {
        TDateTime d = 0;
        tryEncodeDate(2024, 3, 15, d);
        // TDateTime counts days, so the added 0.5 day puts the clock at 12:00 on 15.03.2024.
        clock.set(d + 0.5);
        test::writeFile(dir() + "karstellserver.ini", "[Programm]\r\nVerzeichnis=" + dir().toUtf8() + "\r\n");
        QDir().mkpath(dir() + "@_ANL1");
        app = std::make_unique<ServerApp>(temp.path(), clock, ui);
        // The log keeps its lines so that tests can search them with log().contains().
        app->log().keepHistory(true);
        EXPECT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
        test::writeDiary(dir() + "@_ANL1/DATA32.TGB", 2024, 3, 1, 31);
        test::writeAcquisitionDefinitions(dir() + "@_ANL1");
        Init_Names(app->ctx(), app->params(), "@_ANL1");
    }
    QString dir() const { return temp.path() + '/'; }
    QString online(const QString& name) const { return dir() + "@_ANL1/ONLINE/" + name; }
    // Lets one TimerOnline tick happen now.
    void tickOnline() {
        // Interval 0 makes the timer due at the next event-loop pass. The loop runs at most 10
        // passes and ends early once the timer has stopped. The last processEvents delivers what
        // the tick itself posted.
        app->timerOnline().setInterval(0);
        app->timerOnline().start();
        for (int i = 0; i < 10 && app->timerOnline().isActive(); ++i) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
    std::unique_ptr<ServerApp> app;
};

TEST_F(AcquisitionAppTest, TimerRunsOnWhenAcquisitionStopsButNotAfterATimerConflict) {
    ASSERT_TRUE(app->ctx().run.onlineAcquisition);
    // A leftover ONLINE.$$$ beside the day file of 15.03. makes the first tick switch the
    // acquisition off, while the timer keeps running.
    test::writeFile(online("ONLINE.$$$"), "12\r\n1\r\n");
    test::writeFile(online("20240315.TGO"), "12\r\n1\r\n");
    bool ticked = false;
    // Records that the timeout really fired, so the checks below follow an actual tick and not an
    // idle loop.
    QObject::connect(&app->timerOnline(), &QTimer::timeout, [&] { ticked = true; });
    tickOnline();
    ASSERT_TRUE(ticked);
    EXPECT_FALSE(app->ctx().run.onlineAcquisition);
    EXPECT_TRUE(app->timerOnline().isActive());

    // The button switches the acquisition back on and removes the leftover ONLINE.$$$.
    app->btOnlineClick();
    EXPECT_TRUE(app->ctx().run.onlineAcquisition);
    EXPECT_TRUE(app->timerOnline().isActive());
    EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));

    app->acquisition().online.setNewProcessDataNotice();
    // A broadcast that lets the day change in (the server is busy when the file comes).
    test::FakeWorkstations stations;
    // The fake broadcast marks the server busy during the tick; after this conflict both the timer
    // and the acquisition stay off.
    stations.onBroadcast = [this](const QString&, int) { app->ctx().flags.serverBusy = true; };
    app->ctx().workstations = &stations;
    ticked = false;
    tickOnline();
    ASSERT_TRUE(ticked);
    EXPECT_FALSE(app->timerOnline().isActive());
    EXPECT_FALSE(app->ctx().run.onlineAcquisition);
    // Points the app back at the real TCP server before `stations` is destroyed at the end of the
    // test, so that no pointer to the fake outlives it.
    app->ctx().workstations = &app->tcp();
}

// A wrong online directory switches the acquisition off at start; the polls run on all the
// same (warning countdown, the "Online-Daten" button), so the operator can restart it.
TEST(AcquisitionStartTest, StoppedAtStartTheTimerRunsAndTheButtonShows) {
    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
    TDateTime d = 0;
    tryEncodeDate(2024, 3, 15, d);
    clock.set(d + 0.5);
    test::writeTemplates(temp.path());
    QDir().mkpath(temp.path() + "/@_ANL1");
    // A plain file named ONLINE stands where the online directory belongs, so the default
    // directory ("-") cannot be made.
    test::writeFile(temp.path() + "/@_ANL1/ONLINE", "a file where the online directory should be");
    test::writeFile(temp.path() + "/karstellserver.ini", "[Online]\r\nClientAnz=1\r\nVerzeichnis_1=-\r\n");
    ServerApp app(temp.path(), clock, ui);
    ASSERT_EQ(app.FormCreate(0), ServerApp::CreateResult::Ok);
    ASSERT_FALSE(app.ctx().run.onlineAcquisition);
    EXPECT_TRUE(ui.notices.contains("Sie haben falsche Verzeichnisse zur Online-Erfassung angegeben !"));
    app.FormActivate();
    EXPECT_TRUE(app.timerOnline().isActive());
    // The default poll interval is 60000 ms, that is 60 s.
    EXPECT_EQ(app.timerOnline().interval(), 60000);
    app.timerOnline().setInterval(0);
    // With interval 0, these passes let the polls run although the acquisition is off.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(app.acquisition().online.buttonVisible());
    EXPECT_TRUE(app.timerOnline().isActive());
}

// Default online directories are made for the plants that exist; a plant created later
// gets its own when it is created, never an empty plant directory in advance.
TEST(AcquisitionStartTest, DefaultOnlineDirectoriesOnlyForExistingPlants) {
    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
    TDateTime d = 0;
    tryEncodeDate(2024, 3, 15, d);
    clock.set(d + 0.5);
    test::writeTemplates(temp.path());
    // Three online clients ask for default directories, but [Multi] lists only Anlage1. So only
    // @_ANL1/ONLINE is made, and entries 2 and 3 keep "-" in the settings file.
    test::writeFile(temp.path() + "/karstellserver.ini",
                    "[Online]\r\nClientAnz=3\r\nVerzeichnis_1=-\r\nVerzeichnis_2=-\r\nVerzeichnis_3=-\r\n"
                    "[Multi]\r\nAnlage1=Basis\r\n");
    ServerApp app(temp.path(), clock, ui);
    ASSERT_EQ(app.FormCreate(0), ServerApp::CreateResult::Ok);
    EXPECT_TRUE(app.ctx().run.onlineAcquisition);
    EXPECT_TRUE(QFileInfo(temp.path() + "/@_ANL1/ONLINE").isDir());
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/@_ANL2"));
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/@_ANL3"));
    EXPECT_EQ(IniFile(temp.path() + "/karstellserver.ini").readString("Online", "Verzeichnis_2", ""), "-");

    app.FormActivate();
    // Creating plant "Zwei" gives it @_ANL2. Its online directory fills entry index 1 (client 2)
    // and is written back to the settings file at once.
    ASSERT_EQ(CreatePlant(app.ctx(), app.plants(), app.params(), "Zwei", PlantKind::TreatmentPlant),
              CreatePlantResult::Created);
    EXPECT_EQ(app.config().onlineDirs.value(1), temp.path() + "/@_ANL2/ONLINE");
    EXPECT_TRUE(QFileInfo(temp.path() + "/@_ANL2/ONLINE").isDir());
    EXPECT_TRUE(QFileInfo(temp.path() + "/@_ANL2/XNAM32.TGB").isFile());
    EXPECT_EQ(IniFile(temp.path() + "/karstellserver.ini").readString("Online", "Verzeichnis_2", ""),
              temp.path() + "/@_ANL2/ONLINE");
}

TEST_F(AcquisitionAppTest, IntervalMenuSetsTheTimer) {
    const struct {
        std::optional<QString> answer;
        int interval;
    } cases[] = {{"120", 120000}, {"0", 60000},          {"301", 60000}, {"300", 300000},
                 {"abc", 60000},  {std::nullopt, 60000}, {"1", 1000}};
    for (const auto& c : cases) {
        ui.textAnswers.push_back(c.answer);
        app->menuOnlineInterval();
        EXPECT_EQ(app->timerOnline().interval(), c.interval) << c.answer.value_or("<cancel>").toStdString();
        // The configuration stores seconds, so it is the timer interval divided by 1000.
        EXPECT_EQ(app->config().onlineInterval, c.interval / 1000);
    }
    EXPECT_EQ(ui.prompts.last(), "Online-Datenerfassung / Abfrage-Intervall (1..300 Sek.) ?");
}

TEST_F(AcquisitionAppTest, SettingsMenus) {
    app->menuOnlineDirectory();
    EXPECT_EQ(ui.messages.last(),
              "Es sind mehrere Online-Verzeichnisse erlaubt. Bitte ändern Sie die Datei KARSTELLSERVER.INI manuell.");
    const bool warning = app->config().onlineWarning;
    app->menuToggleOnlineWarning();
    EXPECT_EQ(app->config().onlineWarning, !warning);
    app->menuToggleImportOnce();
    EXPECT_TRUE(app->acquisition().autoImport.importOnce());

    // Channel-data directory: a root is refused, cancelling changes nothing, a directory is
    // taken and written at once.
    const QString channelDir = dir() + "RUVALIS";
    QDir().mkpath(channelDir);
    // The queue is answered in order: "/" is refused, the cancel changes nothing, and the third
    // answer is taken with its trailing slash dropped, as the comparison with channelDir shows.
    ui.textAnswers = {QString("/"), std::nullopt, channelDir + "/"};
    app->menuChannelDataDirectory();
    EXPECT_EQ(ui.messages.last(), "Dieses Verzeichnis darf nicht benutzt werden !");
    EXPECT_TRUE(app->config().ruvalisDir.isEmpty());
    app->menuChannelDataDirectory();
    EXPECT_TRUE(app->config().ruvalisDir.isEmpty());
    app->menuChannelDataDirectory();
    EXPECT_EQ(app->config().ruvalisDir, channelDir);
    EXPECT_EQ(IniFile(dir() + "karstellserver.ini").readString("Ruvalis", "Verzeichnis", ""), channelDir);
}

TEST_F(AcquisitionAppTest, ChannelDataRequestArmsTimerImportUntilTheFileIsImported) {
    // The dispatcher must carry the "DE" and "DK" request handlers once the app has been created.
    EXPECT_TRUE(app->tcp().dispatcher().hasHandler("DE"));
    EXPECT_TRUE(app->tcp().dispatcher().hasHandler("DK"));
    app->config().ruvalisDir = dir() + "RUVALIS";
    QDir().mkpath(app->config().ruvalisDir);
    app->acquisition().autoImport.requestChannelData();
    app->acquisition().startImportTimer();
    EXPECT_TRUE(app->timerImport().isActive());
    // The import poll runs every 10000 ms, that is 10 s.
    EXPECT_EQ(app->timerImport().interval(), 10000);

    test::writeFile(dir() + "RUVALIS/AUTO_IMPORT.TXT", "Datum\t12\r\n15.03.2024\t8\r\n");
    app->timerImport().setInterval(0);
    for (int i = 0; i < 10 && app->timerImport().isActive(); ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(app->timerImport().isActive());
    EXPECT_FALSE(QFileInfo::exists(dir() + "RUVALIS/AUTO_IMPORT.TXT"));
    // Row 15.03.2024 lands in record 14 (0-based, the 15th of March), and index 12 there becomes
    // 8.
    EXPECT_DOUBLE_EQ(test::readRecords(dir() + "@_ANL1/DATA32.TGB").at(14)[12], 8.0);

    // A bad header stops the timer as well, and the file stays.
    app->acquisition().autoImport.requestChannelData();
    app->acquisition().startImportTimer();
    // "abc" is no index, so the header check fails at the next tick.
    test::writeFile(dir() + "RUVALIS/AUTO_IMPORT.TXT", "Datum\tabc\r\n15.03.2024\t9\r\n");
    for (int i = 0; i < 10 && app->timerImport().isActive(); ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(app->timerImport().isActive());
    EXPECT_TRUE(QFileInfo::exists(dir() + "RUVALIS/AUTO_IMPORT.TXT"));
    EXPECT_TRUE(app->log().contains("Fehler bei automatischem Import in <Tabelle_OK> !"));
}

}  // namespace
}  // namespace karstell
