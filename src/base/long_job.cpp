/*
 * Ties the shared server flags to the run's lifetime: the constructor saves their previous values
 * before setting them, and the destructor puts those values back, so a run nested in another
 * leaves the outer run's flags set, then clears the progress shown.
 */
#include "base/long_job.h"

#include <algorithm>

namespace karstell {

LongJob::LongJob(ServerContext& ctx, Options options, Progress progress)
    : ctx_(ctx), options_(std::move(options)), progress_(std::move(progress)),
      previousDataManagement_(ctx.flags.dataManagement), previousBusy_(ctx.flags.serverBusy) {
    if (options_.dataManagement) ctx_.flags.dataManagement = true;
    if (options_.serverBusy) ctx_.flags.serverBusy = true;
    report(0);
}

LongJob::~LongJob() {
    ctx_.flags.dataManagement = previousDataManagement_;
    ctx_.flags.serverBusy = previousBusy_;
    ctx_.job.percent = -1;
    ctx_.job.label.clear();
    ctx_.progress(-1);
}

void LongJob::report(int percent) {
    // Unchanged percentages are not reported again; lastPercent_ starts at -1 so the first report
    // of 0 goes through.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    // What a "busy" answer tells about the run that holds the slot.
    ctx_.job.percent = percent;
    ctx_.job.label = options_.label;
    ctx_.progress(percent, options_.label);
    if (progress_) progress_(percent);
}

bool LongJob::step(qint64 done, qint64 total) {
    int percent = 100;
    // done=1 of total=3 reports 33; a done beyond total is clamped to 100.
    if (total > 0) percent = static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100));
    report(percent);
    ctx_.processPendingEvents();
    return !shouldStop();
}

bool LongJob::shouldStop() const { return cancelled_ || ctx_.flags.closePending; }

}  // namespace karstell
