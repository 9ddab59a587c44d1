#include "app/headless_frontend.h"

#include "app/server_app.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace karstell {
namespace {

int g_signalPipe[2] = {-1, -1};

void onUnixSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a signal handler.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

HeadlessFrontend::HeadlessFrontend(ServerApp& app, QObject* parent) : QObject(parent), app_(app) {
    connect(&app_, &ServerApp::quitRequested, this, [] { QCoreApplication::exit(0); });
    // The stop countdown has ended. In the GUI the main window closes itself.
    connect(&app_, &ServerApp::closeRequested, this, [this] {
        if (!closeHandler_) requestClose();
    });
}

HeadlessFrontend::~HeadlessFrontend() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

bool HeadlessFrontend::installSignalHandlers() {
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    }
    notifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HeadlessFrontend::onSignal);
    struct sigaction sa {};
    sa.sa_handler = onUnixSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void HeadlessFrontend::onSignal() {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) ++pendingSignals_;
    handlePendingSignals();
}

void HeadlessFrontend::handlePendingSignals() {
    if (pendingSignals_ <= 0) return;
    // Start-up (before the event loop runs) and long loops that let events run in between
    // (online backlog, import, backup) are never cut off in the middle: the signal waits
    // until they are done.
    if (QThread::currentThread()->loopLevel() == 0 || app_.ctx().insideLongOperation()) {
        app_.ctx().flags.closePending = true;
        if (!retryScheduled_) {
            retryScheduled_ = true;
            QTimer::singleShot(kCloseRetryMs, this, [this] {
                retryScheduled_ = false;
                handlePendingSignals();
            });
        }
        return;
    }
    app_.ctx().flags.closePending = false;
    while (pendingSignals_ > 0) {
        --pendingSignals_;
        handleSignal();
    }
}

void HeadlessFrontend::handleSignal() {
    // A second signal while the workstations are being warned: close at once.
    if (app_.stopCountdown().running()) {
        app_.log().LogLine(QStringLiteral("Zweites Stop-Signal : Server wird sofort beendet."));
        app_.stopCountdown().finishNow();
        return;
    }
    requestClose();
}

void HeadlessFrontend::requestClose() {
    if (closeHandler_) {
        closeHandler_();
        return;
    }
    if (closing_) return;
    // A job (queued or running) or a long loop that lets events through is never cut off:
    // it stops after the current day, and the close is asked again once it is done.
    if (app_.ctx().insideLongOperation()) {
        app_.ctx().flags.closePending = true;
        if (!closeRetryScheduled_) {
            closeRetryScheduled_ = true;
            QTimer::singleShot(kCloseRetryMs, this, [this] {
                closeRetryScheduled_ = false;
                requestClose();
            });
        }
        return;
    }
    app_.ctx().flags.closePending = false;
    if (!app_.FormCloseQuery()) return;
    closing_ = true;
    app_.FormClose();
    QCoreApplication::exit(0);
}

}  // namespace karstell
