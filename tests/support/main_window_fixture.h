// The server application behind the main-window tests: a temporary data directory with the
// templates, the clock on 15.03.2024 and FormCreate done. Also finds menu entries by their
// texts.
#pragma once

#include "app/server_app.h"
#include "support/test_env.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell::test {

// The entry at the end of a path of menu texts ("Einstellungen", "Online-Daten", ...);
// nullptr when one step is missing.
inline QAction* findAction(QMenuBar* bar, const QStringList& path) {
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

class MainWindowFixture : public ::testing::Test {
protected:
    // keepLogHistory: the log keeps its lines from the start, for tests that read them.
    explicit MainWindowFixture(bool keepLogHistory = false) : app(temp.path(), clock, ui) {
        TDateTime d = 0;
        tryEncodeDate(2024, 3, 15, d);
        clock.set(d);
        writeTemplates(temp.path());
        if (keepLogHistory) app.log().keepHistory(true);
        EXPECT_EQ(app.FormCreate(0), ServerApp::CreateResult::Ok);
    }
    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
    ServerApp app;
};

}  // namespace karstell::test
