// Long operator runs as jobs of the real headless server: while a recalculation over decades
// (a chain of formulas on every day) or a restore runs from one karstell-admin, the others
// are answered (status at once, a second job "busy" with the running job's name), a
// workstation reading day after day is served throughout, and the run ends with its own
// result. A stop signal during the run ends the server after the current day.
//
// Plant 1 has every day from 01.01.1990 to 31.12.2022 (12,053 days; the server appends the
// days up to today at start); the formulas make values 2..40 each the one before plus 2,
// while the diary holds each as the one before plus 1, so every day changes.
#include "base/tdatetime.h"
#include "diary/parameter_entry.h"
#include "karstell_client.h"
#include "support/server_process.h"
#include "support/test_env.h"
#include "support/workstation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

namespace karstell {
namespace {

constexpr int kDays = 12053;
const QString kFrom = QStringLiteral("01.01.1990");
const QString kTo = QStringLiteral("31.12.2022");

// A quick command is answered within this time while a job runs. The workstation's bound
// is the same generous one: the machines that run the tests are shared and loaded; the
// measured figure is printed.
constexpr qint64 kAnswerMs = 1000;

QJsonObject jsonOf(const QString& out) { return QJsonDocument::fromJson(out.toUtf8()).object(); }

// A workstation that reads one day after the other ("DR") until it is told to stop, and
// keeps the slowest reply.
class ReadingStation {
public:
    explicit ReadingStation(std::uint16_t port) {
        thread_ = std::thread([this, port] {
            client::Connection c;
            std::string error;
            if (!c.open("127.0.0.1", port, 5000, &error)) {
                error_ = "connect: " + error;
                return;
            }
            int day = 0;
            while (!stop_) {
                int y = 0, m = 0, d = 0;
                decodeDate(test::dateOf(2000, 1, 1) + day++ % 8000, y, m, d);
                const std::string date = formatDate(test::dateOf(y, m, d)).toStdString();
                QElapsedTimer timer;
                timer.start();
                const auto reply = c.request({"@_ANL1", date, "DR", {}, {}, {}, {}}, 10000, &error);
                const qint64 ms = timer.elapsed();
                if (!reply || !reply->ok()) {
                    error_ = "DR " + date + ": " + (reply ? reply->header.status : error);
                    return;
                }
                maxMs_ = std::max<qint64>(maxMs_, ms);
                ++replies_;
            }
        });
    }
    ~ReadingStation() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long replies() const { return replies_; }
    qint64 slowestMs() const { return maxMs_; }
    const std::string& error() const { return error_; }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> replies_{0};
    std::atomic<qint64> maxMs_{0};
    std::string error_;
};

class JobsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const QString plant = test::makePlantDir(dir.path(), 1);
        test::writeDiary(plant + "/DATA32.TGB", 1990, 1, 1, kDays);
        std::vector<ParameterEntry> params{test::makeParameter(1, "Zaehler")};
        for (int i = 2; i <= 40; ++i)
            params.push_back(test::makeParameter(i, "Kette" + QString::number(i), {},
                                                 QStringLiteral("W%1+2").arg(i - 1, 5, 10, QLatin1Char('0'))));
        test::writeFile(plant + "/XNAM32.TGB", encodeParameterFile(params));
        test::writeTemplates(dir.path());
        server.setIniValue("Programm", "StopTaktMs", "150");
        ASSERT_TRUE(server.start(30000)) << server.lines().join('\n').toStdString();
    }

