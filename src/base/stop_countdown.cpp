/*
 * Counts kTicks timer ticks after start and emits finished at the last one. cancel and finishNow
 * stop it early. tick, cancel and finishNow do nothing once it has stopped; start always restarts
 * from zero.
 */
#include "base/stop_countdown.h"

namespace karstell {

StopCountdown::StopCountdown(QObject* parent) : QObject(parent) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &StopCountdown::tick);
}

void StopCountdown::start() {
    counter_ = 0;
    running_ = true;
    timer_.start();
    emit started();
}

void StopCountdown::cancel() {
    if (!running_) return;
    timer_.stop();
    running_ = false;
    emit cancelled();
}

void StopCountdown::finishNow() {
    if (!running_) return;
    timer_.stop();
    running_ = false;
    counter_ = kTicks;
    emit finished();
}

void StopCountdown::tick() {
    if (!running_) return;
    ++counter_;
    emit ticked(counter_);
    if (counter_ >= kTicks) {
        timer_.stop();
        running_ = false;
        emit finished();
    }
}

}  // namespace karstell
