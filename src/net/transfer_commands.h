// "DE" and "DK": a workstation asks for process data ("DE") or channel data ("DK") from a
// day on. The protocol side checks the date (it goes into the companion programs' request
// files as it stands, so it must be a real day "dd.mm.yyyy"), hands the request to the
// acquisition through `passOn` and answers at once.
//
// The reply is a bare header: plant empty, today's date, the request's command, status
// "OK"/"OK" or "NO"/"Kein Online-Verz." (for every failure of both kinds). Whether a login is
// needed is decided by the dispatcher before the handler runs.
#pragma once

#include <functional>
#include <string>

namespace karstell {

class Dispatcher;
class ServerContext;
struct Request;

// Passes a request on (the date field as received, at most 10 bytes); true on success.
using TransferRequestHandler = std::function<bool(const std::string& date)>;

// The command handler: the date check, `passOn`, then the reply on the same connection.
void Init_OPTRIX_DDE_Transfer(ServerContext& ctx, const TransferRequestHandler& passOn, const Request& request);

// Installs "DE" and "DK" with their handlers (which have to outlive the dispatcher).
void registerTransferRequests(Dispatcher& dispatcher, TransferRequestHandler processData,
                              TransferRequestHandler channelData);

}  // namespace karstell
