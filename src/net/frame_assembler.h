// Cuts the requests of one connection out of its byte stream. Qt-free: the transport feeds
// it each read (at most frame::kReadChunk bytes) and acts on the returned event; the texts
// of the log lines belong to the caller.
//
// One connection carries one request at a time. A read is either header bytes (header
// phase) or data bytes of the announced block (data phase). Bytes that follow a complete
// request in the same read are ignored: workstations send the next request only after the
// reply. A header that arrives split over reads is put together again as long as its first
// piece begins like a header; any other short read is discarded.
#pragma once

#include "net/application_header.h"

#include <cstdint>
#include <vector>

namespace karstell {

class FrameAssembler {
public:
    enum class Event {
        // The bytes were taken; more are needed (data phase, or a kept header piece).
        Waiting,
        // header() and the first expectedLength() bytes of data() hold one request. The
        // assembler is back in the header phase already.
        RequestComplete,
        // A short read that does not begin like a header; discarded.
        FragmentDiscarded,
        // 93 header bytes whose start or end marker is wrong; discarded. `report` is set for
        // the first of a run of bad headers only.
        BadMarkers,
        // The header announces more data than the request buffer holds. Nothing was stored;
        // the connection should be dropped.
        DataTooLong,
    };

    struct Result {
        Event event = Event::Waiting;
        // Bytes the event concerns (the read, or the kept piece plus the read).
        std::size_t byteCount = 0;
        // BadMarkers: whether this is the first bad header of a run.
        bool report = false;
        // DataTooLong: the announced length.
        std::int64_t announcedLength = 0;
    };

    FrameAssembler();

    Result feed(const std::uint8_t* bytes, std::size_t n);
    // Back to the header phase with nothing pending (a new connection).
    void reset();

    bool inData() const { return inData_; }
    // The last header accepted (or the bytes of the last short read examined).
    const HeaderBytes& header() const { return header_; }
    std::int32_t expectedLength() const { return expectedLength_; }
    std::int32_t receivedCount() const { return receivedCount_; }
    // The request buffer (frame::kMaxRequestData bytes); a complete request's data block is
    // its first expectedLength() bytes.
    const std::uint8_t* data() const { return data_.data(); }
    bool headerErrorReported() const { return headerErrorReported_; }
    // Header bytes of a piece kept for reassembly (0 when none).
    std::size_t pendingHeaderBytes() const { return pending_; }

private:
    Result acceptHeader(const std::uint8_t* rest, std::size_t restSize, std::size_t byteCount);
    Result complete();

    HeaderBytes header_{};
    std::vector<std::uint8_t> data_;
    std::size_t pending_ = 0;
    std::int32_t expectedLength_ = 0;
    std::int32_t receivedCount_ = 0;
    bool inData_ = false;
    bool headerErrorReported_ = false;
};

}  // namespace karstell
