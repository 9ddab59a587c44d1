// One real server for a whole end-to-end test suite: the suite's SetUpTestSuite() creates the
// data directory, fills it, then starts the server; the server is stopped and the directory
// removed after the suite's last test. Suite is the deriving fixture, so every suite keeps its
// own directory and server. Its tests connect workstations to it and run karstell-admin on it.
#pragma once

#include "support/server_process.h"
#include "support/test_env.h"
#include "support/workstation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace karstell::test {

template <class Suite>
class SharedServerTest : public ::testing::Test {
protected:
    // A fresh, empty data directory; returns its path.
    static QString makeDataDir() {
        dir_ = std::make_unique<QTemporaryDir>();
        return dir_->path();
    }
    // The server for the data directory, not yet started, for ini settings before the start.
    static ServerProcess& prepareServer() {
        server_ = std::make_unique<ServerProcess>(dir_->path());
        return *server_;
    }
    // Starts the server (preparing it first unless done), and fails the suite when it does not come up.
    static void startServer() {
        if (!server_) prepareServer();
        ASSERT_TRUE(server_->start()) << server_->lines().join('\n').toStdString();
    }

    // A workstation connected to the suite's server.
    static client::Connection connect() { return connectTo(*server_); }
    // karstell-admin on the suite's data directory.
    static ToolRun admin(QStringList args) { return runAdmin(dir_->path(), std::move(args)); }

    // The server serves four workstations at most: a test that opens connections waits
    // until those of the previous test are gone (every connect logged has its end).
    static bool waitForClosedConnections(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (server_->countLines("PC verbunden:") == server_->countLines("PC beendet Verbindung:")) return true;
            server_->waitForLine("PC beendet Verbindung:", 100, server_->mark());
        }
        return false;
    }

    static void TearDownTestSuite() {
        if (server_) {
            EXPECT_TRUE(server_->stop());
        }
        server_.reset();
        dir_.reset();
    }

    static inline std::unique_ptr<QTemporaryDir> dir_;
    static inline std::unique_ptr<ServerProcess> server_;
};

}  // namespace karstell::test
