/*
 * Provides a Qt event dispatcher built on Linux epoll. Socket notifiers are grouped per descriptor
 * into a Watch with one read, write and exception slot, and that Watch sets the descriptor's epoll
 * interest. Descriptors that epoll refuses are treated as always ready. Timers are kept in a list
 * with absolute deadlines, and an eventfd lets another thread or interrupt() end a blocking wait.
 * Each pass of processEvents sends posted events, waits no longer than the nearest timer, delivers
 * socket notifiers, and then delivers due timers.
 */
#include "app/epoll_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace karstell {
namespace {

// These masks map an epoll result back to notifier slots. A hangup or error wakes the read
// notifier so a reader sees the closed peer, and an error also wakes the write notifier.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP;
constexpr std::uint32_t kWriteEvents = EPOLLOUT | EPOLLERR;
constexpr std::uint32_t kExceptionEvents = EPOLLPRI;

void deliver(QSocketNotifier* notifier) {
    QEvent event(QEvent::SockAct);
    QCoreApplication::sendEvent(notifier, &event);
}

}  // namespace

// If either call fails, the descriptor stays negative; a negative wake_ turns wakeUp into a no-op.
EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) {
        ::close(wake_);
        wake_ = -1;
    }
}

EpollEventDispatcher::~EpollEventDispatcher() {
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Reset first so that only an interrupt during the posted events or aboutToBlock ends this
    // pass before the wait.
    interrupted_.store(false);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool mayWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !interrupted_.load();
    if (mayWait) emit aboutToBlock();
    if (interrupted_.load()) return false;

    int timeout = 0;
    // Without a wait flag, or while always-ready descriptors exist (epoll never reports them), the
    // pass polls with timeout 0. With no timers the wait is -1, so it blocks until an event.
    if (mayWait && alwaysReady_.empty()) timeout = waitMilliseconds(Clock::now());
    std::array<epoll_event, 64> events;
    // At most 64 events per pass; interest is level-triggered, so the rest are reported again on
    // the next pass. On error n is -1 and the loop below does nothing.
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);

    // Kept between passes: a pass allocates nothing. A nested pass (a handler that lets
    // events through) takes its own list.
    std::vector<std::pair<int, std::uint32_t>> ready;
    ready.swap(spare_);
    ready.clear();
    for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        // The eventfd is drained so it stops being readable; it is non-blocking, so the loop ends
        // on EAGAIN.
        if (fd == wake_) {
            std::uint64_t count = 0;
            while (::read(wake_, &count, sizeof count) > 0) {
            }
            continue;
        }
        const std::uint32_t revents = events[static_cast<std::size_t>(i)].events;
        ready.emplace_back(fd, revents);
    }
    for (int fd : alwaysReady_) ready.emplace_back(fd, EPOLLIN | EPOLLOUT);

    int handled = 0;
    if (!flags.testFlag(QEventLoop::ExcludeSocketNotifiers)) handled += activateSockets(ready);
    // The larger buffer is kept for the next pass. Events skipped under ExcludeSocketNotifiers are
    // reported again because interest is level-triggered.
    if (spare_.capacity() < ready.capacity()) ready.swap(spare_);
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers)) handled += activateTimers();
    return handled > 0;
}

int EpollEventDispatcher::activateSockets(const std::vector<std::pair<int, std::uint32_t>>& ready) {
    int handled = 0;
    for (const auto& [fd, revents] : ready) {
        // Looked up afresh for every step: a notifier may go away while another one is
        // being delivered.
        const auto notifierOf = [this, fd = fd](QSocketNotifier* Watch::*slot) -> QSocketNotifier* {
            const auto it = watches_.find(fd);
            return it == watches_.end() ? nullptr : it->second.*slot;
        };
        if ((revents & kReadEvents) != 0) {
            if (QSocketNotifier* n = notifierOf(&Watch::read)) {
                deliver(n);
                ++handled;
            }
        }
        if ((revents & kWriteEvents) != 0) {
            if (QSocketNotifier* n = notifierOf(&Watch::write)) {
                deliver(n);
                ++handled;
            }
        }
        if ((revents & kExceptionEvents) != 0) {
            if (QSocketNotifier* n = notifierOf(&Watch::exception)) {
                deliver(n);
                ++handled;
            }
        }
    }
    return handled;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    if (fd < 0) return;
    // operator[] creates an empty Watch for a new descriptor, so wasWatched picks ADD rather than
    // MOD. A second notifier of the same type replaces the first.
    Watch& watch = watches_[fd];
    const bool wasWatched = !watch.empty();
    switch (notifier->type()) {
        case QSocketNotifier::Read:
            watch.read = notifier;
            break;
        case QSocketNotifier::Write:
            watch.write = notifier;
            break;
        case QSocketNotifier::Exception:
            watch.exception = notifier;
            break;
    }
    updateWatch(fd, wasWatched);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    const auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    Watch& watch = it->second;
    if (watch.read == notifier) watch.read = nullptr;
    if (watch.write == notifier) watch.write = nullptr;
    if (watch.exception == notifier) watch.exception = nullptr;
    // Passing true makes updateWatch either narrow the interest with MOD or, when no slot is left,
    // remove the descriptor.
    updateWatch(fd, true);
}