    // karstell-admin started and left running.
    void startAdmin(QProcess& process, QStringList args) {
        args.prepend("--json");
        args.prepend(dir.path());
        args.prepend("--data-dir");
        process.start(QStringLiteral(KARSTELL_ADMIN_BIN), args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    // karstell-admin run to its end, with the time it took.
    test::ToolRun admin(QStringList args, qint64* ms = nullptr) {
        QElapsedTimer timer;
        timer.start();
        test::ToolRun run = test::runAdmin(dir.path(), std::move(args));
        if (ms) *ms = timer.elapsed();
        return run;
    }
    // "status" answered in time; the running job (empty when none).
    QJsonObject runningJob() {
        qint64 ms = 0;
        const test::ToolRun run = admin({"--json", "status"}, &ms);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_LT(ms, kAnswerMs) << "status took " << ms << " ms";
        slowestStatusMs = std::max(slowestStatusMs, ms);
        return jsonOf(run.out).value("job").toObject();
    }
    // Waits until the job runs and has done some days.
    bool waitForJob(const QString& command, QProcess& process) {
        for (int i = 0; i < 300 && process.state() != QProcess::NotRunning; ++i) {
            const QJsonObject job = runningJob();
            if (job.value("command").toString() == command && job.value("percent").toInt() >= 1) return true;
            QThread::msleep(20);
        }
        return false;
    }
    // While the job runs: quick commands are answered, a second job is busy.
    void expectServedBeside(const QString& command, const QString& title) {
        const QJsonObject job = runningJob();
        EXPECT_EQ(job.value("command").toString(), command);
        EXPECT_EQ(job.value("title").toString(), title);
        EXPECT_EQ(job.value("plant").toString(), "@_ANL1");
        qint64 ms = 0;
        const test::ToolRun log = admin({"log", "-n", "3"}, &ms);
        EXPECT_EQ(log.exitCode, 0) << log.err.toStdString();
        EXPECT_LT(ms, kAnswerMs);

        const QString target = dir.path() + "/zweite";
        QDir().mkpath(target);
        const QStringList second = {"backup",     "1",     "--from", "01.01.2020", "--to",
                                    "31.12.2020", "--dir", target,   "--yes"};
        const test::ToolRun busy = admin(second, &ms);
        EXPECT_EQ(busy.exitCode, 1);
        EXPECT_LT(ms, kAnswerMs);
        EXPECT_TRUE(busy.err.contains("Datenverwaltung ist bereits aktiv")) << busy.err.toStdString();
        EXPECT_TRUE(busy.err.contains("Es läuft : " + title + " (" + command + "), @_ANL1, "))
            << busy.err.toStdString();
        const test::ToolRun busyJson = admin(QStringList{"--json"} + second);
        EXPECT_EQ(busyJson.exitCode, 1);
        const QJsonObject reply = jsonOf(busyJson.out);
        EXPECT_EQ(reply.value("busy").toObject().value("command").toString(), command);
        EXPECT_GE(reply.value("busy").toObject().value("percent").toInt(-1), 0);
        EXPECT_TRUE(QDir(target).isEmpty());
    }
    static void report(const char* what, const ReadingStation& station, qint64 slowestStatusMs) {
        std::cout << "[ measured ] " << what << ": " << station.replies() << " DR replies, slowest "
                  << station.slowestMs() << " ms; slowest status " << slowestStatusMs << " ms\n";
    }

    QTemporaryDir dir;
    test::ServerProcess server{dir.path()};
    qint64 slowestStatusMs = 0;
};

TEST_F(JobsE2E, ARecalculationOverDecadesRunsWhileEveryoneElseIsServed) {
    ReadingStation station(server.port());
    QProcess recalc;
    startAdmin(recalc, {"recalc", "1", "--from", kFrom, "--to", kTo, "--all", "--yes"});
    ASSERT_TRUE(waitForJob("recalc", recalc)) << recalc.readAllStandardError().toStdString();
    expectServedBeside("recalc", "Neuberechnung");
    // Status again and again until the run ends: every one answered in time.
    int statusWhileRunning = 0;
    while (recalc.state() != QProcess::NotRunning && statusWhileRunning < 500) {
        runningJob();
        ++statusWhileRunning;
    }
    ASSERT_TRUE(recalc.waitForFinished(180000));
    station.finish();

    EXPECT_EQ(recalc.exitCode(), 0) << recalc.readAllStandardError().toStdString();
    const QJsonObject result = jsonOf(QString::fromUtf8(recalc.readAllStandardOutput()));
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("daysWritten").toInt(), kDays);
    EXPECT_GT(result.value("valuesChanged").toInt(), 0);
    EXPECT_EQ(
        server.countLines("Verwaltungskommando recalc beendet : ausgeführt (daysWritten=" + QString::number(kDays)), 1);
    EXPECT_TRUE(runningJob().isEmpty());

    EXPECT_EQ(station.error(), "");
    EXPECT_GT(station.replies(), 0);
    EXPECT_LT(station.slowestMs(), kAnswerMs);
    report("recalc", station, slowestStatusMs);
    // The chain was computed on every day: value 40 is value 1 plus 78.
    client::Connection c = test::connectTo(server);
    const auto day = test::readDay(c, "@_ANL1", "15.06.1999");
    ASSERT_TRUE(day);
    EXPECT_NEAR((*day)[40], (*day)[1] + 78, 1e-6);
}

TEST_F(JobsE2E, ARestoreRunsWhileEveryoneElseIsServed) {
    const QString target = dir.path() + "/sicherung";
    QDir().mkpath(target);
    const test::ToolRun backup = admin({"backup", "1", "--from", kFrom, "--to", kTo, "--dir", target, "--yes"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QStringList files = QDir(target).entryList({"PDATA32_*.TGB"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);

    ReadingStation station(server.port());
    QProcess restore;
    startAdmin(restore, {"restore", "1", "--file", target + "/" + files.at(0), "--from", kFrom, "--to", kTo, "--yes"});
    ASSERT_TRUE(waitForJob("restore", restore)) << restore.readAllStandardError().toStdString();
    expectServedBeside("restore", "Rücksicherung");
    ASSERT_TRUE(restore.waitForFinished(180000));
    station.finish();

    EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
    const QJsonObject result = jsonOf(QString::fromUtf8(restore.readAllStandardOutput()));
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("records").toInt(), kDays);
    EXPECT_EQ(station.error(), "");
    EXPECT_LT(station.slowestMs(), kAnswerMs);
    report("restore", station, slowestStatusMs);
}

TEST_F(JobsE2E, AStopSignalDuringARunEndsTheServerAfterTheCurrentDay) {
    QProcess recalc;
    startAdmin(recalc, {"recalc", "1", "--from", kFrom, "--to", kTo, "--all", "--yes"});
    ASSERT_TRUE(waitForJob("recalc", recalc)) << recalc.readAllStandardError().toStdString();
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(30000));
    EXPECT_EQ(server.exitCode(), 0);
    ASSERT_TRUE(recalc.waitForFinished(10000));

    // The run's own answer: stopped, with the days it did.
    EXPECT_EQ(recalc.exitCode(), 1);
    const QJsonObject result = jsonOf(QString::fromUtf8(recalc.readAllStandardOutput()));
    EXPECT_EQ(result.value("error").toString(), "Abgebrochen : der Server wird beendet.");
    const int done = result.value("daysWritten").toInt();
    EXPECT_GT(done, 0);
    EXPECT_LT(done, kDays);
    // The log has the partial result before the end of the program.
    const QStringList& lines = server.lines();
    const qsizetype stopped =
        lines.indexOf(QRegularExpression(".*Neuberechnung abgebrochen \\(Server wird beendet\\).*"));
    const qsizetype ended = lines.indexOf(QRegularExpression(
        ".*Verwaltungskommando recalc beendet : Abgebrochen : der Server wird beendet\\. \\(daysWritten=" +
        QString::number(done) + ".*"));
    const qsizetype closed = lines.indexOf(QRegularExpression(".*Programm wird beendet\\..*"));
    ASSERT_GE(stopped, 0);
    ASSERT_GE(ended, 0) << lines.join('\n').toStdString();
    EXPECT_GT(closed, ended);
}

}  // namespace
}  // namespace karstell
