#include "app/headless_frontend.h"
#include "app/server_app.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace karstell {
namespace {

// A stop signal that arrives while start-up or a long loop lets events run must not close
// the server under that work: it waits, and the close happens once the event loop runs
// freely again.
TEST(HeadlessSignal, CloseWaitsForTheLongOperationToFinish) {
    QTemporaryDir temp;
    test::writeTemplates(temp.path());
    ManualClock clock;
    TDateTime d = 0;
    tryEncodeDate(2024, 3, 15, d);
    clock.set(d + 0.5);
    HeadlessUi ui(nullptr);
    ServerApp app(temp.path(), clock, ui);
    app.log().keepHistory(true);
    ASSERT_EQ(app.FormCreate(0), ServerApp::CreateResult::Ok);
    HeadlessFrontend frontend(app);
    ASSERT_TRUE(frontend.installSignalHandlers());

    // Before the event loop runs (start-up), nothing closes.
    std::raise(SIGTERM);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(app.log().contains("Programm wird beendet."));

    // In the running event loop, while a long loop lets events run, nothing closes either.
    app.ctx().pendingEventsDepth = 1;
    {
        QEventLoop busy;
        QTimer::singleShot(500, &busy, &QEventLoop::quit);
        busy.exec();
    }
    EXPECT_FALSE(app.log().contains("Programm wird beendet."));

    app.ctx().pendingEventsDepth = 0;
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(app.log().contains("Programm wird beendet."));
}

// A job of the administration channel, queued or running, holds the administration's
// "stop" (and the end of the stop countdown) as a long loop holds a signal: the job is told
// to stop after its current day, and the close follows once it is done.
TEST(HeadlessSignal, AStopWaitsForAJobAndTellsItToStop) {
    QTemporaryDir temp;
    test::writeTemplates(temp.path());
    ManualClock clock;
    clock.set(test::dateOf(2024, 3, 15) + 0.5);
    HeadlessUi ui(nullptr);
    ServerApp app(temp.path(), clock, ui);
    app.log().keepHistory(true);
    ASSERT_EQ(app.FormCreate(0), ServerApp::CreateResult::Ok);
    HeadlessFrontend frontend(app);
    // Events only: a test before may have ended the application's loop for good.
    const auto spin = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    app.ctx().job.command = QStringLiteral("restore");
    app.requestStop(false);
    spin(300);
    EXPECT_FALSE(app.log().contains("Programm wird beendet."));
    EXPECT_TRUE(app.ctx().flags.closePending);

    app.ctx().job = JobState{};
    spin(500);
    EXPECT_EQ(app.log().history().filter("Programm wird beendet.").size(), 1);
    EXPECT_FALSE(app.ctx().flags.closePending);
}

}  // namespace
}  // namespace karstell
