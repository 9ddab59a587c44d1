#include "base/job_runner.h"

#include "base/server_context.h"

#include <QTimer>

namespace karstell {

JobRunner::JobRunner(ServerContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

JobRunner::~JobRunner() = default;

bool JobRunner::busy(bool holdsDataManagement) const {
    return queued_.has_value() || running_ || (holdsDataManagement && ctx_.flags.dataManagement);
}

bool JobRunner::submit(Job job) {
    if (busy(job.holdsDataManagement) || !job.work) return false;
    JobState& state = ctx_.job;
    state.command = job.command;
    state.title = job.title;
    state.started = false;
    // Taken now, not at the start: between the two a dialog must not begin its own run.
    if (job.holdsDataManagement) ctx_.flags.dataManagement = true;
    queued_ = std::move(job);
    QMetaObject::invokeMethod(this, &JobRunner::startQueued, Qt::QueuedConnection);
    return true;
}

void JobRunner::startQueued() {
    if (!queued_ || running_) return;
    if (ctx_.pendingEventsDepth > 0) {
        // Another long loop (the day change, an online backlog) lets events through and this
        // call came from its pass: a job started here would run inside that loop and stop
        // it until the job's end. Wait until the loop is back at the top.
        QTimer::singleShot(kDeferredStartMs, this, &JobRunner::startQueued);
        return;
    }
    Job job = std::move(*queued_);
    queued_.reset();
    running_ = true;
    ctx_.job.started = true;
    try {
        job.work();
    } catch (...) {
        ctx_.log.LogLine(QStringLiteral("Fehler im Verwaltungskommando ") + job.command + QStringLiteral(" !"));
    }
    running_ = false;
    if (job.holdsDataManagement) ctx_.flags.dataManagement = false;
    ctx_.job = JobState{};
}

}  // namespace karstell
