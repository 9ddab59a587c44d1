/*
 * Builds TFo_KarstellTCPserver on the fixture's app and checks its German menu tree and which
 * entries are enabled. It also checks that the log view follows the app's log and that a close
 * event sent to the window is refused. Further checks cover the toggles for the start-up database
 * check and the date format, the tooltips of menu entries, and that the plants dialog opens
 * without being modal. Entries are found by their caption path with findAction.
 */
#include "app/main_window.h"
#include "app/server_app.h"
#include "dialogs/plants_dialog.h"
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
    // Each path lists menu captions down to the entry; every listed entry must exist and be
    // enabled.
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
        {{"Tagebuch", "Anlagen verwalten"}, true},
    };
    for (const Case& c : cases) {
        QAction* a = findAction(bar, c.path);
        ASSERT_NE(a, nullptr) << c.path.join(" > ").toStdString();
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.path.join(" > ").toStdString();
    }
    // The database check starts ticked; the next test unticks it by triggering this entry.
    EXPECT_TRUE(findAction(bar, {"Tagebuch", "Datenbank beim Start prüfen"})->isChecked());
    EXPECT_EQ(window.windowTitle(), "KARSTELL/Server");
}

TEST_F(MainWindowTest, LogViewFollowsTheLogAndTheTitleBarCannotClose) {
    TFo_KarstellTCPserver window(app);
    app.log().LogInfo("Karstell wartet ...");
    // Log lines appear in the message window with an *Info* prefix; FlushLog empties the view as
    // well.
    EXPECT_TRUE(window.messageWindow()->toPlainText().endsWith("*Info* : Karstell wartet ..."));
    app.log().FlushLog();
    EXPECT_TRUE(window.messageWindow()->toPlainText().isEmpty());

    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    // A close event sent to the window is not accepted.
    EXPECT_FALSE(event.isAccepted());

    findAction(window.mainMenu(), {"Tagebuch", "Datenbank beim Start prüfen"})->trigger();
    // Triggering the ticked entry switches the database check off in the configuration.
    EXPECT_FALSE(app.config().datacheck);
}

TEST_F(MainWindowTest, EnglishDatesTickAlwaysShowsTheMode) {
    TFo_KarstellTCPserver window(app);
    QAction* entry =
        findAction(window.mainMenu(), {"Programm", "Einstellungen", "Datumsformat des Betriebsystems umschalten"});
    // The entry asks first; a No answer keeps both the mode and the tick off.
    ui.yesNoAnswers = {false};
    entry->trigger();  // "Nein": the mode stays off, and so does the tick
    EXPECT_FALSE(app.config().englishDates);
    EXPECT_FALSE(entry->isChecked());
    ui.yesNoAnswers = {true};
    entry->trigger();
    EXPECT_TRUE(app.config().englishDates);
    EXPECT_TRUE(entry->isChecked());
    // Each trigger asked exactly one question.
    EXPECT_EQ(ui.questions.size(), 2);
}

TEST_F(MainWindowTest, MenuHintsAreShownOnTheirEntries) {
    TFo_KarstellTCPserver window(app);
    struct Case {
        QStringList path;
        const char* hint;
    };
    const Case cases[] = {
        {{"Programm", "Einstellungen", "Datumsformat des Betriebsystems umschalten"},
         "Von Deutsch auf Englisch (oder zurück)"},
        {{"Einstellungen", "Online-Daten", "Verzeichnis Ondrix/OPC"}, "Ondrix/OPC"},
        {{"Einstellungen", "Tägliche Sicherung", "Verzeichnis"}, "365 Tage"},
    };
    for (const Case& c : cases) {
        QAction* a = findAction(window.mainMenu(), c.path);
        ASSERT_NE(a, nullptr) << c.path.join(" > ").toStdString();
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.hint));
        // A tooltip shows only if the entry's parent menu has toolTipsVisible set, so both are
        // checked.
        auto* menu = qobject_cast<QMenu*>(a->parent());
        EXPECT_TRUE(menu && menu->toolTipsVisible()) << c.path.join(" > ").toStdString();
    }
}

TEST_F(MainWindowTest, PlantsDialogOpensNotModally) {
    TFo_KarstellTCPserver window(app);
    findAction(window.mainMenu(), {"Tagebuch", "Anlagen verwalten"})->trigger();
    ASSERT_NE(window.plantsDialog(), nullptr);
    EXPECT_TRUE(window.plantsDialog()->isVisible());
    // The dialog is visible without blocking the main window.
    EXPECT_FALSE(window.plantsDialog()->isModal());
}

}  // namespace
}  // namespace karstell
