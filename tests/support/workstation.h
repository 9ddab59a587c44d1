// A workstation of the end-to-end tests: connected to a started server, it sends one request
// at a time and reads its reply. Every miss is a test failure that names the command and
// why, so that a test only checks what the replies say.
#pragma once

#include "karstell_client.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace karstell::test {

// How long a test waits for a connection or for a reply.
inline constexpr int kWorkstationTimeoutMs = 5000;

// A workstation connected to the server (greeting read); a failed connect is a test failure.
inline client::Connection connectTo(const ServerProcess& server) {
    client::Connection c;
    std::string error;
    EXPECT_TRUE(c.open("127.0.0.1", server.port(), kWorkstationTimeoutMs, &error)) << error;
    return c;
}

// Sends the request and reads its reply (pushed frames before it are set aside); no reply
// within the time is a test failure and gives nullopt.
inline std::optional<client::Frame> replyTo(client::Connection& c, const client::RequestFrame& request,
                                            int timeoutMs = kWorkstationTimeoutMs) {
    std::string error;
    auto reply = c.request(request, timeoutMs, &error);
    EXPECT_TRUE(reply.has_value()) << request.command << ": " << error;
    return reply;
}

// As replyTo(), with an empty frame for a missing reply.
inline client::Frame ask(client::Connection& c, const client::RequestFrame& request) {
    return replyTo(c, request).value_or(client::Frame{});
}

// The day record of the plant ("@_ANL<n>") as "DR" reads it; nullopt when the server has
// no such day.
inline std::optional<DiaryRecord> readDay(client::Connection& c, const std::string& plant, const std::string& date) {
    const client::Frame f = ask(c, {plant, date, "DR", {}, {}, {}, {}});
    if (!f.ok()) return std::nullopt;
    return client::decodeDayRecord(f);
}

}  // namespace karstell::test
