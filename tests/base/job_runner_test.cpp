// The job slot: jobs start from the event loop, one at a time, never inside another long
// loop, and events keep flowing (exactly once each) while a job lets them through.
#include "base/job_runner.h"

#include "base/long_job.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace karstell {
namespace {

// Runs the event loop until `done` or the time is up.
template <class Done>
bool spinUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(JobRunner, AJobStartsFromTheLoopAndHoldsTheSlotFromItsSubmission) {
    test::TestEnv env;
    JobRunner runner(env.ctx);
    std::vector<QString> order;
    ASSERT_TRUE(runner.submit({"recalc", "Neuberechnung", true, [&] {
                                   order.push_back("job");
                                   EXPECT_TRUE(runner.running());
                                   EXPECT_TRUE(env.ctx.job.started);
                                   EXPECT_TRUE(env.ctx.flags.dataManagement);
                               }}));
    order.push_back("submitted");
    // Queued, not run inside the call that asked for it; the slot is taken already, so
    // neither a second job nor a dialog (the flag) starts meanwhile.
    EXPECT_TRUE(env.ctx.flags.dataManagement);
    EXPECT_TRUE(env.ctx.insideLongOperation());
    EXPECT_EQ(env.ctx.job.command, "recalc");
    EXPECT_FALSE(env.ctx.job.started);
    EXPECT_TRUE(runner.busy());
    EXPECT_FALSE(runner.submit({"backup", "Sicherung", true, [&] { order.push_back("second"); }}));
    EXPECT_FALSE(runner.submit({"acquisition-restart", "Online", false, [&] { order.push_back("second"); }}));

    ASSERT_TRUE(spinUntil([&] { return !runner.busy(); }));
    EXPECT_EQ(order, (std::vector<QString>{"submitted", "job"}));
    EXPECT_FALSE(env.ctx.flags.dataManagement);
    EXPECT_FALSE(env.ctx.job.active());
    EXPECT_FALSE(env.ctx.insideLongOperation());
}

TEST(JobRunner, TheDataManagementFlagOfADialogKeepsDataJobsOut) {
    test::TestEnv env;
    JobRunner runner(env.ctx);
    env.ctx.flags.dataManagement = true;  // as an open backup dialog holds it
    bool ran = false;
    EXPECT_FALSE(runner.submit({"restore", "Rücksicherung", true, [&] { ran = true; }}));
    // A job that leaves the diaries alone is not kept out by it.
    EXPECT_TRUE(runner.submit({"acquisition-restart", "Online", false, [&] { ran = true; }}));
    ASSERT_TRUE(spinUntil([&] { return ran; }));
    EXPECT_TRUE(env.ctx.flags.dataManagement);  // still the dialog's
}

TEST(JobRunner, AJobNeverStartsWhileAnotherLongLoopLetsEventsThrough) {
    test::TestEnv env;
    JobRunner runner(env.ctx);
    std::vector<QString> order;
    // A timer handler that lets events through for a while, as the day change does; the
    // job is asked for from inside its first pass.
    QTimer::singleShot(0, [&] {
        order.push_back("loop begins");
        EXPECT_TRUE(runner.submit({"recalc", "Neuberechnung", true, [&] { order.push_back("job"); }}));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200) env.ctx.processPendingEvents();
        order.push_back("loop ends");
    });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<QString>{"loop begins", "loop ends", "job"}));
}

TEST(JobRunner, AThrowingJobIsLoggedAndFreesTheSlot) {
    test::TestEnv env;
    JobRunner runner(env.ctx);
    ASSERT_TRUE(runner.submit({"import", "Import", true, [] { throw std::runtime_error("kaputt"); }}));
    ASSERT_TRUE(spinUntil([&] { return !runner.busy(); }));
    EXPECT_TRUE(env.log.contains("Fehler im Verwaltungskommando import !"));
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

// Descriptors that become ready in the same pass while the job lets events through between
// its days: each readiness is delivered once, and nothing is delivered twice after the
// nested passes (a second delivery of a listening socket would block in accept()).
TEST(JobRunner, DescriptorsReadyInTheSamePassAreDeliveredExactlyOnceWhileAJobRuns) {
    test::TestEnv env;
    JobRunner runner(env.ctx);

    // Two socket pairs: the job writes one byte into each, so both are ready at once.
    struct Pair {
        int fds[2] = {-1, -1};
        std::unique_ptr<QSocketNotifier> notifier;
        int deliveries = 0;
        int emptyDeliveries = 0;  // delivered with nothing to read
    };
    std::array<Pair, 2> pairs;
    for (Pair& p : pairs) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, p.fds), 0);
        p.notifier = std::make_unique<QSocketNotifier>(p.fds[0], QSocketNotifier::Read);
        QObject::connect(p.notifier.get(), &QSocketNotifier::activated, [&p] {
            ++p.deliveries;
            char buf[16];
            if (::read(p.fds[0], buf, sizeof buf) <= 0) ++p.emptyDeliveries;
        });
    }
    // And a listening socket two clients connect to in the same pass.
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(env.dir() + "jobs.sock"));
    int accepted = 0;
    int newConnectionSignals = 0;
    QObject::connect(&listener, &QLocalServer::newConnection, [&] {
        ++newConnectionSignals;
        while (QLocalSocket* s = listener.nextPendingConnection()) {
            ++accepted;
            s->deleteLater();
        }
    });
    QLocalSocket clients[2];

    int days = 0;
    ASSERT_TRUE(runner.submit({"recalc", "Neuberechnung", true, [&] {
                                   LongJob job(env.ctx, {});
                                   for (Pair& p : pairs) ASSERT_EQ(::write(p.fds[1], "x", 1), 1);
                                   for (QLocalSocket& c : clients) c.connectToServer(listener.fullServerName());
                                   for (days = 1; days <= 50; ++days) job.step(days, 50);
                               }}));
    ASSERT_TRUE(spinUntil([&] { return !runner.busy(); }));
    // The outer loop runs on after the job: nothing is delivered again.
    spinUntil([] { return false; }, 200);

    EXPECT_EQ(days, 51);
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.deliveries, 1);
        EXPECT_EQ(p.emptyDeliveries, 0);
    }
    EXPECT_EQ(accepted, 2);
    EXPECT_GE(newConnectionSignals, 1);
    for (Pair& p : pairs) {
        p.notifier.reset();
        ::close(p.fds[0]);
        ::close(p.fds[1]);
    }
}

}  // namespace
}  // namespace karstell
