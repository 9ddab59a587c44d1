// karstell-client bench: a load driver. N connections each send M day requests ("DR"), one
// at a time as a workstation does, driven from one thread with epoll so that the driver
// itself costs little. Prints requests per second and latency percentiles.
#include "client_commands.h"

#include "base/cp1252.h"
#include "base/tdatetime.h"
#include "karstell_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace karstell::tools {
namespace {

using Clock = std::chrono::steady_clock;

struct BenchConnection {
    client::Connection connection;
    std::string inbox;
    std::size_t expected = 0;  // bytes of the reply being read (0 = header not yet seen)
    int remaining = 0;
    int nextDay = 0;
    Clock::time_point sentAt;
};

bool sendAllNonBlocking(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

int intOption(const Args& args, std::size_t& i, int fallback) {
    if (i + 1 >= args.size()) return fallback;
    const int v = std::atoi(args[++i].c_str());
    return v > 0 ? v : fallback;
}

double percentile(const std::vector<std::uint32_t>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    const std::size_t index =
        std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[index]) / 1000.0;  // microseconds -> ms
}

}  // namespace

int runBench(const ClientOptions& options, const Args& args) {
    int connections = 4;
    int requests = 10000;
    int days = 1;
    std::string plant = "@_ANL1";
    std::string date;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--connections") {
            connections = intOption(args, i, connections);
        } else if (a == "--requests") {
            requests = intOption(args, i, requests);
        } else if (a == "--days") {
            days = intOption(args, i, days);
        } else if (a == "--plant" && i + 1 < args.size()) {
            plant = args[++i];
        } else if (a == "--date" && i + 1 < args.size()) {
            date = args[++i];
        } else {
            std::fprintf(stderr, "karstell-client: unknown bench argument '%s'\n", a.c_str());
            return kExitUsage;
        }
    }
    TDateTime start = 0.0;
    if (date.empty()) {
        start = dateOnly(systemNow());
    } else if (!tryParseDate(QString::fromStdString(date), start)) {
        std::fprintf(stderr, "karstell-client: invalid date '%s'\n", date.c_str());
        return kExitUsage;
    }

    // The requests are built once; the driver only cycles through them.
    std::vector<std::string> frames;
    for (int d = 0; d < days; ++d) {
        const QByteArray dayText = toCp1252(formatDate(start + d));
        frames.push_back(client::buildFrame({plant, dayText.toStdString(), "DR", {}, {}, {}, {}}));
    }

    std::vector<BenchConnection> conns(static_cast<std::size_t>(connections));
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < conns.size(); ++i) {
        std::string error;
        if (!conns[i].connection.open(options.host, options.port, options.timeoutMs, &error)) {
            std::fprintf(stderr, "karstell-client: connection %zu: %s\n", i + 1, error.c_str());
            ::close(epoll);
            return kExitNoReply;
        }
        const int fd = conns[i].connection.fd();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        conns[i].remaining = requests;
        conns[i].nextDay = static_cast<int>(i) % days;
    }

    std::vector<std::uint32_t> latencies;
    latencies.reserve(static_cast<std::size_t>(connections) * static_cast<std::size_t>(requests));
    long failures = 0;
    int active = 0;
    const auto begin = Clock::now();
    for (auto& c : conns) {
        c.sentAt = Clock::now();
        if (!sendAllNonBlocking(c.connection.fd(), frames[static_cast<std::size_t>(c.nextDay)])) {
            std::fprintf(stderr, "karstell-client: send failed\n");
            return kExitNoReply;
        }
        ++active;
    }

    std::vector<char> chunk(1 << 16);
    epoll_event events[64];
    while (active > 0) {
        const int n = ::epoll_wait(epoll, events, 64, options.timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "karstell-client: timed out waiting for replies\n");
            ::close(epoll);
            return kExitNoReply;
        }
        for (int e = 0; e < n; ++e) {
            BenchConnection& c = conns[events[e].data.u64];
            const int fd = c.connection.fd();
            for (;;) {
                const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (got > 0) {
                    c.inbox.append(chunk.data(), static_cast<std::size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                std::fprintf(stderr, "karstell-client: the server closed a connection\n");
                ::close(epoll);
                return kExitNoReply;
            }
            while (c.remaining > 0) {
                if (c.expected == 0 && c.inbox.size() >= frame::kHeaderSize) {
                    const auto* h = reinterpret_cast<const std::uint8_t*>(c.inbox.data());
                    c.expected = frame::kHeaderSize + static_cast<std::size_t>(std::max<std::int64_t>(
                                                          0, parseDataLength(readTextField(h, frame::kLength))));
                }
                if (c.expected == 0 || c.inbox.size() < c.expected) break;
                const auto now = Clock::now();
                latencies.push_back(static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(now - c.sentAt).count()));
                if (readTextField(reinterpret_cast<const std::uint8_t*>(c.inbox.data()), frame::kStatus) != "OK")
                    ++failures;
                c.inbox.erase(0, c.expected);
                c.expected = 0;
                if (--c.remaining == 0) {
                    --active;
                    break;
                }
                c.nextDay = (c.nextDay + 1) % days;
                c.sentAt = Clock::now();
                if (!sendAllNonBlocking(fd, frames[static_cast<std::size_t>(c.nextDay)])) {
                    std::fprintf(stderr, "karstell-client: send failed\n");
                    ::close(epoll);
                    return kExitNoReply;
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    ::close(epoll);

    std::sort(latencies.begin(), latencies.end());
    const double total = static_cast<double>(latencies.size());
    std::printf("connections      %d\n", connections);
    std::printf("requests         %zu (%d per connection, DR %s, %d day(s) from %s)\n", latencies.size(), requests,
                plant.c_str(), days, formatDate(start).toUtf8().constData());
    std::printf("elapsed          %.3f s\n", seconds);
    std::printf("requests/s       %.0f\n", seconds > 0 ? total / seconds : 0.0);
    std::printf("latency p50      %.3f ms\n", percentile(latencies, 0.50));
    std::printf("latency p99      %.3f ms\n", percentile(latencies, 0.99));
    std::printf("latency max      %.3f ms\n", latencies.empty() ? 0.0 : latencies.back() / 1000.0);
    std::printf("failed replies   %ld\n", failures);
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace karstell::tools
