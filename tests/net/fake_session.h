// An in-memory connection for the protocol tests: requests are fed through its frame
// assembler, replies are collected and decoded. Also builds request bytes and dates.
#pragma once

#include "base/tdatetime.h"
#include "net/application_header.h"
#include "net/client_session.h"
#include "net/dispatcher.h"
#include "support/test_env.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace karstell::test {

struct SentFrame {
    ApplicationHeader header;
    HeaderBytes raw{};
    QByteArray data;
};

class FakeSession : public ClientSession {
public:
    QString peerAddr() const override { return QStringLiteral("10.0.0.7"); }
    QString peerPort() const override { return QStringLiteral("4711"); }
    void send(const QByteArray& bytes) override { sent.push_back(bytes); }

    // Feeds one complete request and runs it when the assembler reports it complete.
    bool run(Dispatcher& dispatcher, const std::string& frameBytes) {
        const auto r = Frame.feed(reinterpret_cast<const std::uint8_t*>(frameBytes.data()), frameBytes.size());
        if (r.event != FrameAssembler::Event::RequestComplete) return false;
        dispatcher.CliSocketDataComplete(*this);
        return true;
    }

    SentFrame frame(std::size_t i) const {
        SentFrame f;
        const QByteArray& b = sent.at(i);
        if (b.size() < static_cast<qsizetype>(frame::kHeaderSize)) return f;
        std::copy(b.begin(), b.begin() + static_cast<qsizetype>(frame::kHeaderSize), f.raw.begin());
        f.header = decodeHeader(f.raw.data());
        f.data = b.mid(static_cast<qsizetype>(frame::kHeaderSize));
        return f;
    }
    SentFrame last() const { return frame(sent.size() - 1); }

    std::vector<QByteArray> sent;
};

// A request whose checksum can be set on purpose (unset: the byte sum of the data).
struct RequestSpec {
    std::string plant;
    std::string date;
    std::string command;
    std::string name;
    std::string data;
    std::optional<double> checksum;
};

inline std::string requestBytes(const RequestSpec& spec) {
    ApplicationHeader h;
    h.plant = spec.plant;
    h.date = spec.date;
    h.command = spec.command;
    h.name = spec.name;
    h.length = formatDataLength(static_cast<std::int64_t>(spec.data.size()));
    h.checksum = spec.checksum ? *spec.checksum : byteSum(spec.data);
    const HeaderBytes b = encodeHeader(h);
    return std::string(b.begin(), b.end()) + spec.data;
}

inline std::string requestBytes(const std::string& plant, const std::string& date, const std::string& command,
                                const std::string& name = {}, const std::string& data = {}) {
    return requestBytes(RequestSpec{plant, date, command, name, data, std::nullopt});
}

}  // namespace karstell::test
