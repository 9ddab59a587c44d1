/*
 * Implements the workstation side of the server's TCP protocol: building request frames, decoding
 * reply data blocks, and a blocking Connection over a POSIX socket. Connection::open connects and
 * consumes the greeting line. After that, send writes a frame, and readWireFrame gathers bytes
 * into buffer_ through fill until a whole header-plus-data frame is there. request reads until its
 * reply and moves pushed "XX" frames into pushed_, which readFrame and takePushed hand out later.
 * Reads wait through waitFor against a deadline computed from the caller's timeout.
 */
#include "karstell_client.h"

#include "users/user_tables.h"

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace karstell::client {
namespace {

using Clock = std::chrono::steady_clock;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

int remainingMs(Clock::time_point deadline) {
    // Clamps to 0 once the deadline has passed, so poll only checks readiness; for example, 30 ms
    // past the deadline gives 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until fd is ready for the events or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // After EINTR the remaining time is recomputed, so a signal does not extend the total
        // wait. Any other poll error is reported as false, the same as a timeout.
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Upper bound on the bytes buffered while looking for the greeting's CR LF.
constexpr std::size_t kMaxGreeting = 256;

}  // namespace

std::string buildFrame(const RequestFrame& request) {
    ApplicationHeader h;
    h.plant = request.plant;
    h.date = request.date;
    h.command = request.command;
    // The optional fields let a caller send a length field or checksum that does not match the
    // data. By default, 10 data bytes give formatDataLength(10) and the byte sum of those 10
    // bytes.
    h.length =
        request.lengthField ? *request.lengthField : formatDataLength(static_cast<std::int64_t>(request.data.size()));
    h.name = request.name;
    h.checksum = request.checksum ? *request.checksum : byteSum(request.data);
    // The header area is zero-filled to its exact size before encodeHeader writes into it; the
    // data follows unchanged.
    std::string out(frame::kHeaderSize, '\0');
    encodeHeader(h, reinterpret_cast<std::uint8_t*>(out.data()));
    out += request.data;
    return out;
}

bool Frame::markersOk() const { return hasStartMarker(rawHeader.data()) && hasEndMarker(rawHeader.data()); }

double Frame::expectedChecksum() const {
    // Only a DR/HR frame whose data is exactly one record uses the sum of the decoded values. A DR
    // reply with other data, such as an empty failure reply, falls back to the byte sum.
    if ((header.command == "DR" || header.command == "HR") && data.size() == data32::kRecordSize) {
        return DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(data.data())).valueSum();
    }
    return byteSum(data);
}

std::string encodeDayRecord(const DiaryRecord& record) {
    std::string out(data32::kRecordSize, '\0');
    record.toBytes(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::optional<RequestFrame> loginRequest(const std::string& plant, const std::string& date, const std::string& user,
                                         const std::string& password, const std::optional<std::string>& newPassword) {
    const auto scrambled = ScramblePassword(QByteArray::fromStdString(password));
    // If either password cannot be scrambled, the whole request is nullopt.
    if (!scrambled) return std::nullopt;
    std::string data = scrambled->toStdString();
    if (newPassword) {
        const auto next = ScramblePassword(QByteArray::fromStdString(*newPassword));
        if (!next) return std::nullopt;
        // Byte 255 separates the scrambled current password from the scrambled new one.
        data += '\xFF';
        data += next->toStdString();
    }
    // lengthField and checksum stay unset so that buildFrame derives them from data.
    return RequestFrame{plant, date, "PP", user, data, {}, {}};
}

std::optional<int> loginLevel(const Frame& reply) {
    if (!reply.ok() || reply.data.size() != 1) return std::nullopt;
    // The cast through unsigned char makes a byte above 127 come out as 128..255 rather than
    // negative.
    return static_cast<unsigned char>(reply.data[0]);
}

std::optional<DiaryRecord> decodeDayRecord(const Frame& frame) {
    if (frame.data.size() != data32::kRecordSize) return std::nullopt;
    return DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(frame.data.data()));
}

std::vector<DiaryRecord> decodeMonth(const Frame& frame) {
    std::vector<DiaryRecord> out;
    // Only whole records are decoded: a trailing partial record is dropped, and empty data gives
    // an empty vector. The status is not checked.
    for (std::size_t off = 0; off + data32::kRecordSize <= frame.data.size(); off += data32::kRecordSize) {
        out.push_back(DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(frame.data.data() + off)));
    }
    return out;
}

std::optional<DiaryRange> decodeRange(const Frame& frame) {
    // The 21 bytes are read as two 8-byte doubles at offsets 0 and 8 and a 32-bit count at offset
    // 17; byte 16 is not read.
    if (frame.data.size() != 21 || !frame.ok()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(frame.data.data());
    DiaryRange r;
    // Each double is read as a little-endian 64-bit integer, and its bits are then copied into the
    // double, without any pointer cast.
    std::uint64_t bits = qFromLittleEndian<std::uint64_t>(p);
    std::memcpy(&r.first, &bits, 8);
    bits = qFromLittleEndian<std::uint64_t>(p + 8);
    std::memcpy(&r.last, &bits, 8);
    r.count = qFromLittleEndian<std::int32_t>(p + 17);
    return r;
}

int connectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error) {
    addrinfo hints{};
    // IPv4 only, and only the first resolved address is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        setError(error, "cannot resolve " + host + ": " + ::gai_strerror(rc));
        return -1;
    }
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        ::freeaddrinfo(found);
        setError(error, std::string("socket: ") + std::strerror(errno));
        return -1;
    }
    // Connect without blocking so that the timeout holds, then go back to blocking mode.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    // On EINPROGRESS the connection is complete once the socket is writable, and SO_ERROR holds
    // the result. It is copied into errno so that the strerror below reports the real cause. An
    // immediate success skips this.
    if (r != 0 && errno == EINPROGRESS) {
        if (!waitFor(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs))) {
            ::close(fd);
            setError(error, "connect to " + host + ":" + service + " timed out");
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        r = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (r != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        setError(error, "connect to " + host + ":" + service + ": " + why);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : fd_(other.fd_), greeting_(std::move(other.greeting_)), buffer_(std::move(other.buffer_)),
      pushed_(std::move(other.pushed_)) {
    // The source is left without a descriptor, so its destructor does not close the socket now
    // owned here.
    other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The socket held so far is closed before the other one is taken over.
        close();
        fd_ = other.fd_;
        greeting_ = std::move(other.greeting_);
        buffer_ = std::move(other.buffer_);
        pushed_ = std::move(other.pushed_);
        other.fd_ = -1;
    }
    return *this;
}

void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Buffered bytes and set-aside frames go with the socket, so a reopened connection starts
    // clean; greeting_ is kept.
    buffer_.clear();
    pushed_.clear();
}

