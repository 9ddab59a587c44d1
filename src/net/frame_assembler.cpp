/*
 * Reassembles request frames from socket chunks. feed collects a 93-byte header, whole or from
 * fragments, checks its markers and length, then copies the data block into a buffer sized once
 * for the largest request. On RequestComplete the header and the block stay readable until the
 * next feed, while the assembler is already back in the header phase. Bytes past the end of a
 * block in the same chunk are not kept.
 */
#include "net/frame_assembler.h"

#include <algorithm>
#include <cstring>

namespace karstell {

FrameAssembler::FrameAssembler() : data_(static_cast<std::size_t>(frame::kMaxRequestData)) {}

void FrameAssembler::reset() {
    pending_ = 0;
    expectedLength_ = 0;
    receivedCount_ = 0;
    inData_ = false;
    headerErrorReported_ = false;
}

FrameAssembler::Result FrameAssembler::complete() {
    // The command runs with the connection already back in the header phase, so whatever
    // the workstation sends next is taken as a new header.
    inData_ = false;
    receivedCount_ = 0;
    return {Event::RequestComplete, 0, false, 0};
}

FrameAssembler::Result FrameAssembler::feed(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return {};

    if (inData_) {
        // Only the missing part of the block is taken from this chunk. The rest is dropped, not
        // read as the next header.
        const std::size_t missing = static_cast<std::size_t>(expectedLength_ - receivedCount_);
        const std::size_t take = std::min(n, missing);
        std::memcpy(data_.data() + receivedCount_, bytes, take);
        receivedCount_ += static_cast<std::int32_t>(take);
        if (receivedCount_ >= expectedLength_) return complete();
        return {Event::Waiting, n, false, 0};
    }

    if (pending_ > 0) {
        const std::size_t take = std::min(frame::kHeaderSize - pending_, n);
        std::memcpy(header_.data() + pending_, bytes, take);
        const std::size_t kept = pending_;
        pending_ += take;
        // The count includes the earlier fragment: 40 pending bytes plus a 20-byte chunk give 60,
        // and it keeps waiting.
        if (pending_ < frame::kHeaderSize) return {Event::Waiting, kept + n, false, 0};
        pending_ = 0;
        // With 40 bytes pending and a 100-byte chunk, 53 bytes finish the header and the other 47
        // start the data block.
        return acceptHeader(bytes + take, n - take, kept + n);
    }

    if (n < frame::kHeaderSize) {
        std::memcpy(header_.data(), bytes, n);
        if (beginsLikeHeader(bytes, n)) {
            pending_ = n;
            return {Event::Waiting, n, false, 0};
        }
        return {Event::FragmentDiscarded, n, false, 0};
    }

    std::memcpy(header_.data(), bytes, frame::kHeaderSize);
    return acceptHeader(bytes + frame::kHeaderSize, n - frame::kHeaderSize, n);
}

FrameAssembler::Result FrameAssembler::acceptHeader(const std::uint8_t* rest, std::size_t restSize,
                                                    std::size_t byteCount) {
    if (!hasStartMarker(header_.data()) || !hasEndMarker(header_.data())) {
        // Only the first bad header in a row is flagged for reporting. A good header resets the
        // flag.
        const bool report = !headerErrorReported_;
        headerErrorReported_ = true;
        receivedCount_ = 0;
        return {Event::BadMarkers, byteCount, report, 0};
    }
    headerErrorReported_ = false;

    std::int64_t length = parseDataLength(readTextField(header_.data(), frame::kLength));
    // A negative length cannot describe a block; it is read like any other non-length.
    if (length < 0) length = 0;
    if (length > frame::kMaxRequestData) {
        expectedLength_ = 0;
        receivedCount_ = 0;
        // The oversized block is not collected. The assembler stays in the header phase, so the
        // block's bytes that follow are treated as headers.
        return {Event::DataTooLong, byteCount, false, length};
    }
    expectedLength_ = static_cast<std::int32_t>(length);
    if (expectedLength_ == 0) return complete();

    const std::size_t take = std::min(restSize, static_cast<std::size_t>(expectedLength_));
    std::memcpy(data_.data(), rest, take);
    receivedCount_ = static_cast<std::int32_t>(take);
    inData_ = true;
    if (receivedCount_ >= expectedLength_) return complete();
    return {Event::Waiting, byteCount, false, 0};
}

}  // namespace karstell
