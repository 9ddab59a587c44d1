// In-process server for tests that need the whole application and real connections: a
// ServerApp on a free local port in a temporary data directory with the templates, the
// clock on 15.03.2024 12:00, started and listening. The event loop runs only inside
// waitFor(), so blocking clients run on a thread of their own (runClient).
#pragma once

#include "app/server_app.h"
#include "net/tcp_server.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace karstell::test {

// Runs the event loop until the condition holds or `timeoutMs` have passed.
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// A local port nobody listens on right now.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs `work` on a thread of its own while the event loop serves the server; returns its
// result (or a default value after 10 s).
template <typename Work>
auto runClient(Work work) -> decltype(work()) {
    auto future = std::async(std::launch::async, work);
    waitFor([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000);
    if (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        ADD_FAILURE() << "client did not finish";
        return {};
    }
    return future.get();
}

class RunningAppFixture : public ::testing::Test {
protected:
    RunningAppFixture() {
        TDateTime d = 0;
        tryEncodeDate(2024, 3, 15, d);
        clock.set(d + 0.5);
    }

    // Writes the configuration (port, no diary check at start, plus `extraIni`), then runs
    // the start sequence until the server listens.
    void startServer(const QByteArray& extraIni = {}) {
        // Port 0: the system chooses a free port when the server starts to listen.
        QByteArray ini = "[TCP/IP]\r\nPort=0\r\n[Programm]\r\nDatacheck=0\r\n";
        test::writeFile(temp.path() + "/karstellserver.ini", ini + extraIni);
        test::writeTemplates(temp.path());
        app = std::make_unique<ServerApp>(temp.path(), clock, ui);
        app->log().keepHistory(true);
        ASSERT_EQ(app->FormCreate(0), ServerApp::CreateResult::Ok);
        app->FormActivate();
        ASSERT_TRUE(waitFor([&] { return app->serverStarted(); }));
        port = app->tcp().listeningPort();
    }

    QTemporaryDir temp;
    ManualClock clock;
    ScriptedUi ui;
    std::unique_ptr<ServerApp> app;
    quint16 port = 0;
};

}  // namespace karstell::test
