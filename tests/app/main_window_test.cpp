#include "app/main_window.h"
#include "app/server_app.h"
#include "support/main_window_fixture.h"
#include "support/test_env.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::findAction;

class MainWindowTest : public test::MainWindowFixture {};

TEST_F(MainWindowTest, ShowsTheGermanMenusAndDisablesWhatIsNotThere) {
    TFo_KarstellTCPserver window(app);
    QMenuBar* bar = window.mainMenu();
    struct Case {
        QStringList path;
        bool enabled;
    };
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
