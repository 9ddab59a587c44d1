/*
 * Tests EpollEventDispatcher as a QThread's event dispatcher. It covers timers in deadline order
 * and never before their interval, and a timer that is not delivered again while its own slot runs
 * a nested loop. It also covers read and write notifiers on socketpair descriptors, a notifier
 * deleted during another's delivery, a regular file that is always ready, and wake-up by an event
 * posted from another thread. Each body runs inside the epoll thread, so the loops, timers and
 * notifiers it creates belong to that dispatcher.
 */
#include "app/epoll_dispatcher.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace karstell {
namespace {

// Runs `body` in a thread whose event loop is the epoll loop.
void runOnEpollLoop(const std::function<void()>& body) {
    // setEventDispatcher must be called before start(); the thread takes ownership of the
    // dispatcher.
    std::unique_ptr<QThread> thread(QThread::create(body));
    auto* loop = new EpollEventDispatcher;
    ASSERT_TRUE(loop->isValid());
    thread->setEventDispatcher(loop);
    thread->start();
    // The whole body, loops included, must finish within 30 seconds.
    ASSERT_TRUE(thread->wait(QDeadlineTimer(30000)));
}

// Quits `loop` after `ms` milliseconds at the latest.
void quitAfter(QEventLoop& loop, int ms) { QTimer::singleShot(ms, &loop, &QEventLoop::quit); }

struct SocketPair {
    // Data written to fd[1] becomes readable on fd[0]; the notifiers in these tests watch fd[0].
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void send(const char* text) const { EXPECT_GT(::write(fd[1], text, std::strlen(text)), 0); }
    std::string take() const {
        char buffer[256];
        // One read of at most 256 bytes; end of file or an error gives an empty string.
        const ssize_t n = ::read(fd[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    int fd[2] = {-1, -1};
};

TEST(EpollEventDispatcher, TimersFireInDeadlineOrderNeverEarlyAndStopWhenStopped) {
    runOnEpollLoop([] {
        QEventLoop loop;
        QElapsedTimer clock;
        std::vector<std::string> seen;
        std::vector<qint64> at;
        QTimer repeating;
        repeating.setInterval(5);
        QObject::connect(&repeating, &QTimer::timeout, [&] {
            seen.push_back("every 5");
            at.push_back(clock.elapsed());
            // seen already holds the single shot, so size 4 means three repeats: the timer stops
            // after its third tick.
            if (seen.size() == 4) repeating.stop();
        });
        QTimer::singleShot(1, [&] { seen.push_back("once after 1"); });
        QTimer::singleShot(60, [&] {
            seen.push_back("end");
            at.push_back(clock.elapsed());
            loop.quit();
        });
        clock.start();
        repeating.start();
        loop.exec();
        EXPECT_EQ(seen, (std::vector<std::string>{"once after 1", "every 5", "every 5", "every 5", "end"}));
        ASSERT_EQ(at.size(), 4U);
        // Repeat i may not come before 5 * (i + 1) ms, that is 5, 10 and 15 ms.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(at[i], 5 * static_cast<qint64>(i + 1)) << i;
        EXPECT_GE(at[3], 60);
    });
}

// A slot that runs an event loop of its own: its timer is not delivered into it again, the
// other timers are.
TEST(EpollEventDispatcher, ATimerIsNotDeliveredAgainWhileItsSlotRunsALoop) {
    runOnEpollLoop([] {
        QEventLoop loop;
        QTimer outer;
        outer.setInterval(1);
        int outerCalls = 0;
        int otherCalls = 0;
        QTimer other;
        other.setInterval(2);
        QObject::connect(&other, &QTimer::timeout, [&] { ++otherCalls; });
        QObject::connect(&outer, &QTimer::timeout, [&] {
            // A second call is only counted; the test expects none, although the 1 ms interval
            // passes many times during the 30 ms nested loop.
            if (++outerCalls > 1) return;
            QEventLoop nested;
            quitAfter(nested, 30);
            nested.exec();
            outer.stop();
            other.stop();
            loop.quit();
        });
        outer.start();
        other.start();
        loop.exec();
        EXPECT_EQ(outerCalls, 1);
        // The 2 ms timer keeps firing inside the nested loop; three is a loose lower bound for 30
        // ms.
        EXPECT_GE(otherCalls, 3);
    });
}

TEST(EpollEventDispatcher, ReadNotifierFiresForDataOnlyWhileEnabled) {
    runOnEpollLoop([] {
        SocketPair pair;
        QSocketNotifier reader(pair.fd[0], QSocketNotifier::Read);
        std::vector<std::string> received;
        QEventLoop loop;
        QObject::connect(&reader, &QSocketNotifier::activated, [&] {
            received.push_back(pair.take());
            loop.quit();
        });
        pair.send("first");
        // A fallback quit; the slot quits as soon as the data is read.
        quitAfter(loop, 5000);
        loop.exec();

        // Disabled: the data waits; enabled again: it is reported (level-triggered).
        reader.setEnabled(false);
        pair.send("second");
        QEventLoop idle;
        quitAfter(idle, 30);
        idle.exec();
        EXPECT_EQ(received.size(), 1U);
        reader.setEnabled(true);
        quitAfter(loop, 5000);
        loop.exec();
        EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
    });
}

TEST(EpollEventDispatcher, WriteNotifierOnTheSameDescriptorAsAReadNotifier) {
    runOnEpollLoop([] {
        SocketPair pair;
        QSocketNotifier reader(pair.fd[0], QSocketNotifier::Read);
        QSocketNotifier writer(pair.fd[0], QSocketNotifier::Write);
        int reads = 0, writes = 0;
        QEventLoop loop;
        // fd[0] is writable at once, so this fires first, disables itself and writes to fd[1],
        // which makes fd[0] readable for the read notifier.
        QObject::connect(&writer, &QSocketNotifier::activated, [&] {
            ++writes;
            writer.setEnabled(false);
            pair.send("x");
        });
        QObject::connect(&reader, &QSocketNotifier::activated, [&] {
            ++reads;
            pair.take();
            loop.quit();
        });
        quitAfter(loop, 5000);
        loop.exec();
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(reads, 1);
        // The read notifier alone stays registered.
        pair.send("y");
        quitAfter(loop, 5000);
        loop.exec();
        // Disabling the write notifier left the read notifier on the same descriptor working.
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(reads, 2);
    });
}

// Two descriptors ready at the same wake-up; whichever notifier comes first deletes the
// other, which must then not be delivered.
TEST(EpollEventDispatcher, ANotifierDeletedByAnotherDeliveryIsNotDelivered) {
    runOnEpollLoop([] {
        SocketPair a, b;
        QPointer<QSocketNotifier> first = new QSocketNotifier(a.fd[0], QSocketNotifier::Read);
        QPointer<QSocketNotifier> second = new QSocketNotifier(b.fd[0], QSocketNotifier::Read);
        int deliveries = 0;
        // Each slot deletes the other notifier; QPointer then turns null, so the cleanup below
        // deletes only the survivor.
        const auto deleteOther = [&](const SocketPair& own, QPointer<QSocketNotifier>& other) {
            ++deliveries;
            own.take();
            delete other.data();
        };
        QObject::connect(first, &QSocketNotifier::activated, [&] { deleteOther(a, second); });
        QObject::connect(second, &QSocketNotifier::activated, [&] { deleteOther(b, first); });
        a.send("a");
        b.send("b");
        QEventLoop loop;
        // 50 ms leaves room for the deleted notifier to be reported too, if it were.
        quitAfter(loop, 50);
        loop.exec();
        EXPECT_EQ(deliveries, 1);
        delete first.data();
        delete second.data();
    });
}

// What poll() says of a regular file: always readable.
TEST(EpollEventDispatcher, ARegularFileCountsAsAlwaysReady) {
    runOnEpollLoop([] {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        QSocketNotifier reader(file.handle(), QSocketNotifier::Read);
        int reads = 0;
        QEventLoop loop;
        QObject::connect(&reader, &QSocketNotifier::activated, [&] {
            // The file has no new data, yet the notifier fires again and again; three deliveries
            // show it.
            if (++reads == 3) loop.quit();
        });
        quitAfter(loop, 5000);
        loop.exec();
        EXPECT_EQ(reads, 3);
    });
}

// A loop waiting without any timer is woken by an event posted from another thread; an
// object given to deleteLater is deleted by the loop.
TEST(EpollEventDispatcher, EventsPostedFromAnotherThreadWakeTheLoop) {
    // The worker publishes its receiver's address once the object exists, so the main thread can
    // post to it.
    std::promise<QObject*> published;
    std::future<QObject*> target = published.get_future();
    bool ran = false;
    bool deleted = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QObject receiver;
        QEventLoop loop;
        published.set_value(&receiver);
        // Queued, so the quit is itself delivered through the worker loop's event queue.
        QObject::connect(&receiver, &QObject::objectNameChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
        auto* doomed = new QObject;
        QObject::connect(doomed, &QObject::destroyed, [&] { deleted = true; });
        doomed->deleteLater();
        QEventLoop again;
        quitAfter(again, 20);
        again.exec();
    }));
    // Set before start() as required; this body captures locals so the main thread can share the
    // promise and the flags.
    thread->setEventDispatcher(new EpollEventDispatcher);
    thread->start();
    QObject* receiver = target.get();
    QThread::msleep(20);  // the loop is waiting by now
    // Runs in the receiver's thread; setting the name quits the first loop, so ran shows that the
    // posted event woke the waiting dispatcher.
    QMetaObject::invokeMethod(
        receiver,
        [&ran, receiver] {
            ran = true;
            receiver->setObjectName(QStringLiteral("done"));
        },
        Qt::QueuedConnection);
    // Returns only after the second loop's 20 ms, during which the deleteLater must be carried
    // out.
    ASSERT_TRUE(thread->wait(QDeadlineTimer(10000)));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace karstell
