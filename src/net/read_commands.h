// The reading commands of the workstations: day records ("DR", "HR"), a month of day
// records ("RX"), the date range of a diary ("DI"), report files ("R..") and the plants'
// configuration files ("C..", config_commands.h). Each request gets one reply, except the
// failures documented per command that only log.
#pragma once

namespace karstell {

class Dispatcher;
class ServerContext;
struct Request;

void TagesdatenSenden(ServerContext& ctx, const Request& request);
void MonatsdatenSenden(ServerContext& ctx, const Request& request);
void CheckData(ServerContext& ctx, const Request& request);
void Bericht_Lesen(ServerContext& ctx, const Request& request);

// Installs "DR", "HR", "RX", "R*", "DI" and "C*".
void registerReadingCommands(Dispatcher& dispatcher);

}  // namespace karstell
