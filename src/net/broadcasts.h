// Frames the server pushes on its own (command "XX"): operator broadcasts, the notices
// before maintenance and shutdown, the "refresh" hints (online values, rights, date) and
// the change notice a workstation gets when another one wrote the day it shows.
//
// A pushed frame: plant "@_ANL0", today's date, command "XX", status "OK", the kind's name
// in the name field, the text (Windows-1252, at most 907 bytes) as data with its byte sum.
// Workstations read it between the replies to their own requests.
#pragma once

#include "base/tdatetime.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace karstell {

class ClientSession;
class ServerContext;

// Message kinds: 0 text to show, 1 "AKTU" (re-read the day record), 2 "USER" (users or
// rights changed), 3 "DATE" (the server's date changed).
inline constexpr int kBroadcastText = 0;
inline constexpr int kBroadcastAktu = 1;
inline constexpr int kBroadcastUser = 2;
inline constexpr int kBroadcastDate = 3;

// The name field of a kind: "", "AKTU", "USER", "DATE"; empty for anything else.
QString broadcastKindName(int kind);

// The whole pushed frame, or nullopt when the text does not fit (more than 907 bytes in
// Windows-1252).
std::optional<QByteArray> buildPushedFrame(const QString& text, int kind, TDateTime today);

// The connections a broadcast can reach. Sessions that are closing ignore what they get.
using SessionList = std::vector<ClientSession*>;
using SessionProvider = std::function<SessionList()>;

// Kinds 0, 2 and 3 go to every connection. Returns the number of recipients, or -1 when the
// text is too long (logged, nothing sent). Kind 1 needs a day: see SendRecordNotice.
int SendBroadcast(ServerContext& ctx, const SessionList& sessions, const QString& text, int kind);

// Kind 1 ("AKTU"): to the connections whose last plant is plant `plant` and whose
// ClientDate is `day`. Returns the number of recipients (-1: text too long).
int SendRecordNotice(ServerContext& ctx, const SessionList& sessions, const QString& text, int plant, TDateTime day);

// The text of the change notice (17 blanks before "Bitte").
QString recordChangedText();

// After a day record of `plant` dated `day` was written by `writer`: every other connection
// whose last plant and ClientDate are that plant and day is told to re-read it. The name
// field is "AKTU" for kind 1 and empty otherwise. Returns the number of recipients.
int NotifyRecordChanged(ServerContext& ctx, const SessionList& sessions, const ClientSession& writer, int plant,
                        TDateTime day, int kind);

// Before the plants are maintained: "Wartungsarbeiten. Tagebuch bitte beenden !" to every
// connection, when there is one. The plants dialog calls this before it opens.
void SendMaintenanceNotice(ServerContext& ctx);

}  // namespace karstell
