// Everything online acquisition and automatic import keep for the whole run, in one
// object that ServerApp owns: the online poll and the automatic import with its engine.
// The timers stay with ServerApp; startImportTimer is how a channel-data request arms
// TimerImport.
#pragma once

#include "acquisition/auto_import.h"
#include "acquisition/online_acquisition.h"

#include <functional>

namespace karstell {

class ParameterTable;
class ServerContext;

class Acquisition {
public:
    Acquisition(ServerContext& ctx, ParameterTable& params) : online(ctx, params), autoImport(ctx, params) {}
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    OnlineAcquisition online;
    AutoImport autoImport;
    // Starts TimerImport (unset in tests that run without timers).
    std::function<void()> startImportTimer;
};

}  // namespace karstell
