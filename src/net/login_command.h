// "PP": a workstation logs a user in. The data block is the scrambled password, optionally
// followed by the byte 255 and a new scrambled password. The answer carries the user's
// level as one data byte; a failure is answered "NO". An empty block or a wrong checksum
// gets no answer. The connection remembers a successful login (the login switch of the
// dispatcher relies on it) and forgets it after a failed one.
#pragma once

namespace karstell {

class Dispatcher;
class LoginThrottle;
class ServerContext;
class UserStore;
struct Request;

// Checks the login against `users` (a new password given with it replaces the stored one).
// With a throttle, failures are counted there and logged in its summary form.
void PasswordLogin(ServerContext& ctx, UserStore& users, const Request& request, LoginThrottle* throttle = nullptr);

// Installs "PP" on the users table (which, like the throttle, has to outlive the dispatcher).
void registerLoginCommand(Dispatcher& dispatcher, UserStore& users, LoginThrottle* throttle = nullptr);

}  // namespace karstell
