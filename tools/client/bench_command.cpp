// karstell-client bench: a load driver. N connections each send M day requests ("DR") or
// month requests ("RX"), one at a time as a workstation does, driven from one thread with
// epoll so that the driver itself costs little. Prints requests per second and latency
// percentiles.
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
#include <optional>
#include <string>
#include <vector>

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
    bool due = false;  // the reply is in: the next request goes out after this round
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

struct BenchSettings {
    int connections = 4;
    int requests = 10000;
    int days = 1;
    std::string command = "DR";
    std::string plant = "@_ANL1";
    TDateTime start = 0.0;
};

// The settings from the arguments; nullopt (with the message printed) on a usage error.
std::optional<BenchSettings> parseBenchArgs(const Args& args) {
    BenchSettings s;
    std::string date;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--connections") {
            s.connections = intOption(args, i, s.connections);
        } else if (a == "--requests") {
            s.requests = intOption(args, i, s.requests);
        } else if (a == "--days") {
            s.days = intOption(args, i, s.days);
        } else if (a == "--command" && i + 1 < args.size()) {
            s.command = args[++i];
            if (s.command != "DR" && s.command != "HR" && s.command != "RX") {
                std::fprintf(stderr, "karstell-client: bench sends DR, HR or RX, not '%s'\n", s.command.c_str());
                return std::nullopt;
            }
        } else if (a == "--plant" && i + 1 < args.size()) {
            s.plant = args[++i];
        } else if (a == "--date" && i + 1 < args.size()) {
            date = args[++i];
        } else {
            std::fprintf(stderr, "karstell-client: unknown bench argument '%s'\n", a.c_str());
            return std::nullopt;
        }
    }
    if (date.empty()) {
        s.start = dateOnly(systemNow());
    } else if (!tryParseDate(QString::fromStdString(date), s.start)) {
        std::fprintf(stderr, "karstell-client: invalid date '%s'\n", date.c_str());
        return std::nullopt;
    }
    return s;
}

// One run of the driver: the connections, their epoll set and what was measured.
class BenchRun {
public:
    explicit BenchRun(const BenchSettings& settings) : s_(settings) {
        // The requests are built once; the driver only cycles through them.
        for (int d = 0; d < s_.days; ++d) {
            const QByteArray dayText = toCp1252(formatDate(s_.start + d));
            frames_.push_back(client::buildFrame({s_.plant, dayText.toStdString(), s_.command, {}, {}, {}, {}}));
        }
        latencies_.reserve(static_cast<std::size_t>(s_.connections) * static_cast<std::size_t>(s_.requests));
    }
    ~BenchRun() {
        if (epoll_ >= 0) ::close(epoll_);
    }
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // Opens the connections and registers them with epoll. False with a message.
    bool connect(const ClientOptions& options) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        conns_ = std::vector<BenchConnection>(static_cast<std::size_t>(s_.connections));
        for (std::size_t i = 0; i < conns_.size(); ++i) {
            std::string error;
            if (!conns_[i].connection.open(options.host, options.port, options.timeoutMs, &error)) {
                std::fprintf(stderr, "karstell-client: connection %zu: %s\n", i + 1, error.c_str());
                return false;
            }
            const int fd = conns_[i].connection.fd();
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
            conns_[i].remaining = s_.requests;
            conns_[i].nextDay = static_cast<int>(i) % s_.days;
        }
        return true;
    }

    // Sends the first request of every connection, then one more per reply until every
    // connection has had its requests answered. False with a message.
    bool drive(int timeoutMs) {
        begin_ = Clock::now();
        int active = 0;
        for (auto& c : conns_) {
            if (!sendNext(c)) return false;
            ++active;
        }
        epoll_event events[64];
        while (active > 0) {
            const int n = ::epoll_wait(epoll_, events, 64, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::fprintf(stderr, "karstell-client: timed out waiting for replies\n");
                return false;
            }
            // Every reply this wake-up brought is taken first, then the next requests go
            // out, as redis-benchmark drives its clients.
            for (int e = 0; e < n; ++e) {
                BenchConnection& c = conns_[events[e].data.u64];
                if (!receive(c)) return false;
                bool finished = false;
                if (!takeReplies(c, finished)) return false;
                if (finished) --active;
            }
            for (auto& c : conns_) {
                if (!c.due) continue;
                c.due = false;
                if (!sendNext(c)) return false;
            }
        }
        seconds_ = std::chrono::duration<double>(Clock::now() - begin_).count();
        return true;
    }

    int report() {
        std::sort(latencies_.begin(), latencies_.end());
        const double total = static_cast<double>(latencies_.size());
        std::printf("connections      %d\n", s_.connections);
        std::printf("requests         %zu (%d per connection, %s %s, %d day(s) from %s)\n", latencies_.size(),
                    s_.requests, s_.command.c_str(), s_.plant.c_str(), s_.days,
                    formatDate(s_.start).toUtf8().constData());
        std::printf("elapsed          %.3f s\n", seconds_);
        std::printf("requests/s       %.0f\n", seconds_ > 0 ? total / seconds_ : 0.0);
        std::printf("latency p50      %.3f ms\n", percentile(latencies_, 0.50));
        std::printf("latency p99      %.3f ms\n", percentile(latencies_, 0.99));
        std::printf("latency max      %.3f ms\n", latencies_.empty() ? 0.0 : latencies_.back() / 1000.0);
        std::printf("failed replies   %ld\n", failures_);
        return failures_ == 0 ? kExitOk : kExitFailed;
    }

