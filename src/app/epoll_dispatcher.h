// The event loop of the headless server: socket notifiers in an epoll set, timers in a
// short list, posted events as Qt delivers them.
//
// Qt's own loop builds its poll list anew on every pass and asks the kernel about every
// descriptor each time; with a request per wake-up, as a workstation reading day after day
// sends them, that bookkeeping costs about as much as the request itself. Here a descriptor
// is registered once, when its notifier is enabled, and a pass costs one epoll_wait.
//
// Behaviour as Qt's loop on Unix:
// - A readable descriptor, or one with an error or hang-up, activates its read notifier;
//   a writable one (or one with an error) its write notifier; urgent data the exception
//   notifier. Level-triggered: a notifier fires again while the condition lasts.
// - A timer fires at the earliest when its interval has passed (the wait is rounded up to
//   whole milliseconds), then every interval; a timer that fell behind starts its interval
//   anew instead of firing repeatedly to catch up. A timer is never delivered again while
//   its own delivery is still running (an event loop run from its slot).
// - Descriptors the kernel cannot watch with epoll (regular files, some devices) count as
//   always ready, as poll() reports them.
// - wakeUp() and interrupt() may be called from any thread.
#pragma once

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace karstell {

class EpollEventDispatcher final : public QAbstractEventDispatcher {
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    // False when the kernel refused the epoll set or the wake-up descriptor; the caller
    // then keeps Qt's own loop.
    bool isValid() const { return epoll_ >= 0 && wake_ >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;

    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        bool empty() const { return read == nullptr && write == nullptr && exception == nullptr; }
    };
    struct Timer {
        int id = 0;
        qint64 interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        Clock::time_point deadline;
        bool delivering = false;
    };

    // Puts a descriptor's notifiers into the epoll set (or takes it out when none is left).
    void updateWatch(int fd, bool wasWatched);
    // Milliseconds until the next timer is due (0 when one is, -1 when none waits).
    int waitMilliseconds(Clock::time_point now) const;
    int activateSockets(const std::vector<std::pair<int, std::uint32_t>>& ready);
    int activateTimers();
    Timer* findTimer(int id);

    int epoll_ = -1;
    int wake_ = -1;
    std::atomic<bool> interrupted_{false};
    std::unordered_map<int, Watch> watches_;
    std::unordered_set<int> alwaysReady_;
    std::vector<Timer> timers_;
    std::vector<std::pair<int, std::uint32_t>> spare_;
};

}  // namespace karstell
