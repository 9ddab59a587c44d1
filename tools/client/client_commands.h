// The commands of karstell-client. Each returns the process exit code:
//   0  the reply was OK (status "OK", checksum verified; for report reads also not empty)
//   1  the server answered with a failure (status "NO", "nein") or a wrong checksum
//   2  wrong usage
//   3  no usable reply (cannot connect, timeout, broken frame)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karstell::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoReply = 3;

struct ClientOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 28160;
    int timeoutMs = 5000;
    bool listen = false;
    // Log in with "PP" right after connecting (when user is set).
    std::string user;
    std::string password;
};

using Args = std::vector<std::string>;

int runInfo(const ClientOptions& options, const Args& args);
int runDay(const ClientOptions& options, const Args& args);
int runMonth(const ClientOptions& options, const Args& args);
int runRead(const ClientOptions& options, const Args& args);
int runRaw(const ClientOptions& options, const Args& args);
int runListen(const ClientOptions& options, const Args& args);
int runLogin(const ClientOptions& options, const Args& args);
int runWriteDay(const ClientOptions& options, const Args& args);
int runWrite(const ClientOptions& options, const Args& args);
int runBench(const ClientOptions& options, const Args& args);

}  // namespace karstell::tools