private:
    bool sendNext(BenchConnection& c) {
        c.sentAt = Clock::now();
        if (sendAllNonBlocking(c.connection.fd(), frames_[static_cast<std::size_t>(c.nextDay)])) return true;
        std::fprintf(stderr, "karstell-client: send failed\n");
        return false;
    }

    // Reads what the socket holds into the connection's inbox. A read that does not fill
    // the buffer took everything there was: no further read only to learn that.
    bool receive(BenchConnection& c) {
        for (;;) {
            const ssize_t got = ::recv(c.connection.fd(), chunk_.data(), chunk_.size(), 0);
            if (got > 0) {
                c.inbox.append(chunk_.data(), static_cast<std::size_t>(got));
                if (static_cast<std::size_t>(got) < chunk_.size()) return true;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            std::fprintf(stderr, "karstell-client: the server closed a connection\n");
            return false;
        }
    }

    // Takes the complete replies of the inbox, measuring each and sending the next request.
    bool takeReplies(BenchConnection& c, bool& finished) {
        while (c.remaining > 0) {
            if (c.expected == 0 && c.inbox.size() >= frame::kHeaderSize) {
                const auto* h = reinterpret_cast<const std::uint8_t*>(c.inbox.data());
                c.expected = frame::kHeaderSize + static_cast<std::size_t>(std::max<std::int64_t>(
                                                      0, parseDataLength(readTextField(h, frame::kLength))));
            }
            if (c.expected == 0 || c.inbox.size() < c.expected) return true;
            latencies_.push_back(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c.sentAt).count()));
            if (readTextField(reinterpret_cast<const std::uint8_t*>(c.inbox.data()), frame::kStatus) != "OK")
                ++failures_;
            c.inbox.erase(0, c.expected);
            c.expected = 0;
            if (--c.remaining == 0) {
                finished = true;
                return true;
            }
            c.nextDay = (c.nextDay + 1) % s_.days;
            // One request at a time per connection, as a workstation sends them.
            c.due = true;
            return true;
        }
        return true;
    }

    BenchSettings s_;
    std::vector<std::string> frames_;
    std::vector<BenchConnection> conns_;
    std::vector<std::uint32_t> latencies_;
    std::vector<char> chunk_ = std::vector<char>(1 << 16);
    int epoll_ = -1;
    long failures_ = 0;
    Clock::time_point begin_;
    double seconds_ = 0.0;
};

}  // namespace

int runBench(const ClientOptions& options, const Args& args) {
    const std::optional<BenchSettings> settings = parseBenchArgs(args);
    if (!settings) return kExitUsage;
    BenchRun run(*settings);
    if (!run.connect(options) || !run.drive(options.timeoutMs)) return kExitNoReply;
    return run.report();
}

}  // namespace karstell::tools
