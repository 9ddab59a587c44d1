// What every handler works with: configuration, log, clock, operator UI, the process-wide
// flags, the progress display, the event pump, the workstations and the read handles of
// the diaries. ServerApp owns one;
// tests build their own around a temporary directory, a ManualClock and a ScriptedUi. The
// tables of the process (parameter definitions, plant list, users) are not part of it: they
// are handed to the code that uses them. There is no global state.
#pragma once

#include "base/clock.h"
#include "base/operator_ui.h"
#include "base/read_handle_cache.h"
#include "base/server_config.h"
#include "base/server_log.h"
#include "base/tdatetime.h"

#include <functional>

namespace karstell {

// The connected workstations as the subsystems below the transport see them.
class Workstations {
public:
    virtual ~Workstations() = default;
    virtual int count() const = 0;
    // Pushes a message to every connection: kind 0 text, 2 "USER", 3 "DATE". Kind 1
    // ("AKTU") needs the day and goes through recordNotice; passed here it reaches nobody
    // and is logged. Texts longer than 907 bytes (Windows-1252) are refused with a log line.
    virtual void broadcast(const QString& text, int kind) = 0;
    // Kind 1 ("AKTU"): new values in a plant's day record. Reaches the connections whose
    // last plant is "@_ANL<plant>" and whose last day is `day` (whole days), i.e. those that
    // show the record just written. Callers pass the date of the record they wrote.
    virtual void recordNotice(const QString& text, int plant, TDateTime day) = 0;
};

struct ServerFlags {
    bool serverBusy = false;       // set by client data commands and the day change
    bool dataManagement = false;   // set by plant maintenance, import and backup dialogs
    bool lockCheckEnabled = true;  // Schreiben refuses locked days while set
    bool closeAllowed = true;      // see the close request
    bool serverStarted = false;
    // A close (operator or stop signal) waits for a long run that lets events through;
    // runs that can stop between two days (LongJob) end after the current day.
    bool closePending = false;
};

// The operator run that holds the process's one job slot (base/job_runner.h), and the
// progress the LongJob at work reports (also that of a dialog's run, which holds the slot
// through the data-management flag alone).
struct JobState {
    QString command;  // the job queued or running ("recalc"); empty while there is none
    QString title;    // its name for people ("Neuberechnung")
    bool started = false;
    int percent = -1;  // last progress of the LongJob at work; -1 while none runs
    QString label;     // that LongJob's label (the plant directory)
    bool active() const { return !command.isEmpty(); }
};

// What changes while the server runs, as opposed to the configuration read at start.
struct RunState {
    // Online acquisition for the whole server: switched off for the run by unusable
    // directories or a failed request list, on again with the "Online-Daten" button.
    bool onlineAcquisition = true;
    // Why it is off (the log line that switched it off); empty while it is on.
    QString acquisitionOffReason;
    TDateTime serverDate = 0.0;  // today at start; moved on by the day change

    void switchAcquisitionOff(const QString& reason) {
        onlineAcquisition = false;
        acquisitionOffReason = reason;
    }
    void switchAcquisitionOn() {
        onlineAcquisition = true;
        acquisitionOffReason.clear();
    }
};

class ServerContext {
public:
    ServerContext(ServerConfig& config, ServerLog& log, Clock& clock, OperatorUi& ui)
        : config(config), log(log), clock(clock), ui(ui), flags(own_.flags), run(own_.run),
          readHandles(own_.readHandles), pendingEventsDepth(own_.pendingEventsDepth), job(own_.job) {}
    // A context for one operator's run (an administration command): its own questions,
    // everything else the server's: configuration, log, clock, run state, workstations, read
    // handles, the job slot and the very flags, so that the run holds the real
    // data-management flag and sees a close request.
    ServerContext(ServerContext& server, OperatorUi& ui)
        : config(server.config), log(server.log), clock(server.clock), ui(ui), flags(server.flags), run(server.run),
          showProgress(server.showProgress), workstations(server.workstations), readHandles(server.readHandles),
          pendingEventsDepth(server.pendingEventsDepth), job(server.job) {}
    ServerContext(const ServerContext&) = delete;
    ServerContext& operator=(const ServerContext&) = delete;

    ServerConfig& config;
    ServerLog& log;
    Clock& clock;
    OperatorUi& ui;
    ServerFlags& flags;
    RunState& run;
    // The main window's progress bar and plant label (percent 0..100; a negative percent
    // hides both). Unset headless and in tests.
    std::function<void(int percent, const QString& label)> showProgress;

    void progress(int percent, const QString& label = QString()) {
        if (showProgress) showProgress(percent, label);
    }

    // Set by the transport while it runs; unset in tests that run without one.
    Workstations* workstations = nullptr;

    // The diaries' read-only descriptors kept between the workstations' reads, one per
    // plant number. Whoever replaces a diary (a new file renamed over it) or reloads the
    // plant list drops them; a replacement by another program is found by the check of
    // every use.
    ReadHandleCache& readHandles;

    int connectedClients() const { return workstations ? workstations->count() : 0; }
    void sendBroadcast(const QString& text, int kind) {
        if (workstations) workstations->broadcast(text, kind);
    }
    void sendRecordNotice(const QString& text, int plant, TDateTime day) {
        if (workstations) workstations->recordNotice(text, plant, day);
    }
    // Lets queued events (client requests, timers) run in the middle of a long loop.
    void processPendingEvents();
    // How many long loops are letting events run right now: no job starts while one does.
    int& pendingEventsDepth;
    // The job slot: which operator run holds it and how far it is.
    JobState& job;
    // A close must wait: a long loop lets events run, or a job is queued or running.
    bool insideLongOperation() const { return pendingEventsDepth > 0 || job.active(); }

private:
    // What the contexts of one operator's run share with the server's.
    struct Shared {
        ServerFlags flags;
        RunState run;
        ReadHandleCache readHandles;
        int pendingEventsDepth = 0;
        JobState job;
    };
    Shared own_;
};

// The refusal of an operation that needs the diaries to itself while another one (a dialog
// or an administration command) holds the data-management flag.
inline const QString kDataManagementActive = QStringLiteral("Datenverwaltung ist bereits aktiv !");

// Sets the flag for the lifetime of the guard and restores the previous value.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = previous_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool previous_;
};

}  // namespace karstell
