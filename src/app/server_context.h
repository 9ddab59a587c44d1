// What every handler works with: configuration, log, clock, operator UI and the
// process-wide flags and tables. ServerApp owns one; tests build their own around a
// temporary directory, a ManualClock and a ScriptedUi. There is no global state.
#pragma once

#include "app/server_config.h"
#include "app/server_log.h"
#include "base/clock.h"
#include "base/operator_ui.h"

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
    // The main window's progress bar and plant label (percent 0..100; a negative percent
    // hides both). Unset headless and in tests.
    std::function<void(int percent, const QString& label)> showProgress;

    void progress(int percent, const QString& label = QString()) {
        if (showProgress) showProgress(percent, label);
    }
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
