// A run that works through a period day by day and lets queued events (client requests,
// timers) through between two days: recalculation, locking, backup, restore, import.
// While it lives it sets the data-management flag (the online acquisition and the day
// change wait) and, when asked, the busy flag; it reports progress to the main window and
// to the caller's own progress callback; and it tells the run whether to go on, in one
// place: a run stops after the current day when it is cancelled or when the server is
// asked to close (the close waits for it, see ServerFlags::closePending).
#pragma once

#include "base/server_context.h"

#include <QString>

#include <functional>

namespace karstell {

class LongJob {
public:
    struct Options {
        bool dataManagement = true;
        bool serverBusy = false;
        QString label = QString();  // shown beside the main window's progress bar
    };
    using Progress = std::function<void(int percent)>;

    LongJob(ServerContext& ctx, Options options, Progress progress = {});
    ~LongJob();
    LongJob(const LongJob&) = delete;
    LongJob& operator=(const LongJob&) = delete;

    // Reports `done` of `total` steps, lets pending events run, and returns whether the
    // run goes on. A total of 0 or less reports 100 %.
    bool step(qint64 done, qint64 total);
    // Whether the run should stop (cancelled, or a close is waiting), without letting
    // events run.
    bool shouldStop() const;
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // True when the run stopped because the server is closing.
    bool stoppedByClose() const { return ctx_.flags.closePending; }
    int lastPercent() const { return lastPercent_; }

private:
    void report(int percent);

    ServerContext& ctx_;
    Options options_;
    Progress progress_;
    bool previousDataManagement_;
    bool previousBusy_;
    bool cancelled_ = false;
    int lastPercent_ = -1;
};

}  // namespace karstell
