// What every handler works with: configuration, log, clock, operator UI and the
// process-wide flags and tables. ServerApp owns one; tests build their own around a
// temporary directory, a ManualClock and a ScriptedUi. There is no global state.
#pragma once

#include "app/server_config.h"
#include "app/server_log.h"
#include "base/clock.h"
#include "base/operator_ui.h"
#include "plants/plant_table.h"
#include "dialogs/user_tables.h"
#include "diary/parameter_table.h"

#include <functional>

namespace karstell {

struct ServerFlags {
    bool serverBusy = false;       // set by client data commands and the day change
    bool dataManagement = false;   // set by plant maintenance, import and backup dialogs
    bool lockCheckEnabled = true;  // Schreiben refuses locked days while set
    bool closeAllowed = true;      // see the close request
    bool serverStarted = false;
    bool pumpStation = false;      // on only while a pumping station is being created
};

class ServerContext {
public:
    ServerContext(ServerConfig& config, ServerLog& log, Clock& clock, OperatorUi& ui)
        : config(config), log(log), clock(clock), ui(ui) {}
    ServerContext(const ServerContext&) = delete;
    ServerContext& operator=(const ServerContext&) = delete;

    ServerConfig& config;
    ServerLog& log;
    Clock& clock;
    OperatorUi& ui;
    ServerFlags flags;
    ParameterTable params;  // definitions of the plant loaded last (Init_Names)
    PlantTable plants;      // the plant list (LoadPlantList)
    UserStore users;        // users and rights (USER.TGB, RECHTE.TGB)
    // The main window's progress bar and plant label (percent 0..100; a negative percent
    // hides both). Unset headless and in tests.
    std::function<void(int percent, const QString& label)> showProgress;

    void progress(int percent, const QString& label = QString()) {
        if (showProgress) showProgress(percent, label);
    }

    // The workstation side as the other subsystems see it (set by the transport; unset in
    // tests that run without one).
    std::function<int()> clientCount;
    // Pushes a message to the workstations: kind 0 text, 2 "USER", 3 "DATE" go to every
    // connection (`plant` is ignored). Kind 1 ("AKTU") needs the day and goes through
    // sendRecordNotice; passed here it reaches nobody and is logged. Texts longer than 907
    // bytes (Windows-1252) are refused with a log line.
    std::function<void(const QString& text, int kind, int plant)> sendBroadcast;
    // Kind 1 ("AKTU"): new values in a plant's day record. Reaches the connections whose
    // last plant is "@_ANL<plant>" and whose last day is `day` (whole days), i.e. those that
    // show the record just written. Callers pass the date of the record they wrote.
    std::function<void(const QString& text, int plant, TDateTime day)> sendRecordNotice;

    int connectedClients() const { return clientCount ? clientCount() : 0; }
    // Lets queued events (client requests, timers) run in the middle of a long loop.
    void processPendingEvents();
    // How many long loops are letting events run right now (a close must wait for them).
    int pendingEventsDepth = 0;
    bool insideLongOperation() const { return pendingEventsDepth > 0; }
};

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
