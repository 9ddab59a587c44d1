// Runs the real server binary headless in a data directory for the end-to-end tests:
// writes karstellserver.ini with a free port, starts the process, waits until it listens,
// collects its log lines from standard output and stops it with SIGTERM (a second SIGTERM
// when workstations are still connected and the stop countdown has begun).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace karstell::test {

// A TCP port that was free a moment ago (bound to port 0 and released).
std::uint16_t findFreePort();

class ServerProcess {
public:
    explicit ServerProcess(QString dataDir);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Extra lines for karstellserver.ini, written before the start ("[Section]" or "Key=Value").
    void addIniLines(const QStringList& lines) { extraIni_ += lines; }
    // One key of karstellserver.ini, written into its section before the start.
    void setIniValue(const QString& section, const QString& key, const QString& value);
    // Runs another copy of the server binary; without a data directory the server then
    // uses the directory of that copy, as an installation started without --data-dir does.
    void setProgram(const QString& path, bool passDataDir) {
        program_ = path;
        passDataDir_ = passDataDir;
    }
    // The workstation port to configure instead of one of the system's choosing.
    void setPort(std::uint16_t port) { requestedPort_ = port; }
    // An environment variable of the server process (set before the start).
    void setEnvironment(const QString& name, const QString& value);

    // Writes the configuration and starts the server; true once it logs "Karstell wartet ...".
    bool start(int timeoutMs = 10000);
    // SIGTERM and wait; true when it ended within the time. When the server answers with its
    // stop countdown (workstations still connected), a second SIGTERM ends it at once.
    bool stop(int timeoutMs = 10000);
    // Sends a signal and returns at once.
    void signal(int signalNumber);
    // Waits until the process has ended; true when it ended within the time.
    bool waitForExit(int timeoutMs);
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    int exitCode() const { return process_.exitCode(); }
    qint64 pid() const { return process_.processId(); }
    // The resident memory of the running server in KiB (VmRSS), -1 when unknown.
    qint64 residentKiB() const;

    std::uint16_t port() const { return port_; }
    const QString& dataDir() const { return dataDir_; }

    // Reads what the server printed so far.
    const QStringList& lines();
    // Waits until a line containing `fragment` appears (searching from line `from` on).
    bool waitForLine(const QString& fragment, int timeoutMs = 5000, int from = 0);
    // Number of lines containing the fragment, after reading what is pending.
    int countLines(const QString& fragment);
    // Marks the current end of the output; waitForLine(..., mark()) then only sees new lines.
    int mark() { return static_cast<int>(lines().size()); }

private:
    void collect();

    QString dataDir_;
    QStringList extraIni_;
    QList<QStringList> iniValues_;  // section, key, value
    QProcess process_;
    std::uint16_t port_ = 0;
    std::uint16_t requestedPort_ = 0;
    QString program_;
    bool passDataDir_ = true;
    QByteArray partial_;
    QStringList lines_;
};

}  // namespace karstell::test
