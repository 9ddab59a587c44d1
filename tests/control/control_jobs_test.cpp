// Jobs of the administration channel in process: a job runs from the event loop while the
// channel goes on answering, a second job gets the busy answer, and a stop during a job ends
// it after the current day, whatever kind of job it is. Plant 1 has 800 days from
// 01.01.2022 and a chain of formulas, so a job takes a few hundred passes of the loop.
#include "control/control_server.h"

#include "acquisition/acquisition.h"
#include "base/server_config.h"
#include "diary/parameter_entry.h"
#include "net/tcp_server.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace karstell {
namespace {

constexpr int kDays = 800;

// One karstell-admin connection: sends request lines and hands every event it receives to
// onEvent, as it arrives (also while a job of the server lets events through).
class Client {
public:
    explicit Client(const QString& path) {
        QObject::connect(&socket_, &QLocalSocket::readyRead, [this] {
            reader_.append(socket_.readAll());
            while (auto line = reader_.nextLine()) {
                const QJsonObject event = QJsonDocument::fromJson(*line).object();
                if (event.value("event").toString() == "result") results.push_back(event);
                if (onEvent) onEvent(event);
            }
        });
        socket_.connectToServer(path);
    }
    bool connected() {
        for (int i = 0; i < 100 && socket_.state() != QLocalSocket::ConnectedState; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return socket_.state() == QLocalSocket::ConnectedState;
    }
    void send(const QJsonObject& request) {
        socket_.write(encodeLine(request));
        socket_.flush();
    }
    // Sends the request and runs the loop until its result is there.
    QJsonObject ask(const QJsonObject& request) {
        const std::size_t before = results.size();
        send(request);
        waitForResults(before + 1);
        return results.size() > before ? results.back() : QJsonObject{};
    }
    bool waitForResults(std::size_t count, int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (results.size() < count && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return results.size() >= count;
    }

    void abort() { socket_.abort(); }

    std::function<void(const QJsonObject&)> onEvent;
    std::vector<QJsonObject> results;

private:
    QLocalSocket socket_;
    LineReader reader_;
};

class ControlJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.config.port = 0;
        const QString plant = env.makePlantDir(1);
        test::writeDiary(plant + "/DATA32.TGB", 2022, 1, 1, kDays);
        std::vector<ParameterEntry> params{test::makeParameter(1, "Zaehler")};
        for (int i = 2; i <= 40; ++i)
            params.push_back(test::makeParameter(i, "Kette" + QString::number(i), {},
                                                 QStringLiteral("W%1+1").arg(i - 1, 5, 10, QLatin1Char('0'))));
        test::writeFile(plant + "/XNAM32.TGB", encodeParameterFile(params));
        env.plants.count = 1;
        env.plants.names = QStringList{"Basis"};
        server = std::make_unique<ControlServer>(AdminDeps{env.ctx, env.plants, env.params, env.users, tcp, acquisition,
                                                           [] {},
                                                           [this](bool now) {
                                                               if (onStop) onStop(now);
                                                           }});
        ASSERT_TRUE(server->start());
        backupDir = env.dir() + "sicherung";
        QDir().mkpath(backupDir);
    }

    static QJsonObject period(QJsonObject request) {
        request.insert("plant", 1);
        request.insert("from", "01.01.2022");
        request.insert("to", "10.03.2024");  // the 800th day
        request.insert("yes", true);
        return request;
    }
    QJsonObject recalcRequest() const { return period({{"command", "recalc"}, {"all", true}}); }
    QJsonObject backupRequest() const { return period({{"command", "backup"}, {"dir", backupDir}}); }
    QJsonObject restoreRequest() const {
        return period({{"command", "restore"}, {"file", backupDir + "/PDATA32_Basis.TGB"}});
    }

