#include "app/main_window.h"
#include "app/server_app.h"
#include "support/test_env.h"

#include <QAction>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

QAction* findAction(QMenuBar* bar, const QStringList& path) {
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (const QString& step : path) {
        found = nullptr;
        for (QAction* a : actions) {
            if (a->text() == step) found = a;
        }
        if (!found) return nullptr;
        if (found->menu()) actions = found->menu()->actions();
    }
    return found;
}

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : app(temp.path(), clock, ui) {
        TDateTime d = 0;
        tryEncodeDate(2024, 3, 15, d);
        clock.set(d);
        test::writeTemplates(temp.path());
        EXPECT_EQ(app.FormCreate(0), ServerApp::CreateResult::Ok);
    }
    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
    ServerApp app;
};

TEST_F(MainWindowTest, ShowsTheGermanMenusAndDisablesWhatIsNotThere) {
    TFo_KarstellTCPserver window(app);
    QMenuBar* bar = window.mainMenu();
    struct Case { QStringList path; bool enabled; };
    const Case cases[] = {
        {{"Programm", "Beenden"}, true},
        {{"Programm", "Einstellungen", "Datumsformat des Betriebsystems umschalten"}, true},
        {{"Programm", "Einstellungen", "DebugLevel"}, true},
        {{"Programm", "Einstellungen", "Beenden ohne Rückfrage"}, true},
        {{"Einstellungen", "Netzwerk", "Server-Port"}, true},
        {{"Einstellungen", "Online-Daten", "Abfrage-Intervall"}, true},
        {{"Einstellungen", "Benutzer verwalten"}, true},
        {{"Einstellungen", "Benutzer-Rechte"}, true},
        {{"Einstellungen", "Wöchentliche Vollsicherung", "ist aus, jetzt einschalten"}, true},
        {{"Einstellungen", "Tägliche Sicherung", "Verzeichnis"}, true},
        {{"Tagebuch", "Datenbank beim Start prüfen"}, true},
        {{"Tagebuch", "Parameter verwalten (ZEPHORIN)"}, true},
        {{"Optionen", "Rundruf senden"}, true},
        {{"Info", "Über die Autoren"}, true},
    };
    for (const Case& c : cases) {
        QAction* a = findAction(bar, c.path);
        ASSERT_NE(a, nullptr) << c.path.join(" > ").toStdString();
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.path.join(" > ").toStdString();
    }
    EXPECT_TRUE(findAction(bar, {"Tagebuch", "Datenbank beim Start prüfen"})->isChecked());
    EXPECT_EQ(window.windowTitle(), "KARSTELL/Server");
}

TEST_F(MainWindowTest, LogViewFollowsTheLogAndTheTitleBarCannotClose) {
    TFo_KarstellTCPserver window(app);
    app.log().LogInfo("Karstell wartet ...");
    EXPECT_TRUE(window.messageWindow()->toPlainText().endsWith("*Info* : Karstell wartet ..."));
    app.log().FlushLog();
    EXPECT_TRUE(window.messageWindow()->toPlainText().isEmpty());

    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    EXPECT_FALSE(event.isAccepted());

    findAction(window.mainMenu(), {"Tagebuch", "Datenbank beim Start prüfen"})->trigger();
    EXPECT_FALSE(app.config().datacheck);
}

}  // namespace
}  // namespace karstell
