// "PP": a workstation logs a user in. The data block is the scrambled password, optionally
// followed by the byte 255 and a new scrambled password. The answer carries the user's
// level as one data byte; a failure is answered "NO". An empty block or a wrong checksum
// gets no answer. The connection remembers a successful login (the login switch of the
// dispatcher relies on it) and forgets it after a failed one.
#pragma once

namespace karstell {

class Dispatcher;
class ServerContext;
struct Request;

void PasswordLogin(ServerContext& ctx, const Request& request);

// Installs "PP".
void registerLoginCommand(Dispatcher& dispatcher);

}  // namespace karstell