bool Connection::open(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error) {
    close();
    fd_ = connectTcp(host, port, timeoutMs, error);
    if (fd_ < 0) return false;
    // The greeting is one line ending in CR LF: "Welcome to TcpSrv" or, when the server
    // has no room, "Sorry, too many clients" before it closes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t end = std::string::npos;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
        // Each round asks fill for one byte more than is held, so it returns as soon as any new
        // data arrives. All rounds share one deadline, and more than kMaxGreeting bytes without CR
        // LF fails.
        if (buffer_.size() > kMaxGreeting || !fill(buffer_.size() + 1, remainingMs(deadline), error)) {
            // The default text is used only when nothing set an error, i.e. when the size limit
            // was hit.
            if (error && error->empty()) *error = "no greeting from the server";
            close();
            return false;
        }
    }
    greeting_ = buffer_.substr(0, end);
    // Bytes after the CR LF stay in buffer_ as the start of the first frame.
    buffer_.erase(0, end + 2);
    if (greeting_ != "Welcome to TcpSrv") {
        setError(error, "server refused the connection: " + greeting_);
        close();
        return false;
    }
    return true;
}

bool Connection::sendBytes(std::string_view bytes, std::string* error) {
    if (fd_ < 0) {
        setError(error, "not connected");
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may write only part of the bytes, so the loop resumes at `done`. MSG_NOSIGNAL makes
        // a send to a closed peer fail with an error instead of raising SIGPIPE. There is no
        // timeout on sending.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setError(error, std::string("send: ") + std::strerror(errno));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Connection::fill(std::size_t n, int timeoutMs, std::string* error) {
    // One deadline covers all `n` bytes. recv may deliver more than needed, and the surplus stays
    // in buffer_ for the next frame.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[65536];
    while (buffer_.size() < n) {
        if (!waitFor(fd_, POLLIN, deadline)) {
            // listenOn looks for "timed out" in this text and keeps waiting.
            setError(error, "timed out waiting for the server");
            return false;
        }
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            setError(error, std::string("recv: ") + std::strerror(errno));
            return false;
        }
        if (got == 0) {
            // listenOn looks for "closed" in this text and treats it as a normal end.
            setError(error, "connection closed by the server");
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

std::string Connection::take(std::size_t n) {
    // substr clamps, so asking for more than is buffered returns what is there.
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
}

std::optional<Frame> Connection::readFrame(int timeoutMs, std::string* error) {
    if (!pushed_.empty()) {
        // First in, first out: the oldest set-aside frame comes first.
        Frame f = std::move(pushed_.front());
        pushed_.erase(pushed_.begin());
        return f;
    }
    return readWireFrame(timeoutMs, error);
}

std::vector<Frame> Connection::takePushed() {
    std::vector<Frame> out;
    // The swap leaves pushed_ empty.
    out.swap(pushed_);
    return out;
}

std::optional<Frame> Connection::readWireFrame(int timeoutMs, std::string* error) {
    if (fd_ < 0) {
        setError(error, "not connected");
        return std::nullopt;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The header gets the full timeout; the data gets whatever is left of the same deadline.
    if (!fill(frame::kHeaderSize, timeoutMs, error)) return std::nullopt;
    Frame f;
    // The header is copied but not consumed. It stays in buffer_ until the whole frame is present,
    // and then header and data are taken together.
    std::memcpy(f.rawHeader.data(), buffer_.data(), frame::kHeaderSize);
    f.header = decodeHeader(f.rawHeader.data());
    if (!f.markersOk()) {
        setError(error, "reply without start or end marker");
        return std::nullopt;
    }
    const std::int64_t length = parseDataLength(f.header.length);
    // The length field must fill its full width and parse as non-negative. For example, a value of
    // 10 makes the frame kHeaderSize + 10 bytes.
    if (length < 0 || f.header.length.size() != frame::kLength.capacity) {
        setError(error, "reply with a malformed length field '" + f.header.length + "'");
        return std::nullopt;
    }
    const std::size_t total = frame::kHeaderSize + static_cast<std::size_t>(length);
    if (!fill(total, remainingMs(deadline), error)) return std::nullopt;
    take(frame::kHeaderSize);
    f.data = take(static_cast<std::size_t>(length));
    return f;
}

std::optional<Frame> Connection::request(const RequestFrame& request, int timeoutMs, std::string* error) {
    if (!send(request, error)) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // All reads share the deadline set after sending, so a stream of pushed frames cannot
        // extend the wait for the reply.
        auto f = readWireFrame(remainingMs(deadline), error);
        // When the request itself is "XX", the first frame is returned even if it is pushed,
        // because the reply cannot be told apart from it.
        if (!f || !isPushed(*f) || request.command == "XX") return f;
        pushed_.push_back(std::move(*f));
    }
}

bool Connection::waitForClose(int timeoutMs) {
    if (fd_ < 0) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[4096];
    // Bytes that arrive are read and dropped. recv returning 0 or an error counts as closed. Data
    // already in buffer_ is not looked at.
    while (waitFor(fd_, POLLIN, deadline)) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
    }
    return false;
}

bool Connection::expectSilence(int timeoutMs) {
    // Data already buffered, or frames set aside, count as something having arrived, and no wait
    // takes place.
    if (!buffer_.empty() || !pushed_.empty()) return false;
    if (fd_ < 0) return true;
    return !waitFor(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

}  // namespace karstell::client
