// Headless operation: log lines go to standard output as they are added, operator
// questions get their safe answer, and SIGTERM/SIGINT become close requests (with
// workstations connected the stop countdown runs; a second signal during it closes at
// once). Signals reach the event loop through a self-pipe; the handler itself only writes
// one byte.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace karstell {

class ServerApp;

class HeadlessFrontend : public QObject {
    Q_OBJECT
public:
    // How often a close that waits for a job or a long loop looks again.
    static constexpr int kCloseRetryMs = 100;

    explicit HeadlessFrontend(ServerApp& app, QObject* parent = nullptr);
    ~HeadlessFrontend() override;

    // Installs the SIGTERM/SIGINT handlers. Returns false when the pipe cannot be made.
    bool installSignalHandlers();
    // A close request as the operating system makes it.
    void requestClose();
    // In the GUI the window handles the close request ("Beenden").
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

private:
    void onSignal();
    void handlePendingSignals();
    void handleSignal();

    ServerApp& app_;
    QSocketNotifier* notifier_ = nullptr;
    bool closing_ = false;
    int pendingSignals_ = 0;
    bool retryScheduled_ = false;
    bool closeRetryScheduled_ = false;
    std::function<void()> closeHandler_;
};

}  // namespace karstell
