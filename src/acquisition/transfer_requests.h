// "DE" and "DK": a workstation asks for process data (kind 1, from the online process-data
// system through the bridge) or channel data (kind 2, from the channel-data program) from
// a day on. The server fetches nothing itself: it writes a one-line request file
// ($OPTRIX_HOLEN into every online directory, $KANALDATEN_HOLEN into the channel-data
// program directory), answers at once, and takes the delivery in later through the online
// poll or the automatic import.
//
// This is the acquisition's side; the protocol side (net/transfer_commands) checks the
// request and answers, and the application connects the two.
#pragma once

#include <string>

namespace karstell {

class Acquisition;
class ServerContext;

inline constexpr int kProcessDataRequest = 1;
inline constexpr int kChannelDataRequest = 2;
inline constexpr char kProcessDataRequestFile[] = "$OPTRIX_HOLEN";
inline constexpr char kChannelDataRequestFile[] = "$KANALDATEN_HOLEN";

// Writes the request files, logs, and arms the notice or the import. `date` is the
// request's date field as received (at most 10 bytes), passed on unchanged. True on
// success.
bool passOnTransferRequest(ServerContext& ctx, Acquisition& acquisition, const std::string& date, int kind);

}  // namespace karstell
