// The countdown of an orderly stop while workstations are connected: the workstations have
// been told, and the server closes after eight one-second ticks unless the operator says
// "Nein, nicht beenden". Widget-free, so the headless server runs the same countdown; the
// stop window (TFo_Stop) only shows it.
#pragma once

#include <QObject>
#include <QTimer>

namespace karstell {

class StopCountdown : public QObject {
    Q_OBJECT
public:
    static constexpr int kTicks = 8;
    static constexpr int kTickMs = 1000;

    explicit StopCountdown(QObject* parent = nullptr);

    // The length of one tick (the tests shorten it).
    void setTickMs(int ms) { timer_.setInterval(ms > 0 ? ms : kTickMs); }
    // Counter := 0 and the timer runs (a running countdown starts over).
    void start();
    // "Nein, nicht beenden": the timer stops, the server keeps running.
    void cancel();
    // Ends the countdown at once as if the last tick had come (a second stop signal).
    void finishNow();
    // One second has passed. The timer calls it; tests call it directly.
    void tick();

    bool running() const { return running_; }
    int counter() const { return counter_; }

signals:
    void started();
    void ticked(int counter);
    // The close is granted now.
    void finished();
    void cancelled();

private:
    QTimer timer_;
    int counter_ = 0;
    bool running_ = false;
};

}  // namespace karstell