void EpollEventDispatcher::updateWatch(int fd, bool wasWatched) {
    const auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.empty()) {
        // The descriptor may be closed already; then the kernel has dropped it itself.
        if (wasWatched && alwaysReady_.erase(fd) == 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        if (it != watches_.end()) watches_.erase(it);
        return;
    }
    // Always-ready descriptors get EPOLLIN|EPOLLOUT in every pass regardless of their slots, so
    // there is nothing to change.
    if (alwaysReady_.count(fd) != 0) return;
    const Watch& watch = it->second;
    epoll_event ev{};
    // EPOLLHUP and EPOLLERR need no request because epoll always reports them.
    ev.events = (watch.read != nullptr ? EPOLLIN | EPOLLRDHUP : 0U) | (watch.write != nullptr ? EPOLLOUT : 0U) |
                (watch.exception != nullptr ? EPOLLPRI : 0U);
    ev.data.fd = fd;
    int result = ::epoll_ctl(epoll_, wasWatched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
    // A descriptor number used again after a close the set did not see, or one left in
    // the set by a copy of a closed descriptor.
    if (result != 0 && errno == EEXIST) result = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    if (result != 0 && errno == ENOENT) result = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    // Regular files and the like: always ready, as poll() would say.
    if (result != 0 && errno == EPERM) alwaysReady_.insert(fd);
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) {
    Timer timer;
    timer.id = timerId;
    // A negative interval becomes 0, and the first deadline is one interval from now.
    timer.interval = std::max<qint64>(0, interval);
    timer.type = timerType;
    timer.object = object;
    timer.deadline = Clock::now() + std::chrono::milliseconds(timer.interval);
    timers_.push_back(timer);
}

bool EpollEventDispatcher::unregisterTimer(int timerId) {
    const auto it = std::find_if(timers_.begin(), timers_.end(), [timerId](const Timer& t) { return t.id == timerId; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object) {
    const auto before = timers_.size();
    std::erase_if(timers_, [object](const Timer& t) { return t.object == object; });
    return timers_.size() != before;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> list;
    for (const Timer& t : timers_) {
        // The interval is narrowed to int for TimerInfo.
        if (t.object == object) list.append(TimerInfo(t.id, static_cast<int>(t.interval), t.type));
    }
    return list;
}

int EpollEventDispatcher::remainingTime(int timerId) {
    const Timer* timer = findTimer(timerId);
    if (timer == nullptr) return -1;
    // Rounds up, reports 0 once the deadline has passed, and reports -1 for an unknown id.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer->deadline - Clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(0, left));
}

void EpollEventDispatcher::wakeUp() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) has woken the loop already.
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void EpollEventDispatcher::interrupt() {
    // The flag is set before the wake so the woken pass sees it.
    interrupted_.store(true);
    wakeUp();
}

EpollEventDispatcher::Timer* EpollEventDispatcher::findTimer(int id) {
    const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    return it == timers_.end() ? nullptr : &*it;
}

int EpollEventDispatcher::waitMilliseconds(Clock::time_point now) const {
    bool any = false;
    Clock::time_point next{};
    for (const Timer& t : timers_) {
        // A timer whose handler is still running is ignored, so a nested loop inside that handler
        // does not wait on it or fire it again.
        if (t.delivering) continue;
        if (!any || t.deadline < next) next = t.deadline;
        any = true;
    }
    if (!any) return -1;
    if (next <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    // Rounds up, so a deadline 1.2 ms away gives 2. The wait is capped at one day.
    return static_cast<int>(std::min<std::int64_t>(ms, 24 * 3600 * 1000));
}

int EpollEventDispatcher::activateTimers() {
    if (timers_.empty()) return 0;
    const Clock::time_point now = Clock::now();
    // The timers due now, earliest first; each is looked up again before its delivery,
    // since the deliveries before it may stop, restart or add timers.
    std::vector<std::pair<Clock::time_point, int>> due;
    for (const Timer& t : timers_) {
        if (!t.delivering && t.deadline <= now) due.emplace_back(t.deadline, t.id);
    }
    std::sort(due.begin(), due.end());
    int handled = 0;
    for (const auto& [deadline, id] : due) {
        Timer* timer = findTimer(id);
        // A timer stopped by an earlier handler is gone. One restarted with the same id has a new
        // deadline and is skipped.
        if (timer == nullptr || timer->delivering || timer->deadline != deadline) continue;
        const auto interval = std::chrono::milliseconds(timer->interval);
        // Missed ticks collapse into one delivery. With interval 100 and deadline 1000, now 1050
        // gives 1100, but now 1250 gives 1350 instead of 1200.
        timer->deadline += interval;
        if (timer->deadline < now) timer->deadline = now + interval;
        timer->delivering = true;
        QObject* object = timer->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++handled;
        // Looked up again because the handler may remove timers or add them, which can move the
        // vector and leave the earlier pointer stale.
        if (Timer* again = findTimer(id)) again->delivering = false;
    }
    return handled;
}

}  // namespace karstell
