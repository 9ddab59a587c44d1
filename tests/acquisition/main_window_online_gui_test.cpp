// The main window's entries for online acquisition, automatic import, help and news, and
// the warning window it gives the acquisition.
#include "acquisition/acquisition.h"
#include "app/main_window.h"
#include "app/server_app.h"
#include "dialogs/help_window.h"
#include "dialogs/news_window.h"
#include "dialogs/online_warning_window.h"
#include "support/main_window_fixture.h"
#include "support/test_env.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::findAction;

// The log history is kept so that app.log().contains() can find lines written earlier in the test.
class MainWindowOnlineTest : public test::MainWindowFixture {
protected:
    MainWindowOnlineTest() : MainWindowFixture(/*keepLogHistory=*/true) {}
};

TEST_F(MainWindowOnlineTest, EntriesAreThereAndFollowTheSwitches) {
    TFo_KarstellTCPserver window(app);
    QMenuBar* bar = window.mainMenu();
    const QStringList paths[] = {
        {"Einstellungen", "Online-Daten", "Abfrage-Intervall"},
        {"Einstellungen", "Online-Daten", "Verzeichnis Ondrix/OPC"},
        {"Einstellungen", "Online-Daten", "Warnung bei fehlenden Online-Daten"},
        {"Einstellungen", "Automatischer Import", "Verzeichnis Kanaldaten-Programm"},
        {"Einstellungen", "Automatischer Import", "Import einmal freischalten"},
        {"Info", "Was ist neu ?"},
        {"Hilfe"},
    };
    // Each listed menu path must exist and be enabled.
    for (const QStringList& path : paths) {
        QAction* a = findAction(bar, path);
        ASSERT_NE(a, nullptr) << path.join(" > ").toStdString();
        EXPECT_TRUE(a->isEnabled()) << path.join(" > ").toStdString();
    }
    // Hilfe is a plain action on the menu bar, not a submenu.
    EXPECT_EQ(findAction(bar, {"Hilfe"})->menu(), nullptr);

    QAction* warning = findAction(bar, {"Einstellungen", "Online-Daten", "Warnung bei fehlenden Online-Daten"});
    EXPECT_FALSE(warning->isChecked());
    // Triggering the entry flips the configuration switch and checks the menu item.
    warning->trigger();
    EXPECT_TRUE(app.config().onlineWarning);
    EXPECT_TRUE(warning->isChecked());

    QAction* once = findAction(bar, {"Einstellungen", "Automatischer Import", "Import einmal freischalten"});
    once->trigger();
    EXPECT_TRUE(app.acquisition().autoImport.importOnce());
    EXPECT_TRUE(once->isChecked());

    // The queued text answers the interval prompt. An input of 5 becomes a timer interval of 5000
    // ms.
    ui.textAnswers.push_back(QString("5"));
    findAction(bar, {"Einstellungen", "Online-Daten", "Abfrage-Intervall"})->trigger();
    EXPECT_EQ(app.timerOnline().interval(), 5000);
}

TEST_F(MainWindowOnlineTest, OnlineButtonRestartsAndHidesWhileDataIsManaged) {
    TFo_KarstellTCPserver window(app);
    auto* button = window.findChild<QPushButton*>("btOnline");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isHidden());

    // While data management is on, a click hides the button. Once the flag is cleared and
    // acquisition is off, btOnlineClick() restarts acquisition, shows the button again and logs
    // the restart.
    app.ctx().flags.dataManagement = true;
    button->click();
    EXPECT_TRUE(button->isHidden());
    app.ctx().flags.dataManagement = false;
    app.ctx().run.onlineAcquisition = false;
    app.btOnlineClick();
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(app.ctx().run.onlineAcquisition);
    EXPECT_TRUE(app.log().contains("Online-Datenerfassung manuell neu gestartet !"));
}

TEST_F(MainWindowOnlineTest, WarningWindowComesFromTheAcquisitionAndResetsItsCountdown) {
    TFo_KarstellTCPserver window(app);
    auto* warning = window.findChild<TFo_OnlineWarnung*>();
    ASSERT_NE(warning, nullptr);
    warning->beep = nullptr;
    app.config().onlineWarning = true;
    // kWarningCountdown ticks bring up the window. One more tick leaves the countdown one below
    // full, and closing the window resets it to the full count.
    for (int i = 0; i < OnlineAcquisition::kWarningCountdown; ++i) app.acquisition().online.TimerOnlineTimer();
    EXPECT_TRUE(warning->isVisible());
    app.acquisition().online.TimerOnlineTimer();
    EXPECT_EQ(app.acquisition().online.warningCountdown(), OnlineAcquisition::kWarningCountdown - 1);
    warning->closeButton()->click();
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(app.acquisition().online.warningCountdown(), OnlineAcquisition::kWarningCountdown);
}

TEST_F(MainWindowOnlineTest, HelpAndNewsOpenWithoutBlocking) {
    TFo_KarstellTCPserver window(app);
    findAction(window.mainMenu(), {"Hilfe"})->trigger();
    auto* help = window.findChild<TFo_Hilfe*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    // The help window must not be modal, so the main window stays usable while it is open.
    EXPECT_FALSE(help->isModal());
    findAction(window.mainMenu(), {"Info", "Was ist neu ?"})->trigger();
    auto* news = window.findChild<TFo_Neues*>();
    ASSERT_NE(news, nullptr);
    EXPECT_TRUE(news->isVisible());
}

}  // namespace
}  // namespace karstell
