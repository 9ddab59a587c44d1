/*
 * Tests LongJob, a scope object that sets the context's busy flags while it lives and restores the
 * earlier values when it ends. Its step call reports progress through the given callback and the
 * context's showProgress, lets pending events run, and returns false once the job is cancelled or
 * a close is pending.
 */
#include "base/long_job.h"
#include "support/test_env.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(LongJob, SetsTheFlagsForItsLifetimeAndReportsProgressOncePerPercent) {
    test::TestEnv env;
    env.ctx.flags.serverBusy = false;
    std::vector<int> shown;
    env.ctx.showProgress = [&](int percent, const QString&) { shown.push_back(percent); };
    std::vector<int> reported;
    {
        LongJob job(env.ctx, {.dataManagement = true, .serverBusy = true, .label = QStringLiteral("x")},
                    [&](int p) { reported.push_back(p); });
        EXPECT_TRUE(env.ctx.flags.dataManagement);
        EXPECT_TRUE(env.ctx.flags.serverBusy);
        for (int day = 1; day <= 400; ++day) EXPECT_TRUE(job.step(day, 400));
    }
    EXPECT_FALSE(env.ctx.flags.dataManagement);
    EXPECT_FALSE(env.ctx.flags.serverBusy);
    // The 400 steps collapse to 101 reports because a percent already reported is not reported
    // again.
    ASSERT_EQ(reported.size(), 101u);  // 0 .. 100, each once
    EXPECT_EQ(reported.front(), 0);
    EXPECT_EQ(reported.back(), 100);
    EXPECT_EQ(shown.back(), -1);  // the main window's bar is hidden at the end
}

TEST(LongJob, NestedJobsRestoreTheOuterFlags) {
    test::TestEnv env;
    LongJob outer(env.ctx, {});
    { LongJob inner(env.ctx, {.serverBusy = true}); }
    EXPECT_TRUE(env.ctx.flags.dataManagement);
    EXPECT_FALSE(env.ctx.flags.serverBusy);
}

TEST(LongJob, LetsEventsThroughAndStopsOnCancelOrWaitingClose) {
    test::TestEnv env;
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    LongJob job(env.ctx, {});
    EXPECT_TRUE(job.step(1, 3));
    EXPECT_TRUE(timerRan);

    QTimer::singleShot(0, [&] { env.ctx.flags.closePending = true; });
    // A close flagged while step runs events makes that same step return false and records the
    // close as the cause; clearing the flag lets stepping resume.
    EXPECT_FALSE(job.step(2, 3));  // the close arrived while events ran
    EXPECT_TRUE(job.stoppedByClose());
    env.ctx.flags.closePending = false;
    EXPECT_TRUE(job.step(2, 3));
    // Cancel also makes step return false, but stoppedByClose then reads false, so callers can
    // tell the two stops apart.
    job.cancel();
    EXPECT_FALSE(job.step(3, 3));
    EXPECT_FALSE(job.stoppedByClose());
}

}  // namespace
}  // namespace karstell
