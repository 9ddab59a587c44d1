// The operator runs of the process (backup, restore, recalculation, import, ...) as jobs of
// the event loop, one at a time.
//
// Whoever receives the request (the administration channel's read slot) only submits the
// job and returns; the job starts later from the loop through a queued call, never inside
// the delivery that asked for it. While it runs it lets events through between two days
// (LongJob), so the workstations, the timers and the administration channel go on being
// served; a second job asked for meanwhile is refused at once (busy()), never queued
// behind the first.
//
// The slot is shared with the dialogs: a job that holds the data-management flag takes it
// when it is submitted, and a dialog that holds the flag makes busy() true. A job never
// starts while another long loop lets events through (ServerContext::pendingEventsDepth):
// its start waits until that loop has returned to the event loop.
//
// The runner must not outlive the context it was made with.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace karstell {

class ServerContext;

class JobRunner : public QObject {
    Q_OBJECT
public:
    struct Job {
        QString command;  // the job's name in replies and the log ("recalc")
        QString title;    // its name for people ("Neuberechnung")
        // Held from submission to the end: the online acquisition, the day change and the
        // dialogs keep away from the diaries meanwhile.
        bool holdsDataManagement = true;
        std::function<void()> work;
    };

    // How long a start waits before it looks again whether the other long loop is done.
    static constexpr int kDeferredStartMs = 10;

    explicit JobRunner(ServerContext& ctx, QObject* parent = nullptr);
    // A job still queued is dropped without being run and without touching the context
    // (the context may be gone already at the end of the process).
    ~JobRunner() override;

    // True while a job is queued or running, or (for a job that holds the data-management
    // flag) while a dialog or another run holds the flag: the job is refused then.
    bool busy(bool holdsDataManagement = true) const;
    // Queues the job; it starts from the event loop. False, and nothing queued, while busy().
    bool submit(Job job);
    // True between a job's start and its end.
    bool running() const { return running_; }

private:
    void startQueued();

    ServerContext& ctx_;
    std::optional<Job> queued_;
    bool running_ = false;
};

}  // namespace karstell