    test::TestEnv env;
    TcpServer tcp{env.ctx};
    Acquisition acquisition{env.ctx, env.params};
    std::function<void(bool)> onStop;
    std::unique_ptr<ControlServer> server;
    QString backupDir;
};

TEST_F(ControlJobsTest, WhileAJobRunsTheChannelAnswersAndASecondJobIsBusy) {
    Client job(server->socketPath()), status(server->socketPath()), second(server->socketPath());
    ASSERT_TRUE(job.connected() && status.connected() && second.connected());
    std::vector<QString> order;  // whose result came when
    bool asked = false;
    job.onEvent = [&](const QJsonObject& event) {
        if (event.value("event").toString() == "result") order.push_back("job");
        // The job runs: the other two ask now, from inside one of its passes.
        if (event.value("event").toString() == "progress" && !asked) {
            asked = true;
            status.send({{"command", "status"}});
            second.send(backupRequest());
        }
    };
    status.onEvent = [&](const QJsonObject& e) {
        if (e.value("event").toString() == "result") order.push_back("status");
    };
    second.onEvent = [&](const QJsonObject& e) {
        if (e.value("event").toString() == "result") order.push_back("second");
    };
    job.send(recalcRequest());
    ASSERT_TRUE(job.waitForResults(1));
    ASSERT_TRUE(status.waitForResults(1) && second.waitForResults(1));

    // Both answered while the job still ran.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), "job");
    const QJsonObject shown = status.results.front();
    EXPECT_TRUE(shown.value("ok").toBool());
    EXPECT_EQ(shown.value("job").toObject().value("command").toString(), "recalc");
    EXPECT_TRUE(shown.value("job").toObject().value("started").toBool());
    EXPECT_TRUE(shown.value("flags").toObject().value("dataManagement").toBool());
    const QJsonObject busy = second.results.front();
    EXPECT_FALSE(busy.value("ok").toBool());
    EXPECT_EQ(busy.value("error").toString(), kDataManagementActive);
    EXPECT_EQ(busy.value("busy").toObject().value("command").toString(), "recalc");
    EXPECT_EQ(busy.value("busy").toObject().value("title").toString(), "Neuberechnung");
    EXPECT_EQ(busy.value("busy").toObject().value("plant").toString(), "@_ANL1");
    const int percent = busy.value("busy").toObject().value("percent").toInt(-1);
    EXPECT_GE(percent, 0);
    EXPECT_LT(percent, 100);
    EXPECT_FALSE(QFile::exists(backupDir + "/PDATA32_Basis.TGB"));

    // The job ends with its own result, and the slot is free again.
    const QJsonObject done = job.results.front();
    EXPECT_TRUE(done.value("ok").toBool()) << QJsonDocument(done).toJson().toStdString();
    EXPECT_EQ(done.value("daysWritten").toInt(), kDays);
    EXPECT_TRUE(env.log.contains("Verwaltungskommando recalc beendet : ausgeführt (daysWritten=800"));
    EXPECT_TRUE(env.log.contains("Verwaltungskommando backup abgelehnt : Datenverwaltung ist bereits aktiv"));
    EXPECT_FALSE(env.ctx.flags.dataManagement);
    EXPECT_FALSE(env.ctx.job.active());
    EXPECT_TRUE(second.ask(backupRequest()).value("ok").toBool());
}

// The front end answers a stop during a job as it does a stop signal: the close waits, and
// the job is told to end after the current day. Backups and restores see it like the rest.
TEST_F(ControlJobsTest, AStopDuringAJobEndsItAfterTheCurrentDay) {
    Client job(server->socketPath()), stop(server->socketPath());
    ASSERT_TRUE(job.connected() && stop.connected());
    ASSERT_TRUE(job.ask(backupRequest()).value("ok").toBool());
    onStop = [this](bool) { env.ctx.flags.closePending = true; };

    struct Case {
        const char* command;
        QJsonObject request;
        const char* count;  // the result's count of days done
    };
    const Case cases[] = {
        {"recalc", recalcRequest(), "daysWritten"},
        {"backup", backupRequest(), "records"},
        {"restore", restoreRequest(), "records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        env.ctx.flags.closePending = false;
        bool stopped = false;
        job.onEvent = [&](const QJsonObject& event) {
            if (event.value("event").toString() == "progress" && !stopped) {
                stopped = true;
                stop.send({{"command", "stop"}});
            }
        };
        job.results.clear();
        job.send(c.request);
        ASSERT_TRUE(job.waitForResults(1));
        const QJsonObject result = job.results.front();
        EXPECT_FALSE(result.value("ok").toBool()) << QJsonDocument(result).toJson().toStdString();
        const int done = result.value(c.count).toInt(-1);
        EXPECT_GE(done, 0);
        EXPECT_LT(done, kDays / 2);
        EXPECT_TRUE(env.log.contains(QStringLiteral("Verwaltungskommando ") + c.command + " beendet : "));
        EXPECT_FALSE(env.ctx.job.active());
    }
    // A job asked for while the close waits does not start.
    job.results.clear();
    const QJsonObject refused = job.ask(recalcRequest());
    EXPECT_EQ(refused.value("error").toString(), "Abgebrochen : der Server wird beendet.");
    env.ctx.flags.closePending = false;
}

// A job whose karstell-admin has gone before the job could start (the start waits while
// another long loop lets events through) is not run.
TEST_F(ControlJobsTest, AJobWhoseClientHasGoneBeforeItsStartIsNotRun) {
    const QByteArray before = test::readFile(env.dir() + "@_ANL1/DATA32.TGB");
    env.ctx.pendingEventsDepth = 1;
    {
        Client job(server->socketPath());
        ASSERT_TRUE(job.connected());
        job.send(recalcRequest());
        QElapsedTimer timer;
        timer.start();
        while (!env.ctx.job.active() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(env.ctx.job.active());
        job.abort();
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    env.ctx.pendingEventsDepth = 0;
    timer.restart();
    while (env.ctx.job.active() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(env.ctx.job.active());
    EXPECT_FALSE(env.ctx.flags.dataManagement);
    EXPECT_TRUE(env.log.contains("Verwaltungskommando recalc nicht gestartet : die Verbindung ist beendet."));
    EXPECT_EQ(test::readFile(env.dir() + "@_ANL1/DATA32.TGB"), before);
}

}  // namespace
}  // namespace karstell
