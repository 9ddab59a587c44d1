// The automatic import: after a workstation asked for channel data ("DK"), TimerImport
// looks every 10 s for AUTO_IMPORT.TXT in the channel-data program directory; when it is
// there it is loaded (TAB separated, header row of value indexes, date column), imported
// into the base plant "@_ANL1" with formulas, and deleted. A header that is not all whole
// numbers abandons the import and leaves the file.
//
// Timer contract: TimerImportTimer() returns whether TimerImport is to keep running.
// requestChannelData() arms the cycle; the caller starts the timer.
#pragma once

#include "acquisition/import_engine.h"

#include <QString>

namespace karstell {

class ParameterTable;
class ServerContext;

class AutoImport {
public:
    static constexpr char kFileName[] = "AUTO_IMPORT.TXT";
    static constexpr char kTargetPlant[] = "@_ANL1";

    AutoImport(ServerContext& ctx, ParameterTable& params);
    AutoImport(const AutoImport&) = delete;
    AutoImport& operator=(const AutoImport&) = delete;

    bool TimerImportTimer();

    // A channel-data request was passed on: the next AUTO_IMPORT.TXT is imported.
    void requestChannelData();
    bool requestPending() const { return pending_; }
    // Manual actions of the import dialog withdraw a pending request.
    void clearRequest() { pending_ = false; }

    // "Import einmal freischalten": the next automatic import logs every stored value.
    bool importOnce() const { return importOnce_; }
    void Importeinmalfreischalten1Click() { importOnce_ = !importOnce_; }

    ImportEngine& engine() { return engine_; }

private:
    ServerContext& ctx_;
    ParameterTable& params_;
    ImportEngine engine_;
    bool pending_ = false;
    bool importOnce_ = false;
    unsigned requestSerial_ = 0;
};

}  // namespace karstell
