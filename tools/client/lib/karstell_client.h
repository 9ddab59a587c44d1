// A workstation's side of the protocol, for the command-line client, the e2e tests and the
// load driver: connect and skip the greeting, send frames (well-formed or deliberately
// broken), read replies and pushed frames, and decode the data blocks of the reading
// commands. Blocking, POSIX sockets, one connection per object; every wait has a timeout.
#pragma once

#include "diary/diary_record.h"
#include "net/application_header.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karstell::client {

// One request frame. Fields are raw Windows-1252 bytes. Unset optional fields are derived:
// the length field from data.size() (8 digits), the checksum from the byte sum of data.
struct RequestFrame {
    std::string plant;
    std::string date;
    std::string command;
    std::string name;
    std::string data;
    std::optional<std::string> lengthField;
    std::optional<double> checksum;
};

// Header followed by the data block.
std::string buildFrame(const RequestFrame& request);

// One frame received from the server.
struct Frame {
    HeaderBytes rawHeader{};
    ApplicationHeader header;
    std::string data;

    bool ok() const { return header.status == "OK"; }
    bool markersOk() const;
    // The checksum the frame should carry: the sum of the 253 values for a day record
    // ("DR"/"HR" with 2024 bytes), the byte sum otherwise.
    double expectedChecksum() const;
    bool checksumOk() const { return checksumAccepted(expectedChecksum(), header.checksum); }
};

// True for a frame the server pushed on its own ("XX"): broadcasts and change notices.
inline bool isPushed(const Frame& frame) { return frame.header.command == "XX"; }

// The data block of "DW"/"DZ": the 253 values, little-endian.
std::string encodeDayRecord(const DiaryRecord& record);

// The "PP" login request: the user name in the name field, the password scrambled as the
// server stores it, and after the byte 255 the new password when one is given. nullopt
// when a password cannot be scrambled (a character code would leave 0..255).
std::optional<RequestFrame> loginRequest(const std::string& plant, const std::string& date, const std::string& user,
                                         const std::string& password, const std::optional<std::string>& newPassword);
// The level byte of a successful login reply.
std::optional<int> loginLevel(const Frame& reply);

// Decoders of the reading commands' data blocks.
std::optional<DiaryRecord> decodeDayRecord(const Frame& frame);
std::vector<DiaryRecord> decodeMonth(const Frame& frame);
struct DiaryRange {
    double first = 0.0;
    double last = 0.0;
    std::int32_t count = 0;
};
std::optional<DiaryRange> decodeRange(const Frame& frame);

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;

    // Connects and reads the greeting line. Fails (with the greeting in `error`) when the
    // server turns the connection away.
    bool open(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& greeting() const { return greeting_; }
    void close();

    bool sendBytes(std::string_view bytes, std::string* error);
    bool send(const RequestFrame& request, std::string* error) { return sendBytes(buildFrame(request), error); }
    // Reads one frame (a reply or a pushed frame); pushed frames that request() set aside
    // come first.
    std::optional<Frame> readFrame(int timeoutMs, std::string* error);
    // Sends the request and reads its reply. Pushed frames that arrive before it are set
    // aside for readFrame() / takePushed().
    std::optional<Frame> request(const RequestFrame& request, int timeoutMs, std::string* error);
    // The pushed frames set aside so far (and forgets them).
    std::vector<Frame> takePushed();
    // True when the server closes the connection within the time (bytes that arrive
    // meanwhile are dropped).
    bool waitForClose(int timeoutMs);
    // True when nothing at all arrives within the time.
    bool expectSilence(int timeoutMs);

    int fd() const { return fd_; }

private:
    std::optional<Frame> readWireFrame(int timeoutMs, std::string* error);
    // Makes at least `n` bytes available in the buffer.
    bool fill(std::size_t n, int timeoutMs, std::string* error);
    std::string take(std::size_t n);

    int fd_ = -1;
    std::string greeting_;
    std::string buffer_;
    std::vector<Frame> pushed_;
};

// Connects a TCP socket (blocking mode, TCP_NODELAY). Returns the descriptor or -1.
int connectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error);

}  // namespace karstell::client
